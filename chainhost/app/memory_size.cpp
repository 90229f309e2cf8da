/*
 * Asks the system for the physical memory and for the bound on the process's address space, and
 * gives the smaller.
 */
#include "chainhost/app/memory_size.hpp"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace chainhost {

#ifdef _WIN32
std::uint64_t usable_memory_bytes() {
    MEMORYSTATUSEX status{};
    // Windows requires the structure's size to be filled in before the call.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}
#else
std::uint64_t usable_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    // Widened before multiplying: 2,000,000 pages of 4096 bytes overflow 32 bits.
    std::uint64_t bytes = std::uint64_t(pages) * std::uint64_t(page_size);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
    }
    return bytes;
}
#endif

}  // namespace chainhost
