/*
 * Allocates whole pages plus one inaccessible guard page, and places the caller's bytes directly
 * against the guard. The constructor fixes the layout, and the two protection methods then change
 * only the accessible part, so the guard keeps faulting in either state.
 */
#include "contract/guarded_array.hpp"
#include "contract/page_size.hpp"

#include <cstdint>
#include <new>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <cerrno>
#include <unistd.h>
#endif

namespace contract {

GuardedPages::GuardedPages(std::size_t bytes, GuardSide side) {
    const std::size_t page = page_size();
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 8192. Zero bytes still get
    // one page below.
    accessible_ = (bytes + page - 1) / page * page;
    if (accessible_ == 0) accessible_ = page;
    mapped_ = accessible_ + page;
    const bool guard_first = side == GuardSide::before_start;
#ifdef _WIN32
    base_ = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base_) throw std::bad_alloc();
    char* const guard = static_cast<char*>(base_) + (guard_first ? 0 : accessible_);
    DWORD old = 0;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old)) {
        // A throwing constructor never reaches the destructor, so the pages are released here.
        VirtualFree(base_, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
#else
    base_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) throw std::bad_alloc();
    char* const guard = static_cast<char*>(base_) + (guard_first ? 0 : accessible_);
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(base_, mapped_);
        throw std::bad_alloc();
    }
#endif
    accessible_begin_ = static_cast<char*>(base_) + (guard_first ? page : 0);
    // With the guard last, the slack goes in front: 5000 bytes in 8192 start at offset 3192. An
    // access within that slack does not fault.
    data_ = static_cast<char*>(accessible_begin_) + (guard_first ? 0 : accessible_ - bytes);
}

GuardedPages::~GuardedPages() {
    // A moved-from object has a null base_ and owns nothing.
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

// Protection works on whole pages, so the slack beside the data becomes read-only too.
void GuardedPages::make_read_only() {
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualProtect(accessible_begin_, accessible_, PAGE_READONLY, &old)) {
        throw std::system_error(int(GetLastError()), std::system_category(),
                                "VirtualProtect(PAGE_READONLY) of a guarded array");
    }
#else
    if (mprotect(accessible_begin_, accessible_, PROT_READ) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "mprotect(PROT_READ) of a guarded array");
    }
#endif
}

void GuardedPages::make_writable() {
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualProtect(accessible_begin_, accessible_, PAGE_READWRITE, &old)) {
        throw std::system_error(int(GetLastError()), std::system_category(),
                                "VirtualProtect(PAGE_READWRITE) of a guarded array");
    }
#else
    if (mprotect(accessible_begin_, accessible_, PROT_READ | PROT_WRITE) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "mprotect(PROT_READ | PROT_WRITE) of a guarded array");
    }
#endif
}

}  // namespace contract
