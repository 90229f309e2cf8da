/*
 * Reserves address space for an array of doubles without making any of it accessible, then opens
 * single pages on request. The constructor records a failed reservation in error_ instead of
 * throwing, so mapped() has to be true before place() is called. place() itself throws when the
 * system refuses a change of protection.
 */
#include "contract/sparse_array.hpp"
#include "contract/page_size.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace contract {

// Rounds the size up to whole pages: with 4096-byte pages, 1000 elements need 8000 bytes and
// reserve 8192.
SparseArray::SparseArray(std::uint64_t elements)
    : page_(contract::page_size()),
      bytes_((elements * sizeof(double) + page_ - 1) / page_ * page_) {
    if (bytes_ > std::uint64_t(std::numeric_limits<std::size_t>::max())) {
        error_ = "larger than this process's address space";
        return;
    }
#ifdef _WIN32
    base_ = VirtualAlloc(nullptr, std::size_t(bytes_), MEM_RESERVE, PAGE_NOACCESS);
    if (!base_)
        error_ = "VirtualAlloc(MEM_RESERVE) failed, error " + std::to_string(GetLastError());
#else
    base_ = mmap(nullptr, std::size_t(bytes_), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base_ == MAP_FAILED) {
        // MAP_FAILED is not null, but mapped() and the destructor test for null.
        base_ = nullptr;
        error_ = std::strerror(errno);
    }
#endif
}

SparseArray::~SparseArray() {
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, std::size_t(bytes_));
#endif
}

// Refills the whole page, so placing a second element on the same page turns the first back into
// NaN.
void SparseArray::place(std::uint64_t offset, double value) {
    const std::uint64_t byte = offset * sizeof(double);
    // With 4096-byte pages, element 1000 starts at byte 8000: its page begins at byte 4096, and
    // its slot there is 3904 / 8 = 488.
    char* page = static_cast<char*>(base_) + byte / page_ * page_;
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualAlloc(page, std::size_t(page_), MEM_COMMIT, PAGE_READWRITE)) {
        throw std::system_error(int(GetLastError()), std::system_category(),
                                "VirtualAlloc(MEM_COMMIT)");
    }
#else
    if (mprotect(page, std::size_t(page_), PROT_READ | PROT_WRITE) != 0) {
        throw std::system_error(errno, std::generic_category(), "mprotect(PROT_READ | PROT_WRITE)");
    }
#endif
    double* values = reinterpret_cast<double*>(page);
    for (std::uint64_t n = 0; n < page_ / sizeof(double); ++n) {
        values[n] = std::numeric_limits<double>::quiet_NaN();
    }
    values[(byte % page_) / sizeof(double)] = value;
#ifdef _WIN32
    if (!VirtualProtect(page, std::size_t(page_), PAGE_READONLY, &old)) {
        throw std::system_error(int(GetLastError()), std::system_category(),
                                "VirtualProtect(PAGE_READONLY)");
    }
#else
    if (mprotect(page, std::size_t(page_), PROT_READ) != 0) {
        throw std::system_error(errno, std::generic_category(), "mprotect(PROT_READ)");
    }
#endif
}

}  // namespace contract
