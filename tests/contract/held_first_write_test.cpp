// A thread's first write to armed pages is done and then held until every other thread has
// finished or is held (or a time limit passes); the pages are writable again once disarmed;
// a library's writable pages are found from the loaded image; faults and traps that are not
// ours reach the handler that was there before.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "contract/held_first_write.hpp"
#include "contract/page_size.hpp"
#include "support/wait_until.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// ThreadSanitizer hands a signal to a thread only when it next calls into the C library: a
// thread running plain code is not parked (the first writer waits its limit for it).
#if defined(__SANITIZE_THREAD__)
#define SIGNALS_WAIT_FOR_A_LIBRARY_CALL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SIGNALS_WAIT_FOR_A_LIBRARY_CALL 1
#endif
#endif

namespace {

using contract::HeldFirstWrite;
using namespace std::chrono_literals;

using test_support::kNever;
using test_support::wait_until;

// Two pages of our own, writable.
class Pages {
   public:
    Pages() {
#ifdef _WIN32
        base_ = static_cast<double*>(VirtualAlloc(nullptr, 2 * contract::page_size(),
                                                  MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
        void* base = mmap(nullptr, 2 * contract::page_size(), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = base == MAP_FAILED ? nullptr : static_cast<double*>(base);
#endif
    }
    ~Pages() {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * contract::page_size());
#endif
    }
    volatile double* at(std::size_t page, std::size_t n) const {
        return base_ + page * contract::page_size() / sizeof(double) + n;
    }
    std::vector<HeldFirstWrite::Pages> both() const { return {{base_, 2 * contract::page_size()}}; }

   private:
    double* base_ = nullptr;
};

TEST(HeldFirstWrite, HoldsTheWriterJustAfterItsWriteUntilTheOtherHasFinished) {
    Pages pages;
    HeldFirstWrite held(kNever);
    for (int round = 0; round < 3; ++round) {
        held.arm(pages.both(), 2);
        std::atomic<bool> write_returned{false};
        bool returned_before_finish = true;
        double seen_while_held = 0;
        std::thread writer([&] {
            *pages.at(1, 3) = 10.0 + round;  // the flag of a lazy set-up
            write_returned = true;
            *pages.at(1, 4) = 1.0;  // the page is writable now: no second hold
            held.finished();
        });
        std::thread other([&] {
            EXPECT_TRUE(wait_until([&] { return held.holds() == 1; })) << "the write was not held";
            std::this_thread::sleep_for(5ms);  // time for a hold that does not hold to return
            returned_before_finish = write_returned.load();
            seen_while_held = *pages.at(1, 3);
            held.finished();
        });
        writer.join();
        other.join();
        held.disarm();
        EXPECT_FALSE(returned_before_finish) << "round " << round;
        EXPECT_EQ(seen_while_held, 10.0 + round) << "round " << round << ": the write not done";
        EXPECT_EQ(held.holds(), 1) << "round " << round;
        EXPECT_EQ(held.holds_timed_out(), 0) << "round " << round;
    }
}

TEST(HeldFirstWrite, TheTimeLimitEndsAHoldAndDisarmedPagesAreWritable) {
    Pages pages;
    HeldFirstWrite held(10ms);
    held.arm(pages.both(), 2);  // the second thread never comes
    *pages.at(0, 0) = 2.5;
    EXPECT_EQ(held.holds(), 1);
    EXPECT_EQ(held.holds_timed_out(), 1);
    EXPECT_EQ(*pages.at(0, 0), 2.5);
    EXPECT_EQ(*pages.at(1, 0), 0.0);  // reads are not held
    EXPECT_EQ(held.holds(), 1);
    held.disarm();
    *pages.at(1, 0) = 3.5;
    EXPECT_EQ(held.holds(), 1) << "a disarmed page still faulted";
    EXPECT_EQ(*pages.at(1, 0), 3.5);
}

// Whether the page of `at` could be written now, found without a fault: a system call's write
// into it, or the page's protection as the system reports it.
bool writable_now(volatile unsigned char* at) {
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(const_cast<unsigned char*>(at), &info, sizeof info) != 0 &&
           info.Protect == PAGE_READWRITE;
#else
    return syscall(SYS_gettimeofday, const_cast<unsigned char*>(at), nullptr) == 0;
#endif
}

// A first write whose page is writable long before it lands: it runs on from the end of the
// armed page into a read-only page after it, and the handler before the held write's makes
// that page writable only 2 ms after its fault.
volatile unsigned char* g_slow_page = nullptr;
volatile unsigned char* g_armed_page = nullptr;
std::atomic<bool> g_armed_writable_at_slow_fault{false};

void make_slow_page_writable() {
    g_armed_writable_at_slow_fault = writable_now(g_armed_page);
    std::this_thread::sleep_for(2ms);
#ifdef _WIN32
    DWORD before = 0;
    VirtualProtect(const_cast<unsigned char*>(g_slow_page), contract::page_size(), PAGE_READWRITE,
                   &before);
#else
    mprotect(const_cast<unsigned char*>(g_slow_page), contract::page_size(),
             PROT_READ | PROT_WRITE);
#endif
}

bool at_slow_page(std::uintptr_t address) {
    const auto begin = reinterpret_cast<std::uintptr_t>(g_slow_page);
    return address >= begin && address < begin + contract::page_size();
}

#ifdef _WIN32
LONG CALLBACK slow_handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 ||
        !at_slow_page(record.ExceptionInformation[1]))
        return EXCEPTION_CONTINUE_SEARCH;
    make_slow_page_writable();
    return EXCEPTION_CONTINUE_EXECUTION;
}
#else
void slow_handler(int, siginfo_t* info, void*) {
    if (at_slow_page(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        make_slow_page_writable();
    } else {
        signal(SIGSEGV, SIG_DFL);  // a fault of the test's own: taken again, by default
    }
}
#endif

// Four bytes stored by one instruction, whatever the alignment (the compiler may split a
// copy into smaller stores, and a sanitizer's into single bytes).
void store_4(volatile unsigned char* at, std::uint32_t value) {
    __asm__ volatile("movl %1, (%0)" : : "r"(at), "r"(value) : "memory");
}

// From the moment a first writer's page is made writable until its write has landed, an
// enrolled thread is parked: watching the page all along, it never finds it writable without
// that write in it. (One not enrolled finds it so in every round.)
TEST(HeldFirstWrite, AnEnrolledThreadNeverFindsThePageWritableBeforeTheFirstWrite) {
#ifdef SIGNALS_WAIT_FOR_A_LIBRARY_CALL
    GTEST_SKIP() << "under ThreadSanitizer a thread in plain code takes no signal to park it";
#endif
    Pages pages;
    const std::size_t page = contract::page_size();
    g_armed_page = reinterpret_cast<volatile unsigned char*>(pages.at(0, 0));
    g_slow_page = g_armed_page + page;
#ifdef _WIN32
    PVOID before = AddVectoredExceptionHandler(0, slow_handler);  // called after the held write's
    ASSERT_NE(before, nullptr);
#else
    struct sigaction slow {
    }, original{};
    slow.sa_sigaction = slow_handler;
    slow.sa_flags = SA_SIGINFO;
    sigemptyset(&slow.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &slow, &original), 0);
#endif
    volatile unsigned char* const across = g_slow_page - 2;  // two bytes in each page
    constexpr int kRounds = 10;
    int early = 0;
    {
        HeldFirstWrite held(kNever);
        for (int round = 0; round < kRounds; ++round) {
            const auto byte = static_cast<unsigned char>(0x10 + round);
            held.arm({{const_cast<unsigned char*>(g_armed_page), page}}, 2);
#ifdef _WIN32
            DWORD was = 0;
            ASSERT_TRUE(
                VirtualProtect(const_cast<unsigned char*>(g_slow_page), page, PAGE_READONLY, &was));
#else
            ASSERT_EQ(mprotect(const_cast<unsigned char*>(g_slow_page), page, PROT_READ), 0);
#endif
            g_armed_writable_at_slow_fault = false;
            std::atomic<int> enrolled{0};
            bool before_the_write = false;
            std::thread watcher([&] {
                held.enrol();
                ++enrolled;
                while (!writable_now(g_armed_page)) {}
                before_the_write = across[0] != byte || across[1] != byte;
                held.finished();
                held.leave();
            });
            std::thread writer([&] {
                held.enrol();
                ++enrolled;
                while (enrolled.load() < 2) {}
                store_4(across, 0x01010101u * byte);
                held.finished();
                held.leave();
            });
            watcher.join();
            writer.join();
            held.disarm();
            ASSERT_TRUE(g_armed_writable_at_slow_fault.load())
                << "round " << round << ": the write did not fault in the armed page first";
            EXPECT_EQ(held.holds(), 1) << "round " << round;
            early += before_the_write ? 1 : 0;
        }
    }
#ifdef _WIN32
    RemoveVectoredExceptionHandler(before);
#else
    sigaction(SIGSEGV, &original, nullptr);
#endif
    EXPECT_EQ(early, 0) << "in " << early << " of " << kRounds
                        << " rounds the page was writable before the first write";
}

// A writable global of this program, a read-only one and code: only the first is in its
// writable pages.
int g_written = 1;
const char g_read_only[] = "constant text";

bool in(const std::vector<HeldFirstWrite::Pages>& pages, const volatile void* address) {
    const auto* at = static_cast<const volatile unsigned char*>(address);
    for (const HeldFirstWrite::Pages& p : pages) {
        const auto* begin = static_cast<const unsigned char*>(p.begin);
        if (at >= begin && at < begin + p.bytes) return true;
    }
    return false;
}

TEST(HeldFirstWrite, ALoadedImagesWritablePagesHoldItsDataAndNotItsCodeOrConstants) {
#ifdef _WIN32
    void* handle = GetModuleHandleW(nullptr);
#else
    void* handle = dlopen(nullptr, RTLD_NOW);
#endif
    ASSERT_NE(handle, nullptr);
    const std::vector<HeldFirstWrite::Pages> pages = contract::writable_pages(handle);
    EXPECT_TRUE(in(pages, &g_written));
    EXPECT_FALSE(in(pages, g_read_only));
    EXPECT_FALSE(in(pages, reinterpret_cast<const void*>(&in)));
    for (const HeldFirstWrite::Pages& p : pages) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.begin) % contract::page_size(), 0u);
        EXPECT_EQ(p.bytes % contract::page_size(), 0u);
    }
#ifndef _WIN32
    dlclose(handle);
#endif
}

// A write fault elsewhere and a trap not ours go to the handler installed before: a plug-in's
// stray write is reported, never retried for ever.
#ifdef _WIN32
std::atomic<DWORD> g_code{0};

LONG CALLBACK recover(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    g_code = record.ExceptionCode;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        const std::uintptr_t address = record.ExceptionInformation[1];
        DWORD before = 0;
        VirtualProtect(reinterpret_cast<void*>(address - address % contract::page_size()),
                       contract::page_size(), PAGE_READWRITE, &before);
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(HeldFirstWrite, AFaultElsewhereOrATrapNotOursGoesToTheHandlerBefore) {
    Pages mine, other;
    DWORD before = 0;
    ASSERT_TRUE(VirtualProtect(const_cast<double*>(other.at(0, 0)), contract::page_size(),
                               PAGE_READONLY, &before));
    PVOID handler = AddVectoredExceptionHandler(0, recover);  // called last
    {
        HeldFirstWrite held(kNever);
        held.arm(mine.both(), 1);
        g_code = 0;
        *other.at(0, 0) = 1.0;
        EXPECT_EQ(g_code.load(), DWORD(EXCEPTION_ACCESS_VIOLATION));
        g_code = 0;
        RaiseException(EXCEPTION_SINGLE_STEP, 0, 0, nullptr);
        EXPECT_EQ(g_code.load(), DWORD(EXCEPTION_SINGLE_STEP));
        EXPECT_EQ(held.holds(), 0);
    }
    RemoveVectoredExceptionHandler(handler);
}
#else
sigjmp_buf g_escape;
std::atomic<int> g_signal{0};

void escape(int signal_number, siginfo_t*, void*) {
    g_signal = signal_number;
    siglongjmp(g_escape, 1);
}

int signal_reaching_handler_before(const std::function<void()>& act) {
    g_signal = 0;
    if (sigsetjmp(g_escape, 1) == 0) {
        act();
        return 0;
    }
    return g_signal.load();
}

TEST(HeldFirstWrite, AFaultElsewhereOrATrapNotOursGoesToTheHandlerBefore) {
    Pages mine, other;
    ASSERT_EQ(mprotect(const_cast<double*>(other.at(0, 0)), contract::page_size(), PROT_READ), 0);
    struct sigaction action {
    }, original_segv{}, original_trap{}, after{};
    action.sa_sigaction = escape;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &action, &original_segv), 0);
    ASSERT_EQ(sigaction(SIGTRAP, &action, &original_trap), 0);
    {
        HeldFirstWrite held(kNever);
        held.arm(mine.both(), 1);
        EXPECT_EQ(signal_reaching_handler_before([&] { *other.at(0, 0) = 1.0; }), SIGSEGV);
        EXPECT_EQ(signal_reaching_handler_before([] { raise(SIGTRAP); }), SIGTRAP);
        EXPECT_EQ(held.holds(), 0);
    }
    // Put back as they were once the held pages are gone.
    sigaction(SIGTRAP, &original_trap, &after);
    EXPECT_EQ(after.sa_sigaction, &escape);
    sigaction(SIGSEGV, &original_segv, &after);
    EXPECT_EQ(after.sa_sigaction, &escape);
}
#endif

}  // namespace
