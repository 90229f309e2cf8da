/*
 * Keeps a thread waiting inside a fault handler until every thread of its round is held or
 * finished, or its time runs out. arm() must reset the shared atomics before the round's first
 * hold_here(), which then polls them.
 */
#include "contract/held_round.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace contract {
namespace {

// A fault handler may use only atomics that take no lock.
static_assert(std::atomic<long long>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
long long now_ns() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds are split off first because count * 1000000000 would overflow 64 bits, at 10
    // MHz after about 15 minutes.
    return count.QuadPart / frequency.QuadPart * 1000000000LL +
           count.QuadPart % frequency.QuadPart * 1000000000LL / frequency.QuadPart;
}
void pause_briefly() { Sleep(1); }
#else
long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
// Sleeping, not spinning: on one core the threads it waits for run only while it sleeps.
void pause_briefly() {
    const timespec step{0, 50000};
    nanosleep(&step, nullptr);
}
#endif

}  // namespace

void HeldRound::pause() { pause_briefly(); }
long long HeldRound::now_ns() { return contract::now_ns(); }

void HeldRound::arm(int round_threads) {
    threads = round_threads;
    held = 0;
    finished = 0;
    holds = 0;
    timed_out = 0;
    open = false;
}

void HeldRound::hold_here() {
    holds.fetch_add(1);
    held.fetch_add(1);
    const long long start = now_ns();
    while (!open.load()) {
        if (held.load() + finished.load() >= threads.load()) {
            // Stays set for the round: held drops as threads leave, so a slower waiter could
            // otherwise miss the moment the sum reached threads.
            open.store(true);
            break;
        }
        if (now_ns() - start >= most_ns.load()) {
            timed_out.fetch_add(1);
            break;
        }
        pause_briefly();
    }
    // A released thread must stop counting as held, or its later finished() would count it twice.
    held.fetch_sub(1);
}

}  // namespace contract
