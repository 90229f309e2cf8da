// A worker is held where it is for the hold, again and again while it runs; stop() ends a hold
// at once; the interrupt's handler is there only while the controller is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "contract/preempted_threads.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

using contract::PreemptedThreads;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using namespace std::chrono_literals;

// The code a worker may be held in on Windows: this program's own, where the workers' loops run.
void* this_program() {
#ifdef _WIN32
    return GetModuleHandleW(nullptr);
#else
    return nullptr;
#endif
}

// The longest a worker's loop went without a turn, over `run` of turns, and the interrupts the
// controller made meanwhile.
struct Gaps {
    Clock::duration longest{};
    long interruptions = 0;
};

Gaps longest_gap(PreemptedThreads::Timing timing, Clock::duration run) {
    PreemptedThreads preempted(1, timing, 7, this_program());
    Gaps gaps;
    std::thread worker([&] {
        const PreemptedThreads::Enrolment enrolled(preempted, 0);
        const auto until = Clock::now() + run;
        for (auto last = Clock::now(); last < until;) {
            preempted.calling(0);
            const auto now = Clock::now();
            if (now - last > gaps.longest) gaps.longest = now - last;
            last = now;
        }
    });
    worker.join();
    gaps.interruptions = preempted.interruptions();
    return gaps;
}

TEST(PreemptedThreads, HoldsARunningWorkerWhereItIsForTheHold) {
    const Gaps gaps = longest_gap({1ms, 2ms, 5ms, 5ms}, 200ms);
    EXPECT_GT(gaps.interruptions, 0);
    // Held at least the hold (a Windows sleep may end up to a tick early).
    EXPECT_GE(gaps.longest, 4ms) << "held for "
                                 << std::chrono::duration<double, std::milli>(gaps.longest).count()
                                 << " ms at most";
}

TEST(PreemptedThreads, StopEndsAHoldAtOnce) {
    PreemptedThreads preempted(1, {100us, 100us, 60s, 60s}, 7, this_program());
    std::atomic<long> turns{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const PreemptedThreads::Enrolment enrolled(preempted, 0);
        while (!done.load()) {
            preempted.calling(0);
            ++turns;
        }
    });
    // Once a hold has begun the worker makes no turn for a minute, unless stop() ends it.
    while (preempted.interruptions() == 0) std::this_thread::sleep_for(1ms);
    const auto stopped = Clock::now();
    preempted.stop();
    const long before = turns.load();
    while (turns.load() < before + 1000 && Clock::now() - stopped < 30s)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(turns.load(), before + 1000) << "the worker was still held after stop()";
    done = true;
    worker.join();
}

#ifdef _WIN32
// A worker whose instruction pointer lies outside the library named is resumed at once, never
// kept suspended: here a library loaded for it whose code the worker never runs.
TEST(PreemptedThreads, OnWindowsAWorkerOutsideTheLibrarysCodeIsNeverHeld) {
    HMODULE elsewhere = LoadLibraryW(L"version.dll");
    ASSERT_NE(elsewhere, nullptr);
    {
        PreemptedThreads preempted(1, {100us, 200us, 5ms, 5ms}, 7, elsewhere);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            const PreemptedThreads::Enrolment enrolled(preempted, 0);
            while (!done.load()) preempted.calling(0);
        });
        const auto until = Clock::now() + 30s;
        while (preempted.passed_over() < 20 && preempted.interruptions() == 0 &&
               Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        done = true;
        worker.join();
        preempted.stop();
        EXPECT_EQ(preempted.interruptions(), 0);
        EXPECT_GE(preempted.passed_over(), 20);
    }
    FreeLibrary(elsewhere);
}

// A worker held once is held again only after it has begun another call, however long it
// stays in the same one: the others then never keep it from getting on.
TEST(PreemptedThreads, OnWindowsAWorkerIsHeldAgainOnlyOnceItHasBegunAnotherCall) {
    PreemptedThreads preempted(1, {100us, 200us, 1ms, 1ms}, 7, this_program());
    std::atomic<int> calls_wanted{1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const PreemptedThreads::Enrolment enrolled(preempted, 0);
        for (int made = 0; !done.load();) {
            if (made < calls_wanted.load()) {
                preempted.calling(0);
                ++made;
            }
        }
    });
    for (int calls = 1; calls <= 2; ++calls) {
        calls_wanted = calls;
        const auto until = Clock::now() + 30s;
        while (preempted.interruptions() < calls && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        // Many more turns, all of them on the same call.
        const long passed = preempted.passed_over();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(preempted.interruptions(), calls) << "after " << calls << " calls begun";
        EXPECT_EQ(preempted.passed_over(), passed) << "suspended again in the same call";
    }
    done = true;
    worker.join();
}
#else
std::atomic<int> g_before_calls{0};
void before(int) { ++g_before_calls; }

TEST(PreemptedThreads, TheHandlerBeforeIsPutBack) {
    struct sigaction mine {
    }, original{}, after{};
    mine.sa_handler = before;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGURG, &mine, &original), 0);
    const Gaps gaps = longest_gap({100us, 200us, 50us, 50us}, 20ms);
    EXPECT_GT(gaps.interruptions, 0);
    EXPECT_EQ(g_before_calls.load(), 0) << "an interrupt reached the handler before";
    sigaction(SIGURG, &original, &after);
    EXPECT_EQ(after.sa_handler, &before);
}
#endif

}  // namespace
