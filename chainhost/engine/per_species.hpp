#pragma once

#include <array>

namespace host {

// One double per species, species 1..4 at index 0..3: the host's amounts, rates, divisors.
using Species = std::array<double, 4>;

}  // namespace host
