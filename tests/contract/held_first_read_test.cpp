// The first read of a held page waits inside the read until every other thread has finished or
// is held (or a time limit passes), and faults anywhere else reach the handler that was there
// before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "contract/held_first_read.hpp"
#include "contract/page_size.hpp"
#include "support/wait_until.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#endif

namespace {

using contract::HeldFirstRead;
using namespace std::chrono_literals;

const std::vector<std::vector<double>> kSets{{1.5, 2.5}, {3.5, 4.5}, {5.5, 6.5}};

using test_support::kNever;
using test_support::wait_until;

double read(const double* values, int n) {
    return *static_cast<const volatile double*>(values + n);
}

TEST(HeldFirstRead, HoldsTheReaderUntilTheOtherThreadHasFinished) {
    HeldFirstRead held(kSets, kNever);
    for (int round = 0; round < 3; ++round) {
        held.arm(2);
        std::atomic<bool> read_returned{false};
        bool returned_before_finish = true;
        double value = 0;
        std::thread reader([&] {
            value = read(held.values(1), 1);
            read_returned = true;
            held.finished();
        });
        std::thread other([&] {
            EXPECT_TRUE(wait_until([&] { return held.holds() == 1; })) << "the read was not held";
            std::this_thread::sleep_for(5ms);  // time for a hold that does not hold to return
            returned_before_finish = read_returned.load();
            held.finished();
        });
        reader.join();
        other.join();
        EXPECT_FALSE(returned_before_finish) << "round " << round;
        EXPECT_EQ(value, 4.5) << "round " << round;
        EXPECT_EQ(held.holds(), 1) << "round " << round;
        EXPECT_EQ(held.holds_timed_out(), 0) << "round " << round;
    }
}

TEST(HeldFirstRead, ThreadsAllHeldAreAllReleased) {
    HeldFirstRead held(kSets, kNever);
    held.arm(3);
    std::vector<double> values(3);
    std::vector<std::thread> threads;
    for (int n = 0; n < 3; ++n) {
        threads.emplace_back([&, n] {
            values[std::size_t(n)] = read(held.values(std::size_t(n)), 0);
            held.finished();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(values, (std::vector<double>{1.5, 3.5, 5.5}));
    EXPECT_EQ(held.holds(), 3);
    EXPECT_EQ(held.holds_timed_out(), 0);
}

TEST(HeldFirstRead, TheTimeLimitEndsAHoldNoThreadEnds) {
    HeldFirstRead held(kSets, 10ms);
    for (int round = 0; round < 2; ++round) {
        held.arm(2);  // the second thread never comes
        EXPECT_EQ(read(held.values(2), 1), 6.5);
        EXPECT_EQ(read(held.values(2), 0), 5.5);  // the page is readable now: no second hold
        EXPECT_EQ(held.holds(), 1);
        EXPECT_EQ(held.holds_timed_out(), 1);
    }
}

// A fault on a page that is not one of the held ones, and a write to a held page (made only
// readable), go to the handler installed before: a plug-in's stray access is reported, never
// retried for ever.
#ifdef _WIN32
std::atomic<std::uintptr_t> g_fault_address{0};

LONG CALLBACK make_writable(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const std::uintptr_t address = record.ExceptionInformation[1];
    g_fault_address = address;
    DWORD before = 0;
    VirtualProtect(reinterpret_cast<void*>(address - address % contract::page_size()),
                   contract::page_size(), PAGE_READWRITE, &before);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Whether an access to `at` reached the handler before.
bool reaches_handler_before(double* at, bool write) {
    g_fault_address = 0;
    if (write)
        *static_cast<volatile double*>(at) = 1.0;
    else
        (void)read(at, 0);
    return g_fault_address.load() == reinterpret_cast<std::uintptr_t>(at);
}

void* unreadable_page() {
    void* page =
        VirtualAlloc(nullptr, contract::page_size(), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    return page;
}

TEST(HeldFirstRead, AFaultElsewhereOrAWriteGoesToTheHandlerBefore) {
    auto* other = static_cast<double*>(unreadable_page());
    ASSERT_NE(other, nullptr);
    PVOID handler = AddVectoredExceptionHandler(0, make_writable);  // called last
    {
        HeldFirstRead held(kSets, kNever);
        held.arm(1);
        EXPECT_TRUE(reaches_handler_before(other, false));
        EXPECT_EQ(held.holds(), 0);
        EXPECT_TRUE(reaches_handler_before(const_cast<double*>(held.values(0)), true));
        EXPECT_EQ(held.holds(), 1);  // held once, for the fault of its first access
    }
    RemoveVectoredExceptionHandler(handler);
    VirtualFree(other, 0, MEM_RELEASE);
}
#else
sigjmp_buf g_escape;
std::atomic<void*> g_fault_address{nullptr};

void escape(int, siginfo_t* info, void*) {
    g_fault_address = info->si_addr;
    siglongjmp(g_escape, 1);
}

bool reaches_handler_before(double* at, bool write) {
    g_fault_address = nullptr;
    if (sigsetjmp(g_escape, 1) == 0) {
        if (write)
            *static_cast<volatile double*>(at) = 1.0;
        else
            (void)read(at, 0);
        return false;
    }
    return g_fault_address.load() == at;
}

TEST(HeldFirstRead, AFaultElsewhereOrAWriteGoesToTheHandlerBefore) {
    const std::size_t page = contract::page_size();
    void* other = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(other, MAP_FAILED);
    struct sigaction mine {
    }, original{}, after{};
    mine.sa_sigaction = escape;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &mine, &original), 0);
    {
        HeldFirstRead held(kSets, kNever);
        held.arm(1);
        EXPECT_TRUE(reaches_handler_before(static_cast<double*>(other), false));
        EXPECT_EQ(held.holds(), 0);
        EXPECT_TRUE(reaches_handler_before(const_cast<double*>(held.values(0)), true));
        EXPECT_EQ(held.holds(), 1);  // held once, for the fault of its first access
    }
    // Put back as it was once the held pages are gone.
    sigaction(SIGSEGV, &original, &after);
    EXPECT_EQ(after.sa_sigaction, &escape);
    munmap(other, page);
}
#endif

}  // namespace
