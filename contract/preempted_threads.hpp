#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace contract {

// A controller thread that, while worker threads run, interrupts one of them every so often
// and holds it where it is (in the middle of a call or not) for a while, so the others run
// meanwhile. Threads sharing state without a lock then meet inside each other's calls hundreds
// of times a second, also on one core, where otherwise they meet only where the system happens
// to preempt one mid-call.
//
// Each interrupt goes in turn to the worker that most recently began a call (calling()): on
// one core that is the one the controller's own wake-up has just preempted, at a point in its
// call that nothing chose; and to a worker drawn at random (seeded), so every worker is held.
//
// POSIX: the interrupt is a SIGURG sent to the worker (pthread_sigqueue), whose handler (installed
// for this object's life, the one before put back after, SA_RESTART) sleeps for the hold, wherever
// the worker is.
// Windows: the controller suspends a worker only between its calling() and called(), reads its
// context (so the suspension has taken effect) and keeps it suspended for the hold only if its
// instruction pointer lies in the code of `library`; anywhere else (in the system's DLLs, where
// it may hold a lock of the system's that the others, or the system itself, need) it resumes the
// worker at once. A worker held once is held again only after it has begun another call, so
// that a worker the others have left alone on a core always gets on.
//
// A worker is not interrupted again until its hold is over. One object at a time per process. A
// worker enrols on its own thread before its calls and leaves before it returns (Enrolment does
// both); a worker that has left is never interrupted again, and stop() (or the destructor) ends
// every hold and the controller, leaving no worker held or suspended.
class PreemptedThreads {
   public:
    struct Timing {
        std::chrono::microseconds gap_least, gap_most;    // from one interrupt to the next
        std::chrono::microseconds hold_least, hold_most;  // how long a worker is held
    };

    // `library`: the handle of the loaded library (LoadLibrary's) whose code a worker may be held
    // in on Windows; unused elsewhere.
    PreemptedThreads(int workers, Timing timing, std::uint64_t seed, void* library);
    ~PreemptedThreads();
    PreemptedThreads(const PreemptedThreads&) = delete;
    PreemptedThreads& operator=(const PreemptedThreads&) = delete;

    // On worker `worker`'s own thread, before its first call: it may be interrupted from now on.
    void enrol(int worker);
    // Each time a worker begins a call: the target of the controller's next turn of that kind,
    // and (Windows) in a call until called().
    void calling(int worker);
    // Each time a worker's call has returned.
    void called(int worker);
    // On the worker's own thread, before it returns: never interrupted again once this returns.
    void leave(int worker);

    // Ends the controller and every hold; safe to call more than once.
    void stop();

    // Interrupts that took effect: holds begun (POSIX), or suspensions kept for a hold (Windows).
    long interruptions() const;
    // Windows: suspensions that found the worker outside the library's code, resumed at once.
    long passed_over() const;

    // enrol() on construction, leave() on destruction, on the worker's thread.
    class Enrolment {
       public:
        Enrolment(PreemptedThreads& threads, int worker) : threads_(threads), worker_(worker) {
            threads_.enrol(worker_);
        }
        ~Enrolment() { threads_.leave(worker_); }
        Enrolment(const Enrolment&) = delete;
        Enrolment& operator=(const Enrolment&) = delete;

       private:
        PreemptedThreads& threads_;
        int worker_;
    };

   private:
    struct Worker;
    void control(Timing timing, std::uint64_t seed);
    bool interrupt(int worker, std::chrono::microseconds hold);

    int workers_;
    std::unique_ptr<Worker[]> worker_;
    std::unique_ptr<std::atomic<bool>[]> pending_;  // per worker: a hold sent, not yet over
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code_;  // Windows: where a hold is kept
    std::atomic<int> last_calling_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<long> passed_over_{0};
    std::thread controller_;
};

}  // namespace contract
