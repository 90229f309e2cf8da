#include "contract/preempted_threads.hpp"

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace contract {
namespace {

enum WorkerState : int { unenrolled, enrolled, interrupting, gone };

// What the interrupt handler reads and writes: atomics only, lock-free.
struct Holds {
    // Per worker: an interrupt sent whose hold is not over. The controller sends no other
    // until it is, so a worker is never held again and again with no turn in between.
    std::atomic<std::atomic<bool>*> pending{nullptr};
    std::atomic<int> workers{0};
    std::atomic<long long> hold_ns{0};
    std::atomic<bool> release{false};
    std::atomic<long> begun{0};
    std::atomic<int> active{0};
    std::atomic<bool> in_use{false};
};
Holds g_holds;
static_assert(std::atomic<long long>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
constexpr int kInterrupt = SIGURG;  // ignored by default: one arriving after the end is harmless
struct sigaction g_previous_interrupt {};

long long monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The interrupted thread sleeps here, where it was, for the hold; short sleeps, so that the
// end of the run releases it at once. Async-signal-safe: atomics, clock_gettime, nanosleep.
void held_here(int, siginfo_t* info, void*) {
    const int saved_errno = errno;
    g_holds.active.fetch_add(1);
    g_holds.begun.fetch_add(1);
    const long long end = monotonic_ns() + g_holds.hold_ns.load();
    for (long long remaining = end - monotonic_ns(); remaining > 0 && !g_holds.release.load();
         remaining = end - monotonic_ns()) {
        const timespec step{0, long(remaining < 50000 ? remaining : 50000)};
        nanosleep(&step, nullptr);
    }
    const int worker = info->si_value.sival_int;
    if (worker >= 0 && worker < g_holds.workers.load()) g_holds.pending.load()[worker] = false;
    g_holds.active.fetch_sub(1);
    errno = saved_errno;
}

void install_interrupt() {
    struct sigaction action {};
    action.sa_sigaction = held_here;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(kInterrupt, &action, &g_previous_interrupt) != 0)
        throw std::system_error(errno, std::generic_category(), "sigaction");
}
void uninstall_interrupt() { sigaction(kInterrupt, &g_previous_interrupt, nullptr); }
#endif

// A scheduler that lets the running thread finish its slice before a woken one runs would wake
// the controller only every few milliseconds on a core the workers keep busy. A slice as short
// as a gap lets its wake-up preempt the worker running then; on Windows a priority above the
// workers' does (Wine passes no priority to its host, so there it changes nothing); where a
// system has neither the controller keeps the usual slice.
void ask_for_a_short_slice(std::chrono::microseconds gap) {
#ifdef __linux__
    struct {  // the system call's own layout (glibc declares no wrapper everywhere)
        std::uint32_t size, sched_policy;
        std::uint64_t sched_flags;
        std::int32_t sched_nice;
        std::uint32_t sched_priority;
        std::uint64_t sched_runtime, sched_deadline, sched_period;
    } attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_OTHER;
    attr.sched_runtime = std::uint64_t(std::chrono::nanoseconds(gap).count());
    (void)syscall(SYS_sched_setattr, 0, &attr, 0);
#elif defined(_WIN32)
    (void)gap;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
#else
    (void)gap;
#endif
}

#ifdef _WIN32
// The executable sections of a loaded library, as [begin, end) addresses.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code_of(void* library) {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code;
    if (!library) return code;
    const auto base = reinterpret_cast<std::uintptr_t>(library);
    const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + std::uintptr_t(dos.e_lfanew));
    // The section table follows the optional header.
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    for (unsigned n = 0; n < nt->FileHeader.NumberOfSections; ++n, ++section) {
        if (section->Characteristics & IMAGE_SCN_MEM_EXECUTE)
            code.emplace_back(base + section->VirtualAddress,
                              base + section->VirtualAddress + section->Misc.VirtualSize);
    }
    return code;
}

std::uintptr_t instruction_pointer(const CONTEXT& context) {
#ifdef _WIN64
    return std::uintptr_t(context.Rip);
#else
    return std::uintptr_t(context.Eip);
#endif
}

// Sleeps about `length` (Sleep's finest step is a millisecond), ending early once `stopping`.
void pause_for(std::chrono::microseconds length, const std::atomic<bool>& stopping) {
    for (long long ms = length.count() / 1000; ms >= 0 && !stopping.load(); --ms) Sleep(1);
}
#endif

}  // namespace

struct PreemptedThreads::Worker {
    std::atomic<int> state{unenrolled};
#ifdef _WIN32
    HANDLE thread = nullptr;
    std::atomic<bool> in_call{false};
    std::atomic<unsigned> calls{0};  // calls begun
    unsigned calls_at_hold = 0;      // the controller's: calls begun when it last held this one
    bool held_before = false;
#else
    pthread_t thread{};
#endif
};

PreemptedThreads::PreemptedThreads(int workers, Timing timing, std::uint64_t seed, void* library)
    : workers_(workers),
      worker_(new Worker[std::size_t(workers)]),
      pending_(new std::atomic<bool>[std::size_t(workers)]) {
#ifdef _WIN32
    code_ = code_of(library);
#else
    (void)library;
#endif
    for (int n = 0; n < workers; ++n) pending_[std::size_t(n)] = false;
    if (workers < 1 || timing.gap_least > timing.gap_most || timing.hold_least > timing.hold_most)
        throw std::invalid_argument("PreemptedThreads: no workers, or a range upside down");
    if (g_holds.in_use.exchange(true))
        throw std::logic_error("one PreemptedThreads at a time in a process");
    g_holds.release = false;
    g_holds.begun = 0;
    g_holds.pending = pending_.get();
    g_holds.workers = workers;
    try {
#ifndef _WIN32
        install_interrupt();
#endif
        controller_ = std::thread([this, timing, seed] { control(timing, seed); });
    } catch (...) {
#ifndef _WIN32
        uninstall_interrupt();
#endif
        g_holds.in_use = false;
        throw;
    }
}

PreemptedThreads::~PreemptedThreads() {
    stop();
#ifndef _WIN32
    // A hold still running (a worker not yet rescheduled on a busy core) ends at once now.
    while (g_holds.active.load() != 0) std::this_thread::yield();
    uninstall_interrupt();
#else
    for (int n = 0; n < workers_; ++n) {
        if (worker_[std::size_t(n)].state.load() == enrolled)
            CloseHandle(worker_[std::size_t(n)].thread);
    }
#endif
    g_holds.in_use = false;
}

void PreemptedThreads::enrol(int worker) {
    Worker& w = worker_[std::size_t(worker)];
#ifdef _WIN32
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &w.thread,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0))
        return;  // never interrupted: the run goes on, only less raced
#else
    w.thread = pthread_self();
#endif
    w.state.store(enrolled, std::memory_order_release);
}

void PreemptedThreads::calling(int worker) {
    last_calling_.store(worker, std::memory_order_relaxed);
#ifdef _WIN32
    Worker& w = worker_[std::size_t(worker)];
    w.calls.fetch_add(1, std::memory_order_relaxed);
    w.in_call.store(true, std::memory_order_release);
#endif
}

void PreemptedThreads::called(int worker) {
#ifdef _WIN32
    worker_[std::size_t(worker)].in_call.store(false, std::memory_order_release);
#else
    (void)worker;
#endif
}

void PreemptedThreads::leave(int worker) {
    Worker& w = worker_[std::size_t(worker)];
    // Waits out an interrupt being sent (or, on Windows, a suspension): once this returns the
    // controller never names this thread again, so it may end.
    for (int expected = enrolled; !w.state.compare_exchange_weak(expected, gone);
         expected = enrolled) {
        if (expected == unenrolled || expected == gone) return;
        std::this_thread::yield();
    }
#ifdef _WIN32
    CloseHandle(w.thread);
#endif
}

void PreemptedThreads::stop() {
    stopping_ = true;
    g_holds.release = true;
    if (controller_.joinable()) controller_.join();
}

long PreemptedThreads::interruptions() const { return g_holds.begun.load(); }
long PreemptedThreads::passed_over() const { return passed_over_.load(); }

bool PreemptedThreads::interrupt(int worker, std::chrono::microseconds hold) {
    Worker& w = worker_[std::size_t(worker)];
    int expected = enrolled;
    if (!w.state.compare_exchange_strong(expected, interrupting)) return false;
#ifdef _WIN32
    // Only inside a call, and only once the worker has begun another call since its last hold.
    bool held = false;
    if (w.in_call.load(std::memory_order_acquire) &&
        !(w.held_before && w.calls.load(std::memory_order_relaxed) == w.calls_at_hold) &&
        SuspendThread(w.thread) != DWORD(-1)) {
        // The suspension is asynchronous; reading the context waits until it has taken effect.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(w.thread, &context)) {
            const std::uintptr_t at = instruction_pointer(context);
            for (const auto& [begin, end] : code_) held = held || (at >= begin && at < end);
        }
        if (held) {
            g_holds.begun.fetch_add(1);
            w.held_before = true;
            w.calls_at_hold = w.calls.load(std::memory_order_relaxed);
            pause_for(hold, stopping_);
        } else {
            passed_over_.fetch_add(1);
        }
        ResumeThread(w.thread);
    }
#else
    std::atomic<bool>& pending = pending_[std::size_t(worker)];
    bool held = false;
    if (!pending.load()) {
        pending = true;
        g_holds.hold_ns = std::chrono::nanoseconds(hold).count();
        held = pthread_sigqueue(w.thread, kInterrupt, sigval{worker}) == 0;
        if (!held) pending = false;
    }
#endif
    w.state.store(enrolled);
    return held;
}

// Runs until stop(): sleeps a gap, then interrupts, by turns, the worker last seen beginning a
// call and a worker drawn at random. The controller takes no lock and allocates nothing while
// a worker is held, so a worker held inside the allocator or a lock cannot stall it.
void PreemptedThreads::control(Timing timing, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<long long> gap(timing.gap_least.count(), timing.gap_most.count());
    std::uniform_int_distribution<long long> hold(timing.hold_least.count(),
                                                  timing.hold_most.count());
    std::uniform_int_distribution<int> anyone(0, workers_ - 1);
    ask_for_a_short_slice(timing.gap_least);
    for (long turn = 0; !stopping_.load(); ++turn) {
#ifdef _WIN32
        // (The C++ library's sleep_for returns at once there for less than a millisecond.)
        pause_for(std::chrono::microseconds(gap(random)), stopping_);
#else
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
#endif
        if (stopping_.load()) break;
        const int last = last_calling_.load(std::memory_order_relaxed);
        const int target = turn % 4 != 0 && last >= 0 ? last : anyone(random);
        interrupt(target, std::chrono::microseconds(hold(random)));
    }
}

}  // namespace contract
