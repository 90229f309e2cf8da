#pragma once

#include <array>

namespace chainhost {

// One double per species, species 1..4 at index 0..3: a cell's amounts, its rates, the
// divisors.
using PerSpecies = std::array<double, 4>;

}  // namespace chainhost
