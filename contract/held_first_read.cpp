#include "contract/held_first_read.hpp"
#include "contract/held_round.hpp"
#include "contract/installed_handler.hpp"
#include "contract/page_size.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#endif

namespace contract {
namespace {

// What the fault handler reads: atomics only, set up before the handler is installed.
struct Hold {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<unsigned char*> base{nullptr};
    std::atomic<std::size_t> page{0};
    // Per page: made readable this round. A page faulting again was written (or executed),
    // which is the crash reporter's to report, not a read to hold.
    std::atomic<std::atomic<bool>*> readable{nullptr};
    HeldRound round;
    std::atomic<bool> in_use{false};
};
Hold g_hold;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

bool ours(std::uintptr_t address) {
    return address >= g_hold.begin.load() && address < g_hold.end.load();
}

std::size_t page_index(std::uintptr_t address) {
    return (address - g_hold.begin.load()) / g_hold.page.load();
}

// The held page holding `address` (one of ours).
void* page_of(std::uintptr_t address) {
    return g_hold.base.load() + page_index(address) * g_hold.page.load();
}

// The page's flag, if this is the first fault on it in the round.
std::atomic<bool>* first_fault(std::uintptr_t address) {
    std::atomic<bool>& readable = g_hold.readable.load()[page_index(address)];
    return readable.load() ? nullptr : &readable;
}

#ifdef _WIN32
std::optional<InstalledVectoredHandler> g_handler;

// Faults it does not own go on to the next handler.
LONG CALLBACK held_read(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const std::uintptr_t address = record.ExceptionInformation[1];
    std::atomic<bool>* readable = ours(address) ? first_fault(address) : nullptr;
    if (!readable) return EXCEPTION_CONTINUE_SEARCH;
    g_hold.round.hold_here();
    DWORD before = 0;
    if (!VirtualProtect(page_of(address), g_hold.page.load(), PAGE_READONLY, &before))
        return EXCEPTION_CONTINUE_SEARCH;
    readable->store(true);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void install() { g_handler.emplace(held_read); }
void uninstall() { g_handler.reset(); }

unsigned char* map_pages(std::size_t bytes) {
    void* base = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base) throw std::system_error(int(GetLastError()), std::system_category(), "VirtualAlloc");
    return static_cast<unsigned char*>(base);
}
void unmap_pages(unsigned char* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }
void make_unreadable(unsigned char* base, std::size_t bytes) {
    DWORD before = 0;
    if (!VirtualProtect(base, bytes, PAGE_NOACCESS, &before))
        throw std::system_error(int(GetLastError()), std::system_category(), "VirtualProtect");
}
#else
std::optional<InstalledSignalHandler> g_handler;

// Async-signal-safe except for mprotect, which POSIX does not list; it is a plain system call
// on every system we run on, and making a page readable from a fault handler is what every
// user of guard pages does. A fault it does not own goes to the handler that was there before.
void held_read(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    std::atomic<bool>* readable = ours(address) ? first_fault(address) : nullptr;
    if (!readable) {
        InstalledSignalHandler::pass_on(held_read, signal_number, info, context);
    } else {
        g_hold.round.hold_here();
        mprotect(page_of(address), g_hold.page.load(), PROT_READ);
        readable->store(true);
    }
    errno = saved_errno;
}

void install() {
    g_handler.emplace(held_read, std::initializer_list<int>{SIGSEGV, SIGBUS}, SA_ONSTACK);
}
void uninstall() { g_handler.reset(); }

unsigned char* map_pages(std::size_t bytes) {
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    return static_cast<unsigned char*>(base);
}
void unmap_pages(unsigned char* base, std::size_t bytes) { munmap(base, bytes); }
void make_unreadable(unsigned char* base, std::size_t bytes) {
    if (mprotect(base, bytes, PROT_NONE) != 0)
        throw std::system_error(errno, std::generic_category(), "mprotect");
}
#endif

}  // namespace

HeldFirstRead::HeldFirstRead(const std::vector<std::vector<double>>& sets,
                             std::chrono::milliseconds most)
    : page_(page_size()), pages_(sets.size()), readable_(new std::atomic<bool>[sets.size()]) {
    for (const std::vector<double>& set : sets) {
        if (set.size() * sizeof(double) > page_)
            throw std::length_error("HeldFirstRead holds a page per set");
    }
    if (g_hold.in_use.exchange(true))
        throw std::logic_error("one HeldFirstRead at a time in a process");
    try {
        base_ = map_pages(page_ * pages_);
        for (std::size_t n = 0; n < pages_; ++n)
            std::memcpy(base_ + n * page_, sets[n].data(), sets[n].size() * sizeof(double));
        g_hold.page = page_;
        g_hold.readable = readable_.get();
        g_hold.round.most_ns = std::chrono::nanoseconds(most).count();
        g_hold.base = base_;
        g_hold.begin = reinterpret_cast<std::uintptr_t>(base_);
        g_hold.end = reinterpret_cast<std::uintptr_t>(base_) + page_ * pages_;
        install();
    } catch (...) {
        if (base_) unmap_pages(base_, page_ * pages_);
        g_hold.begin = g_hold.end = 0;
        g_hold.in_use = false;
        throw;
    }
}

HeldFirstRead::~HeldFirstRead() {
    uninstall();
    g_hold.begin = g_hold.end = 0;
    unmap_pages(base_, page_ * pages_);
    g_hold.in_use = false;
}

const double* HeldFirstRead::values(std::size_t n) const {
    return reinterpret_cast<const double*>(base_ + n * page_);
}

void HeldFirstRead::arm(int threads) {
    g_hold.round.arm(threads);
    for (std::size_t n = 0; n < pages_; ++n) readable_[n] = false;
    make_unreadable(base_, page_ * pages_);
}

void HeldFirstRead::finished() { g_hold.round.finished.fetch_add(1); }

int HeldFirstRead::holds() const { return g_hold.round.holds.load(); }
int HeldFirstRead::holds_timed_out() const { return g_hold.round.timed_out.load(); }

}  // namespace contract
