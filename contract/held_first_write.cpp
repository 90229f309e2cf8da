#include "contract/held_first_write.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "contract/held_round.hpp"
#include "contract/installed_handler.hpp"
#include "contract/page_size.hpp"
#include "contract/parked_threads.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace contract {
// Named apart from the held read's, with which it may share a unity source.
namespace {
namespace write_hold {

#if !defined(__x86_64__) && !defined(__i386__) && !defined(_M_X64) && !defined(_M_IX86)
#error "a held write single-steps with the x86 trap flag"
#endif
constexpr unsigned kTrapFlag = 0x100;

// Page addresses come from the loader and from the fault as integers; this is where they become
// pointers again, for the calls that change a page's protection.
void* as_pointer(std::uintptr_t address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address the loader or the fault gave.
    return reinterpret_cast<void*>(address);
}

constexpr std::size_t kMostRanges = 32;
// Threads between their fault and their single-step trap at one time (at most one per thread).
constexpr std::size_t kMostStepping = 256;
constexpr std::size_t kMostWritten = 4096;

// What the handlers read: atomics only, set up while no thread writes the pages.
struct Hold {
    std::atomic<std::uintptr_t> begin[kMostRanges]{}, end[kMostRanges]{};
#ifdef _WIN32
    unsigned long previous_access[kMostRanges]{};  // as VirtualProtect found them
#endif
    std::atomic<std::size_t> ranges{0};
    std::atomic<std::size_t> page{0};
    // The threads (by system thread id) whose write was let through with the trap flag set,
    // and the page each wrote.
    std::atomic<long long> stepping[kMostStepping]{};
    std::atomic<std::size_t> stepping_entry[kMostStepping]{};
    // The pages first written this round (open addressing). Only the first thread to fault on
    // a page is held; one whose write faulted on it at the same time waits until that write is
    // done and then writes after it, unheld, as it would had it come a moment later.
    std::atomic<std::uintptr_t> written[kMostWritten]{};
    std::atomic<bool> written_done[kMostWritten]{};
    HeldRound round;
    std::atomic<bool> in_use{false};
};
Hold g_hold;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<long long>::is_always_lock_free);

#ifdef _WIN32
long long this_thread() { return static_cast<long long>(GetCurrentThreadId()); }
#else
long long this_thread() { return static_cast<long long>(syscall(SYS_gettid)); }
#endif

bool ours(std::uintptr_t address) {
    const std::size_t ranges = g_hold.ranges.load();
    for (std::size_t n = 0; n < ranges; ++n) {
        if (address >= g_hold.begin[n].load() && address < g_hold.end[n].load()) return true;
    }
    return false;
}

void* page_of(std::uintptr_t address) { return as_pointer(address - address % g_hold.page.load()); }

// Whether `page` was already first written this round, by another thread; either way `entry`
// is its place in the table. False with no entry when the table is full: the thread is then
// held like a first writer.
bool written_before(std::uintptr_t page, std::size_t& entry) {
    entry = kMostWritten;
    std::size_t n = (page / g_hold.page.load()) % kMostWritten;
    for (std::size_t tried = 0; tried < kMostWritten; ++tried, n = (n + 1) % kMostWritten) {
        std::uintptr_t empty = 0;
        if (g_hold.written[n].compare_exchange_strong(empty, page) || empty == page) {
            entry = n;
            return empty == page;
        }
    }
    return false;
}

void first_write_done(std::size_t entry) {
    if (entry < kMostWritten) g_hold.written_done[entry] = true;
}

// Marks the calling thread as stepping its first write to the page of `entry`; false if no
// slot is free (the write then goes unheld).
bool start_stepping(long long thread, std::size_t entry) {
    for (std::size_t n = 0; n < kMostStepping; ++n) {
        long long empty = 0;
        if (g_hold.stepping[n].compare_exchange_strong(empty, thread)) {
            g_hold.stepping_entry[n] = entry;
            return true;
        }
    }
    return false;
}

// Whether the calling thread was stepping (its trap is ours); it is not any more, and its
// first write is done.
bool end_stepping(long long thread) {
    for (std::size_t n = 0; n < kMostStepping; ++n) {
        if (g_hold.stepping[n].load() == thread) {
            first_write_done(g_hold.stepping_entry[n].load());
            g_hold.stepping[n] = 0;
            return true;
        }
    }
    return false;
}

// A write fault on one of our pages. The first thread to fault on a page parks the other
// enrolled threads, makes the page writable, and is to single-step its write and be held after
// it (true); the others start again once its write is done, so that none of them writes the
// page, unfaulted, before it. One whose write faulted on that page too waits until the first
// write is done and then writes after it, unheld, as it would had it come a moment later: two
// writers of a flag never both hold at once.
template <typename MakeWritable>
bool first_write(std::uintptr_t address, MakeWritable make_writable, bool& writable) {
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(page_of(address));
    const long long thread = this_thread();
    for (const std::atomic<long long>& slot : g_hold.stepping) {
        if (slot.load() == thread) {  // a second fault of one write (it spans two pages)
            writable = make_writable();
            return true;
        }
    }
    std::size_t entry = kMostWritten;
    if (!g_hold.round.open.load() && written_before(page, entry)) {
        while (!g_hold.written_done[entry].load()) HeldRound::pause();
        writable = true;
        return false;
    }
    const bool step = !g_hold.round.open.load() && start_stepping(thread, entry);
    if (step) park_other_threads();
    writable = make_writable();
    if (!step) first_write_done(entry);
    if (step && !writable) release_parked_threads();  // the fault goes on to be reported
    return step && writable;
}

#ifdef _WIN32
std::optional<InstalledVectoredHandler> g_handler;

// What it does not own goes on to the next handler.
LONG CALLBACK held_write(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) {
        if (!end_stepping(this_thread())) return EXCEPTION_CONTINUE_SEARCH;
        info->ContextRecord->EFlags &= ~kTrapFlag;
        release_parked_threads();
        g_hold.round.hold_here();
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 ||
        record.ExceptionInformation[0] != 1)
        return EXCEPTION_CONTINUE_SEARCH;
    const std::uintptr_t address = record.ExceptionInformation[1];
    if (!ours(address)) return EXCEPTION_CONTINUE_SEARCH;
    bool writable = false;
    const bool step = first_write(
        address,
        [address] {
            DWORD before = 0;
            return VirtualProtect(page_of(address), g_hold.page.load(), PAGE_READWRITE, &before) !=
                   0;
        },
        writable);
    if (!writable) return EXCEPTION_CONTINUE_SEARCH;
    if (step) info->ContextRecord->EFlags |= kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void install() { g_handler.emplace(held_write); }
void uninstall() { g_handler.reset(); }

void protect_read_only(std::size_t n) {
    DWORD before = 0;
    void* begin = as_pointer(g_hold.begin[n].load());
    if (!VirtualProtect(begin, g_hold.end[n].load() - g_hold.begin[n].load(), PAGE_READONLY,
                        &before))
        throw std::system_error(int(GetLastError()), std::system_category(), "VirtualProtect");
    g_hold.previous_access[n] = before;
}
void protect_as_before(std::size_t n) {
    DWORD before = 0;
    VirtualProtect(as_pointer(g_hold.begin[n].load()),
                   g_hold.end[n].load() - g_hold.begin[n].load(), g_hold.previous_access[n],
                   &before);
}
#else
std::optional<InstalledSignalHandler> g_handler;

bool is_write(void* context) {
    constexpr greg_t kWriteFault = 2;  // the page-fault error code's W/R bit
    return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & kWriteFault) != 0;
}

// The trap flag in the flags the thread goes on with when its handler returns.
void set_trap_flag(void* context, bool on) {
    greg_t& flags = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL];
    flags = on ? (flags | greg_t{kTrapFlag}) : (flags & ~greg_t{kTrapFlag});
}

// Async-signal-safe except for mprotect, a plain system call on every system we run on. A
// fault or trap it does not own goes to the handler that was there before.
void held_write(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (signal_number == SIGTRAP) {
        if (end_stepping(this_thread())) {
            set_trap_flag(context, false);
            release_parked_threads();
            g_hold.round.hold_here();
        } else {
            InstalledSignalHandler::pass_on(held_write, signal_number, info, context);
        }
    } else {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        bool writable = false;
        const bool step = ours(address) && is_write(context) &&
                          first_write(
                              address,
                              [address] {
                                  return mprotect(page_of(address), g_hold.page.load(),
                                                  PROT_READ | PROT_WRITE) == 0;
                              },
                              writable);
        if (!writable) {
            InstalledSignalHandler::pass_on(held_write, signal_number, info, context);
        } else if (step) {
            set_trap_flag(context, true);
        }
    }
    errno = saved_errno;
}

void install() {
    g_handler.emplace(held_write, std::initializer_list<int>{SIGSEGV, SIGBUS, SIGTRAP}, SA_ONSTACK);
}
void uninstall() { g_handler.reset(); }

void protect_read_only(std::size_t n) {
    if (mprotect(as_pointer(g_hold.begin[n].load()), g_hold.end[n].load() - g_hold.begin[n].load(),
                 PROT_READ) != 0)
        throw std::system_error(errno, std::generic_category(), "mprotect");
}
void protect_as_before(std::size_t n) {
    mprotect(as_pointer(g_hold.begin[n].load()), g_hold.end[n].load() - g_hold.begin[n].load(),
             PROT_READ | PROT_WRITE);
}

// The pages [begin, end) of a library's writable segments, less its read-only-after-relocation
// part, found from the program headers of the library `handle` names.
struct Segments {
    std::uintptr_t base = 0;
    const char* name = nullptr;
    std::vector<HeldFirstWrite::Pages>* out = nullptr;
    bool found = false;
};

int collect(dl_phdr_info* info, std::size_t, void* data) {
    auto& wanted = *static_cast<Segments*>(data);
    if (info->dlpi_addr != wanted.base || std::strcmp(info->dlpi_name, wanted.name) != 0) return 0;
    wanted.found = true;
    const std::uintptr_t page = page_size();
    std::uintptr_t relro_begin = 0, relro_end = 0;
    for (int n = 0; n < info->dlpi_phnum; ++n) {
        const ElfW(Phdr)& p = info->dlpi_phdr[n];
        if (p.p_type == PT_GNU_RELRO) {
            relro_begin = (wanted.base + p.p_vaddr) / page * page;
            relro_end = (wanted.base + p.p_vaddr + p.p_memsz) / page * page;
        }
    }
    for (int n = 0; n < info->dlpi_phnum; ++n) {
        const ElfW(Phdr)& p = info->dlpi_phdr[n];
        if (p.p_type != PT_LOAD || !(p.p_flags & PF_W) || p.p_memsz == 0) continue;
        std::uintptr_t begin = (wanted.base + p.p_vaddr) / page * page;
        const std::uintptr_t end = (wanted.base + p.p_vaddr + p.p_memsz + page - 1) / page * page;
        if (begin >= relro_begin && begin < relro_end) begin = std::min(end, relro_end);
        if (begin < end) wanted.out->push_back({as_pointer(begin), std::size_t(end - begin)});
    }
    return 1;
}
#endif

}  // namespace write_hold
}  // namespace

HeldFirstWrite::HeldFirstWrite(std::chrono::milliseconds most) : parked_(most) {
    if (write_hold::g_hold.in_use.exchange(true))
        throw std::logic_error("one HeldFirstWrite at a time in a process");
    write_hold::g_hold.ranges = 0;
    write_hold::g_hold.page = page_size();
    write_hold::g_hold.round.most_ns = std::chrono::nanoseconds(most).count();
    for (std::atomic<long long>& slot : write_hold::g_hold.stepping) slot = 0;
    try {
        write_hold::install();
    } catch (...) {
        write_hold::g_hold.in_use = false;
        throw;
    }
}

HeldFirstWrite::~HeldFirstWrite() {
    disarm();
    write_hold::uninstall();
    write_hold::g_hold.in_use = false;
}

void HeldFirstWrite::arm(const std::vector<Pages>& pages, int threads) {
    disarm();
    if (pages.size() > write_hold::kMostRanges)
        throw std::length_error("HeldFirstWrite holds at most " +
                                std::to_string(write_hold::kMostRanges) + " ranges of pages");
    write_hold::g_hold.round.arm(threads);
    for (std::atomic<std::uintptr_t>& page : write_hold::g_hold.written) page = 0;
    for (std::atomic<bool>& done : write_hold::g_hold.written_done) done = false;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const auto begin = reinterpret_cast<std::uintptr_t>(pages[n].begin);
        write_hold::g_hold.begin[n] = begin;
        write_hold::g_hold.end[n] = begin + pages[n].bytes;
    }
    for (std::size_t n = 0; n < pages.size(); ++n) {
        try {
            write_hold::protect_read_only(n);
        } catch (...) {
            write_hold::g_hold.ranges = n;
            disarm();
            throw;
        }
        write_hold::g_hold.ranges = n + 1;
    }
}

void HeldFirstWrite::disarm() {
    for (std::size_t n = 0; n < write_hold::g_hold.ranges.load(); ++n)
        write_hold::protect_as_before(n);
    write_hold::g_hold.ranges = 0;
}

void HeldFirstWrite::enrol() { parked_.enrol(); }
void HeldFirstWrite::leave() { parked_.leave(); }

void HeldFirstWrite::finished() { write_hold::g_hold.round.finished.fetch_add(1); }
int HeldFirstWrite::holds() const { return write_hold::g_hold.round.holds.load(); }
int HeldFirstWrite::holds_timed_out() const { return write_hold::g_hold.round.timed_out.load(); }

std::vector<HeldFirstWrite::Pages> writable_pages(void* library_handle) {
    std::vector<HeldFirstWrite::Pages> pages;
#ifdef _WIN32
    const auto base = reinterpret_cast<std::uintptr_t>(library_handle);
    const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const std::uintptr_t page = page_size();
    for (unsigned n = 0; n < nt->FileHeader.NumberOfSections; ++n, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE) || section->Misc.VirtualSize == 0)
            continue;
        const std::uintptr_t begin = (base + section->VirtualAddress) / page * page;
        const std::uintptr_t end =
            (base + section->VirtualAddress + section->Misc.VirtualSize + page - 1) / page * page;
        pages.push_back({write_hold::as_pointer(begin), std::size_t(end - begin)});
    }
#else
    link_map* map = nullptr;
    if (dlinfo(library_handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        throw std::runtime_error(std::string("dlinfo: ") + dlerror());
    write_hold::Segments wanted{map->l_addr, map->l_name, &pages};
    dl_iterate_phdr(write_hold::collect, &wanted);
    if (!wanted.found)
        throw std::runtime_error(std::string("no program headers for ") + map->l_name);
#endif
    return pages;
}

}  // namespace contract
