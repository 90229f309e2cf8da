#pragma once

// What a death test needs to tell one fault from another: in the child, a fault handler that
// says which entry of a watched array was read or written, on stderr, and ends the process
// with kFaultExit. A death for any other reason (another signal, a fault elsewhere, a
// sanitizer's own report) does not produce that line, so the test that expects it fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace guards {

inline constexpr int kFaultExit = 86;

// x86 tells a faulting read from a faulting write (the page-fault error code on Linux, the
// exception record on Windows); elsewhere the handler says "accessing".
#if defined(_WIN32) || defined(__x86_64__) || defined(__i386__)
inline constexpr bool kKnowsAccessKind = true;
#else
inline constexpr bool kKnowsAccessKind = false;
#endif

namespace detail {

inline std::uintptr_t g_begin = 0;
inline std::size_t g_element_size = 1;

#ifndef _WIN32
inline void write_all(const char* text, std::size_t length) {
    while (length) {
        const ssize_t done = ::write(2, text, length);
        if (done <= 0) return;
        text += done;
        length -= std::size_t(done);
    }
}

#endif

inline void report(bool known, bool write, std::uintptr_t address) {
    char line[160];
    const char* kind = !known ? "accessing" : write ? "writing" : "reading";
    int length;
    if (address >= g_begin) {
        const unsigned long long entry = (address - g_begin) / g_element_size + 1;
        length =
            std::snprintf(line, sizeof line, "\nfault: %s entry %llu of the array\n", kind, entry);
    } else {
        length = std::snprintf(line, sizeof line, "\nfault: %s before the array\n", kind);
    }
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kFaultExit);
#else
    write_all(line, std::size_t(length));
    _exit(kFaultExit);
#endif
}

#ifdef _WIN32
inline LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    report(true, record.ExceptionInformation[0] == 1, record.ExceptionInformation[1]);
    return EXCEPTION_CONTINUE_SEARCH;
}
#else
inline void on_signal(int, siginfo_t* info, void* context) {
#if defined(__x86_64__) || defined(__i386__)
    // Bit 1 of the page-fault error code: the access was a write.
    const bool write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
    const bool write = false;
#endif
    report(kKnowsAccessKind, write, reinterpret_cast<std::uintptr_t>(info->si_addr));
}
#endif

}  // namespace detail

// Call in the death-test child, just before the access: faults are reported relative to the
// array of elements of `element_size` bytes that starts at `begin`.
inline void watch_faults(const void* begin, std::size_t element_size) {
    detail::g_begin = reinterpret_cast<std::uintptr_t>(begin);
    detail::g_element_size = element_size;
#ifdef _WIN32
    // First in line, before any frame-based handler of the test framework sees the fault.
    AddVectoredExceptionHandler(1, detail::on_exception);
#else
    struct sigaction action {};
    action.sa_sigaction = detail::on_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
#endif
}

}  // namespace guards
