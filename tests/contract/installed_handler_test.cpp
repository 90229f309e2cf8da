// A handler installed for an object's life: what it passes on reaches the action there before,
// whatever kind that is, and the action before is back once the object ends.
#include <gtest/gtest.h>

#include <atomic>

#include "contract/installed_handler.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using contract::InstalledVectoredHandler;

constexpr DWORD kOurs = 0xE0000001, kNotOurs = 0xE0000002;
std::atomic<int> g_ours{0}, g_after{0};

LONG CALLBACK ours(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != kOurs) return EXCEPTION_CONTINUE_SEARCH;
    ++g_ours;
    return EXCEPTION_CONTINUE_EXECUTION;
}
// Called last: an exception that reaches it is one the installed handler passed on.
LONG CALLBACK after(EXCEPTION_POINTERS* info) {
    ++g_after;
    (void)info;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(InstalledVectoredHandler, HandlesItsOwnPassesOnTheRestAndIsGoneAfter) {
    PVOID last = AddVectoredExceptionHandler(0, after);
    ASSERT_NE(last, nullptr);
    {
        const InstalledVectoredHandler installed(ours);
        RaiseException(kOurs, 0, 0, nullptr);
        RaiseException(kNotOurs, 0, 0, nullptr);
        EXPECT_EQ(g_ours.load(), 1);
        EXPECT_EQ(g_after.load(), 1);
    }
    RaiseException(kOurs, 0, 0, nullptr);
    EXPECT_EQ(g_ours.load(), 1) << "still installed";
    EXPECT_EQ(g_after.load(), 2);
    RemoveVectoredExceptionHandler(last);
}
#else
using contract::InstalledSignalHandler;

std::atomic<int> g_ours{0}, g_before{0}, g_before_code{0};
std::atomic<bool> g_before_had_context{false};

void ours(int signal_number, siginfo_t* info, void* context) {
    ++g_ours;
    InstalledSignalHandler::pass_on(ours, signal_number, info, context);
}
void before_with_info(int signal_number, siginfo_t* info, void* context) {
    g_before = signal_number;
    g_before_code = info->si_code;
    g_before_had_context = context != nullptr;
}
void before_plain(int signal_number) { g_before = signal_number; }

struct sigaction action_of(int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    return action;
}

// The action before, of either kind, gets what the installed handler passes on (with the
// signal's own information for one that takes it), and is back afterwards.
TEST(InstalledSignalHandler, PassesOnToTheHandlerBeforeAndPutsItBack) {
    struct Case {
        const char* kind;
        bool with_info;
    };
    for (const Case c : {Case{"SA_SIGINFO", true}, Case{"plain", false}}) {
        struct sigaction before {
        }, original{};
        if (c.with_info) {
            before.sa_sigaction = before_with_info;
            before.sa_flags = SA_SIGINFO;
        } else {
            before.sa_handler = before_plain;
        }
        sigemptyset(&before.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &before, &original), 0);
        g_ours = g_before = g_before_code = 0;
        g_before_had_context = false;
        {
            const InstalledSignalHandler installed(ours, {SIGUSR1, SIGUSR2}, SA_RESTART);
            EXPECT_EQ(action_of(SIGUSR1).sa_sigaction, &ours) << c.kind;
            EXPECT_EQ(action_of(SIGUSR2).sa_sigaction, &ours) << c.kind;
            raise(SIGUSR1);
            EXPECT_EQ(g_ours.load(), 1) << c.kind;
            EXPECT_EQ(g_before.load(), SIGUSR1) << c.kind;
            if (c.with_info) {
                EXPECT_EQ(g_before_code.load(), SI_TKILL) << c.kind << ": not the signal's own";
                EXPECT_TRUE(g_before_had_context.load()) << c.kind;
            }
        }
        const struct sigaction back = action_of(SIGUSR1);
        if (c.with_info) {
            EXPECT_EQ(back.sa_sigaction, &before_with_info);
            EXPECT_TRUE(back.sa_flags & SA_SIGINFO);
        } else {
            EXPECT_EQ(back.sa_handler, &before_plain);
            EXPECT_FALSE(back.sa_flags & SA_SIGINFO);
        }
        sigaction(SIGUSR1, &original, nullptr);
    }
}

// Ignored before, or ignored by default: passed on, the signal is over and the handler stays.
TEST(InstalledSignalHandler, AnIgnoredSignalPassedOnIsOverAndTheHandlerStays) {
    struct sigaction ignore {
    }, original_usr2{}, original_urg{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &original_usr2), 0);
    struct sigaction by_default = ignore;
    by_default.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGURG, &by_default, &original_urg), 0);
    g_ours = 0;
    {
        const InstalledSignalHandler installed(ours, {SIGUSR2, SIGURG}, 0);
        raise(SIGUSR2);
        raise(SIGURG);
        raise(SIGUSR2);
        EXPECT_EQ(g_ours.load(), 3);
        EXPECT_EQ(action_of(SIGUSR2).sa_sigaction, &ours);
        EXPECT_EQ(action_of(SIGURG).sa_sigaction, &ours);
    }
    EXPECT_EQ(action_of(SIGUSR2).sa_handler, SIG_IGN);
    sigaction(SIGUSR2, &original_usr2, nullptr);
    sigaction(SIGURG, &original_urg, nullptr);
}

// The default action before: a fault passed on ends the process by that fault (never retried
// for ever), and a signal raised, by that signal.
void default_before(int signal_number) {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(signal_number, &by_default, nullptr);
}

TEST(InstalledSignalHandlerDeathTest, TheDefaultActionBeforeEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            default_before(SIGSEGV);
            const InstalledSignalHandler installed(ours, {SIGSEGV}, 0);
            void* page = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_READ,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            default_before(SIGTRAP);
            const InstalledSignalHandler installed(ours, {SIGTRAP}, 0);
            raise(SIGTRAP);
            _exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "");
}
#endif

}  // namespace
