#include "rxnscheck/crash_report.hpp"
#include "contract/page_size.hpp"
#include "rxnscheck/utf8_text.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace rxnscheck {
namespace {

// Fixed storage: the handler reads it while the process is dying, so nothing here allocates.
// Threads that call at once reuse one another's slots of the ring, so every field is a
// lock-free atomic: a slot read while it is being replaced only misnames an array.
struct WatchedArray {
    std::atomic<const char*> label{nullptr};
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<bool> read_only{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);
constexpr int kMaxArrays = 64;
WatchedArray g_arrays[kMaxArrays];
std::atomic<int> g_array_count{0};
// A ring of the most recent arrays: the call that faults is among those built last.
std::atomic<int> g_next_array{0};

// Appends text to a fixed buffer, never past its end.
struct Line {
    char text[512] = {};
    std::size_t length = 0;
    void add(const char* s) {
        while (*s && length + 1 < sizeof text) text[length++] = *s++;
        text[length] = '\0';
    }
    void add_unsigned(std::uint64_t value, int base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % unsigned(base)];
            value /= unsigned(base);
        } while (value && n < 24);
        if (base == 16) add("0x");
        while (n) {
            const char one[2] = {digits[--n], '\0'};
            add(one);
        }
    }
};

void add_address_description(Line& line, std::uintptr_t address, bool write, std::uintptr_t page) {
    // Threads that watch arrays at once may push the count past the ring's size.
    const int count = std::min(g_array_count.load(std::memory_order_acquire), kMaxArrays);
    // Newest first: the ring also holds arrays of calls gone by, whose pages may since have
    // been mapped again for the call that faulted.
    const int newest = g_next_array.load(std::memory_order_acquire);
    for (int back = 1; back <= count; ++back) {
        const int n = ((newest - back) % kMaxArrays + kMaxArrays) % kMaxArrays;
        const std::uintptr_t begin = g_arrays[n].begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = g_arrays[n].end.load(std::memory_order_relaxed);
        const char* label = g_arrays[n].label.load(std::memory_order_relaxed);
        const bool read_only = g_arrays[n].read_only.load(std::memory_order_relaxed);
        if (!label) continue;
        if (address >= begin && address < end) {
            line.add("entry ");
            line.add_unsigned((address - begin) / 8 + 1);
            line.add(" of ");
            line.add(label);
            if (write && read_only) line.add(", an input: it must never be written");
            return;
        }
        if (address >= end && address < end + page) {
            line.add("entry ");
            line.add_unsigned((address - begin) / 8 + 1);
            line.add(" of ");
            line.add(label);
            line.add(", past its end (it ends at entry ");
            line.add_unsigned((end - begin) / 8);
            line.add(")");
            return;
        }
        if (address < begin && address >= begin - page) {
            // Counted as the host counts: entry 0 is the one just before entry 1.
            const std::uintptr_t before = (begin - address + 7) / 8;
            line.add("entry ");
            if (before > 1) line.add("-");
            line.add_unsigned(before - 1);
            line.add(" of ");
            line.add(label);
            line.add(", before entry 1, where it starts");
            return;
        }
    }
}

std::uintptr_t g_page = 4096;

// One fault as the report tells it; each platform's handler fills in what it knows.
struct Fault {
    // POSIX names a signal by number, then name: "signal 11 (SIGSEGV)"; Windows names an
    // exception, then its code in hex: "EXCEPTION_ACCESS_VIOLATION (0xc0000005)".
    bool is_signal = false;
    std::uint64_t code = 0;
    const char* name = nullptr;  // null: a signal without a name here
    bool has_code_address = false;
    std::uintptr_t code_address = 0;
    // A bad access to memory: the data address, whether it was a write, and so which array.
    bool bad_access = false;
    std::uintptr_t address = 0;
    bool write = false;
};

// "crash: <what>[ at code address <pc>][, reading|writing <address>[: <where>]]\n". Runs in a
// dying process (in a signal handler on POSIX): fixed buffers only, nothing allocated.
Line report_line(const Fault& fault) {
    Line line;
    line.add("crash: ");
    if (fault.is_signal) {
        line.add("signal ");
        line.add_unsigned(fault.code);
        if (fault.name) {
            line.add(" (");
            line.add(fault.name);
            line.add(")");
        }
    } else {
        line.add(fault.name ? fault.name : "exception");
        line.add(" (");
        line.add_unsigned(fault.code, 16);
        line.add(")");
    }
    if (fault.has_code_address) {
        line.add(" at code address ");
        line.add_unsigned(fault.code_address, 16);
    }
    if (fault.bad_access) {
        line.add(fault.write ? ", writing " : ", reading ");
        line.add_unsigned(fault.address, 16);
        Line where;
        add_address_description(where, fault.address, fault.write, g_page);
        if (where.length) {
            line.add(": ");
            line.add(where.text);
        }
    }
    line.add("\n");
    return line;
}

#ifdef _WIN32
HANDLE g_report = INVALID_HANDLE_VALUE;

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW:
            return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case EXCEPTION_FLT_INVALID_OPERATION:
            return "EXCEPTION_FLT_INVALID_OPERATION";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        default:
            return "exception";
    }
}

LONG WINAPI report_exception(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    Fault fault;
    fault.code = record.ExceptionCode;
    fault.name = exception_name(record.ExceptionCode);
    fault.has_code_address = true;
    fault.code_address = std::uintptr_t(record.ExceptionAddress);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        fault.bad_access = true;
        fault.write = record.ExceptionInformation[0] == 1;
        fault.address = record.ExceptionInformation[1];
    }
    const Line line = report_line(fault);
    DWORD written = 0;
    WriteFile(g_report, line.text, DWORD(line.length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#else
int g_report = -1;

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return nullptr;
    }
}

// A signal handler: everything it calls is async-signal-safe (report_line, write, signal,
// raise).
void report_signal(int signal_number, siginfo_t* info, void* context) {
    Fault fault;
    fault.is_signal = true;
    fault.code = unsigned(signal_number);
    fault.name = signal_name(signal_number);
    if (signal_number == SIGSEGV || signal_number == SIGBUS) {
        fault.bad_access = true;
        fault.address = std::uintptr_t(info->si_addr);
#if defined(__x86_64__) || defined(__i386__)
        // Bit 1 of the page-fault error code: the access was a write.
        fault.write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        (void)context;
#endif
    }
    const Line line = report_line(fault);
    if (write(g_report, line.text, line.length) < 0) {
        // Nothing more can be done for the report; the signal below still ends the process.
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}
#endif

}  // namespace

void install_crash_reporter(const std::string& report_file) {
    g_page = contract::page_size();
#ifdef _WIN32
    g_report = CreateFileW(path_from_utf8(report_file).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(report_exception);
#else
    g_report = open(report_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // A stack of its own, so that a plug-in that overflows its stack is reported too.
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = report_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

void watch_array(const char* label, const void* begin, std::size_t bytes, bool read_only) {
    const int n = g_next_array.fetch_add(1) % kMaxArrays;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
    WatchedArray& slot = g_arrays[n];
    slot.label.store(nullptr, std::memory_order_relaxed);
    slot.begin.store(start, std::memory_order_relaxed);
    slot.end.store(start + bytes, std::memory_order_relaxed);
    slot.read_only.store(read_only, std::memory_order_relaxed);
    slot.label.store(label, std::memory_order_release);
    if (g_array_count.load() < kMaxArrays) g_array_count.fetch_add(1);
}

void forget_arrays() {
    g_array_count.store(0);
    g_next_array.store(0);
}

std::string describe_address(const void* address, bool write) {
    Line line;
    add_address_description(line, reinterpret_cast<std::uintptr_t>(address), write,
                            contract::page_size());
    return line.text;
}

}  // namespace rxnscheck
