#pragma once

#include <cstddef>

namespace contract {

// The size of a memory page, the unit in which guards are placed and faults are reported.
std::size_t page_size();

}  // namespace contract
