/*
 * Stops the enrolled threads wherever they are and lets them go again, with the shared state in
 * the one g_park, where a signal handler can reach it. park_other_threads claims `parker`, opens a
 * new generation, then signals each other enrolled thread (POSIX) or suspends it (Windows);
 * release_parked_threads marks that generation released and gives `parker` up. On POSIX a parked
 * thread acknowledges and waits in parked_here; on Windows the watch thread resumes a park that
 * overruns. A ParkedThreads object has to exist first, and threads enrol and leave only between
 * parks.
 */
#include "contract/parked_threads.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "contract/held_round.hpp"
#include "contract/installed_handler.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace contract {
// Named apart from the other handlers' helpers, with which it may share a unity source.
namespace {
namespace park {

// A fixed size lets a signal handler scan the tables without allocating. One index names the same
// thread in each table, and this value itself means that no slot was found.
constexpr std::size_t kMostThreads = 64;

// What a park reads and writes: atomics only, lock-free.
struct Park {
    std::atomic<long long> thread[kMostThreads]{};  // system thread id; 0: a free slot
#ifdef _WIN32
    std::atomic<HANDLE> handle[kMostThreads]{};
    std::atomic<bool> suspended[kMostThreads]{};
    HANDLE started = nullptr, released = nullptr;  // auto-reset events for the watch
    std::atomic<bool> stopping{false};
#else
    std::atomic<unsigned> acknowledged[kMostThreads]{};  // the park each last acknowledged
#endif
    std::atomic<long long> parker{0};  // the thread whose park is under way
    // Parks are numbered from 1. A park is open while the two numbers differ; they are equal
    // before the first one and after each release.
    std::atomic<unsigned> generation{0}, released_generation{0};
    std::atomic<long long> most_ns{0};
    std::atomic<int> timed_out{0};
    std::atomic<bool> in_use{false};
};
Park g_park;
static_assert(std::atomic<long long>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

#ifdef _WIN32
long long this_thread() { return static_cast<long long>(GetCurrentThreadId()); }
#else
// The kernel's thread id, which tgkill takes; a pthread_t would not do.
long long this_thread() { return static_cast<long long>(syscall(SYS_gettid)); }
#endif

std::size_t slot_of(long long thread) {
    for (std::size_t n = 0; n < kMostThreads; ++n) {
        if (g_park.thread[n].load() == thread) return n;
    }
    return kMostThreads;
}

// Becomes the parker, waiting (parkable) while another's park is under way, at most `most`.
bool become_parker(long long me) {
    const long long start = HeldRound::now_ns();
    // A failed exchange leaves the current parker's id in `free`, so it is set back to 0 for the
    // next try. Finding its own id there, a thread gives up at once: it would be waiting for
    // itself.
    for (long long free = 0; !g_park.parker.compare_exchange_strong(free, me); free = 0) {
        if (free == me || HeldRound::now_ns() - start >= g_park.most_ns.load()) return false;
        HeldRound::pause();
    }
    return true;
}

#ifdef _WIN32
void resume_all() {
    for (std::size_t n = 0; n < kMostThreads; ++n) {
        // The exchange lets just one caller resume each suspension, whether the release, the watch
        // or the destructor comes first.
        if (g_park.suspended[n].exchange(false)) ResumeThread(g_park.handle[n].load());
    }
}

// This object's own thread: resumes the threads of a park not released within `most`.
void watch() {
    for (;;) {
        WaitForSingleObject(g_park.started, INFINITE);
        if (g_park.stopping.load()) return;
        // Rounded up so that the wait is not shorter than the limit: 250 ms gives 251, and 0 gives
        // 1.
        const auto most_ms = DWORD(g_park.most_ns.load() / 1000000 + 1);
        if (WaitForSingleObject(g_park.released, most_ms) == WAIT_TIMEOUT) {
            resume_all();
            g_park.timed_out.fetch_add(1);
        }
    }
}
std::thread g_watch;

HANDLE new_event() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) throw std::system_error(int(GetLastError()), std::system_category(), "CreateEvent");
    return event;
}
#else
constexpr int kPark = SIGWINCH;
std::optional<InstalledSignalHandler> g_handler;

// The parked thread waits here, where it was, until released or until `most` has passed.
// Async-signal-safe: atomics, the clock and sleep calls.
void parked_here(int signal_number, siginfo_t* info, void* context) {
    // The interrupted code may be about to read errno, so the calls made here must not change it.
    const int saved_errno = errno;
    // A park's signal comes from tgkill in this very process. Another SIGWINCH, such as the
    // kernel's on a terminal resize, goes to the action before.
    if (info->si_code != SI_TKILL || info->si_pid != getpid()) {
        InstalledSignalHandler::pass_on(parked_here, signal_number, info, context);
    } else {
        const long long me = this_thread();
        const long long parker = g_park.parker.load();
        const unsigned generation = g_park.generation.load();
        const std::size_t slot = slot_of(me);
        // A signal of a park already released (or not this thread's to wait in) is over.
        if (parker != 0 && parker != me && slot < kMostThreads &&
            g_park.released_generation.load() != generation) {
            // The parker polls for this. A number rather than a flag keeps the answer to park 4
            // from passing for one to park 5.
            g_park.acknowledged[slot].store(generation);
            const long long start = HeldRound::now_ns();
            while (g_park.released_generation.load() != generation) {
                if (HeldRound::now_ns() - start >= g_park.most_ns.load()) {
                    g_park.timed_out.fetch_add(1);
                    break;
                }
                HeldRound::pause();
            }
        }
    }
    errno = saved_errno;
}
#endif

}  // namespace park
}  // namespace

ParkedThreads::ParkedThreads(std::chrono::milliseconds most) {
    if (park::g_park.in_use.exchange(true))
        throw std::logic_error("one ParkedThreads at a time in a process");
    for (std::atomic<long long>& thread : park::g_park.thread) thread = 0;
    park::g_park.parker = 0;
    park::g_park.timed_out = 0;
    park::g_park.most_ns = std::chrono::nanoseconds(most).count();
    try {
#ifdef _WIN32
        park::g_park.stopping = false;
        park::g_park.started = park::new_event();
        park::g_park.released = park::new_event();
        // Started last, since the watch waits on both events from its first step.
        park::g_watch = std::thread(park::watch);
#else
        park::g_handler.emplace(park::parked_here, std::initializer_list<int>{park::kPark},
                                SA_RESTART);
#endif
    } catch (...) {
#ifdef _WIN32
        if (park::g_park.started) CloseHandle(park::g_park.started);
        if (park::g_park.released) CloseHandle(park::g_park.released);
        park::g_park.started = park::g_park.released = nullptr;
#endif
        // Given back on failure, or no later ParkedThreads could be made.
        park::g_park.in_use = false;
        throw;
    }
}

ParkedThreads::~ParkedThreads() {
    // Ends an open park first: threads waiting in parked_here see the two numbers equal and go on.
    park::g_park.released_generation = park::g_park.generation.load();
#ifdef _WIN32
    park::resume_all();
    // Set before the event, because the watch reads it as soon as it wakes. If the watch is still
    // timing a park, the event stays set until it comes back to wait for it.
    park::g_park.stopping = true;
    SetEvent(park::g_park.started);
    park::g_watch.join();
    CloseHandle(park::g_park.started);
    CloseHandle(park::g_park.released);
    park::g_park.started = park::g_park.released = nullptr;
    for (std::size_t n = 0; n < park::kMostThreads; ++n) {
        park::g_park.thread[n] = 0;
        // Closes the handles of threads that never called leave().
        if (HANDLE handle = park::g_park.handle[n].exchange(nullptr)) CloseHandle(handle);
    }
#else
    park::g_handler.reset();
    for (std::atomic<long long>& thread : park::g_park.thread) thread = 0;
#endif
    park::g_park.parker = 0;
    park::g_park.in_use = false;
}

void ParkedThreads::enrol() {
    const long long me = park::this_thread();
    // Enrolling twice does nothing, and leaves before a second handle is made.
    if (park::slot_of(me) < park::kMostThreads) return;
#ifdef _WIN32
    HANDLE handle = nullptr;
    // GetCurrentThread returns a pseudo-handle that means whichever thread uses it; the parker
    // needs a real one to name this thread.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0))
        throw std::system_error(int(GetLastError()), std::system_category(), "DuplicateHandle");
#endif
    // Threads enrol at once: each claims a slot of its own.
    std::size_t slot = 0;
    for (long long free = 0; slot < park::kMostThreads; ++slot, free = 0) {
        if (park::g_park.thread[slot].compare_exchange_strong(free, me)) break;
    }
    if (slot == park::kMostThreads) {
#ifdef _WIN32
        CloseHandle(handle);
#endif
        throw std::length_error("ParkedThreads parks at most 64 threads");
    }
#ifdef _WIN32
    park::g_park.suspended[slot] = false;
    park::g_park.handle[slot] = handle;
#else
    // Forgets what the slot's previous thread acknowledged; 0 is not the number of the first park.
    park::g_park.acknowledged[slot] = 0;
#endif
}

void ParkedThreads::leave() {
    const std::size_t slot = park::slot_of(park::this_thread());
    if (slot == park::kMostThreads) return;
    // Cleared before the handle is closed, so that a slot marked free is passed over by the
    // parker.
    park::g_park.thread[slot] = 0;
#ifdef _WIN32
    CloseHandle(park::g_park.handle[slot].exchange(nullptr));
#endif
}

int ParkedThreads::timed_out() const { return park::g_park.timed_out.load(); }

bool park_other_threads() {
    if (!park::g_park.in_use.load()) return false;
    const long long me = park::this_thread();
    if (!park::become_parker(me)) return false;
    // Only the thread holding `parker` advances the number, so a load and a store are enough.
    const unsigned generation = park::g_park.generation.load() + 1;
    park::g_park.generation.store(generation);
#ifdef _WIN32
    (void)generation;
    // A release that came after the watch had timed out leaves this event set. Uncleared, it would
    // end the watch's next wait at once, and this park would have no time limit.
    ResetEvent(park::g_park.released);
    for (std::size_t n = 0; n < park::kMostThreads; ++n) {
        const long long thread = park::g_park.thread[n].load();
        if (thread == 0 || thread == me) continue;
        HANDLE handle = park::g_park.handle[n].load();
        // A null handle belongs to a slot claimed but not yet filled. A thread that could not be
        // suspended is not marked, so nothing resumes it later.
        if (!handle || SuspendThread(handle) == DWORD(-1)) continue;
        park::g_park.suspended[n] = true;
        // The suspension is asynchronous; reading the context waits until it has taken effect.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(handle, &context);
    }
    SetEvent(park::g_park.started);
#else
    bool signalled[park::kMostThreads]{};
    const pid_t process = getpid();
    for (std::size_t n = 0; n < park::kMostThreads; ++n) {
        const long long thread = park::g_park.thread[n].load();
        // Where the signal could not be sent, say because the thread has ended, no acknowledgement
        // is awaited.
        if (thread != 0 && thread != me)
            signalled[n] = syscall(SYS_tgkill, process, pid_t(thread), park::kPark) == 0;
    }
    // Signals go out to all before the first wait, and one start time serves every thread, so the
    // whole wait is bounded by one `most`, not by one per thread.
    const long long asked = HeldRound::now_ns();
    for (std::size_t n = 0; n < park::kMostThreads; ++n) {
        while (signalled[n] && park::g_park.acknowledged[n].load() != generation) {
            if (HeldRound::now_ns() - asked >= park::g_park.most_ns.load()) {
                park::g_park.timed_out.fetch_add(1);
                // Still a park: the caller remains the parker and has to release it, though some
                // threads may not have stopped.
                return true;
            }
            HeldRound::pause();
        }
    }
#endif
    return true;
}

void release_parked_threads() {
    // After a refused park this returns at once, unless the caller was already the parker: then it
    // ends that earlier park.
    if (park::g_park.parker.load() != park::this_thread()) return;
#ifdef _WIN32
    park::resume_all();
    SetEvent(park::g_park.released);
#endif
    // The number is published before `parker` is freed. The other way round, a waiting thread
    // could open the next park in between, and this line would mark that one as released.
    park::g_park.released_generation = park::g_park.generation.load();
    park::g_park.parker = 0;
}

}  // namespace contract
