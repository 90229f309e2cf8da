#pragma once

#include <cstdint>

namespace chainhost {

// The most memory this process can hope to hold, in bytes: the machine's physical memory,
// lowered by any address-space limit on the process (RLIMIT_AS, or the virtual address space
// of a 32-bit Windows process). 0 when the platform will not say.
std::uint64_t usable_memory_bytes();

}  // namespace chainhost
