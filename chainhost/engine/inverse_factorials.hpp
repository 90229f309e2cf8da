#pragma once

#include <array>
#include <cstddef>

namespace chainhost {

// 1/k! for k = 0 .. 63, for the series of the exact mode: k! formed by repeated products (exact
// up to 22!, then rounded once a step), and its reciprocal rounded once.
inline constexpr std::array<double, 64> kInverseFactorials = [] {
    std::array<double, 64> inverse{};
    double factorial = 1.0;
    for (std::size_t k = 0; k < inverse.size(); ++k) {
        if (k > 1) factorial *= double(k);
        inverse[k] = 1.0 / factorial;
    }
    return inverse;
}();

}  // namespace chainhost
