#pragma once

#include <chrono>

namespace contract {

// Threads, enrolled here, that any thread, a fault handler included, can stop where they are
// (park_other_threads) and start again (release_parked_threads): so that no other thread's step
// lands between two steps of the parker's. POSIX: each is sent a signal (SIGWINCH, ignored by
// default: one arriving after the end is harmless) whose handler acknowledges it and waits
// there to be released. Windows: each is suspended, and its context read, which waits until the
// suspension has taken effect.
//
// No park outlasts `most`: on POSIX a parked thread goes on by itself once it has waited that
// long, and the parker waits no longer for a thread to acknowledge; on Windows a thread of this
// object's own resumes the threads of a park not released by then (its parker stuck, say,
// behind a lock a suspended thread holds, or crashed). The destructor ends any park. One object
// at a time per process.
//
// Under ThreadSanitizer, whose run-time hands a signal to a thread only when it next calls into
// the C library (or waits in it), a thread running plain code is not stopped: the parker waits
// `most` for it, and it takes the signal later, when the park is over, and goes on at once.
class ParkedThreads {
   public:
    explicit ParkedThreads(std::chrono::milliseconds most);
    ~ParkedThreads();
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;

    // On the thread itself, while no park is under way: parked by every later park of another
    // thread, until it leaves. At most 64 threads.
    void enrol();
    // On the thread itself, while no park is under way, before it ends.
    void leave();

    // Parks that ended at `most` rather than at their release (a thread that did not
    // acknowledge in time counts, on POSIX).
    int timed_out() const;
};

// While a ParkedThreads is alive: stops every enrolled thread but the caller. Once it returns,
// each has stopped (or did not acknowledge within `most`). One park at a time: another caller
// waits, parkable, for the one under way to be released, at most `most` (false: no park).
// Async-signal-safe, for a fault handler.
bool park_other_threads();
// Starts again the threads the calling thread parked; nothing if it parked none.
// Async-signal-safe.
void release_parked_threads();

}  // namespace contract
