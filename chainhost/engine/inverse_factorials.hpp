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

// How many terms past the first a series of positive terms needs: term k is x^k / (k + offset)!
// scaled so that term 0 is 1, Terms of them formed in doubles and their tails summed smallest
// first; the least K of at least at_least whose tail past term K is under limit (relative to
// the first term).
template <std::size_t Terms>
constexpr int series_terms_needed(double x, int offset, double limit, int at_least) {
    std::array<double, Terms> term{};
    term[0] = 1.0;
    for (std::size_t k = 1; k < Terms; ++k)
        term[k] = term[k - 1] * x / double(k + std::size_t(offset));
    std::array<double, Terms + 1> tail{};  // tail[k]: the sum of term[k..], smallest first
    for (std::size_t k = Terms; k-- > 0;) tail[k] = tail[k + 1] + term[k];
    int past = at_least;
    while (!(tail[std::size_t(past) + 1] < limit)) ++past;
    return past;
}

}  // namespace chainhost
