#pragma once

#include <atomic>

namespace contract {

// A round of threads of which a fault handler holds some: a held thread waits until every other
// thread of the round has finished its call or is held too, or until the time limit. Atomics
// only, so that a fault handler may use it; set up (arm) only while no thread is held.
struct HeldRound {
    std::atomic<long long> most_ns{0};
    std::atomic<int> threads{0}, held{0}, finished{0}, holds{0}, timed_out{0};
    std::atomic<bool> open{false};  // every thread has finished or is held: no more holding

    void arm(int round_threads);
    // The calling thread waits here. Async-signal-safe: atomics and the clock and sleep calls.
    void hold_here();
    // A short wait, sleeping: on one core the thread waited for runs only while it sleeps.
    static void pause();
    // The monotonic clock the holds are timed by, in nanoseconds. Async-signal-safe.
    static long long now_ns();
};

}  // namespace contract
