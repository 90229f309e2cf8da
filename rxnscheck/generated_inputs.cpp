/*
 * Builds the amounts and divisors a plug-in is called with, as lists in a fixed order.
 * generated_inputs() goes from chosen special values to random bit patterns to ordinary
 * magnitudes, and keeps a draw of the last sort only when one of the two helper predicates finds
 * that another way of rounding changes its bits. The constants it is given decide which draws
 * pass, so a list is meant for the constants it was made with. hostile_inputs() needs no constants
 * and pairs extreme amounts with extreme divisors.
 */
#include "rxnscheck/generated_inputs.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "contract/correctly_rounded_fma.hpp"

namespace rxnscheck {
namespace {

using limits = std::numeric_limits<double>;

const double kSpecial[] = {
    0.0,
    -0.0,
    limits::denorm_min(),
    -limits::denorm_min(),
    std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF}),  // largest subnormal
    limits::min(),
    limits::max(),
    -limits::max(),
    limits::infinity(),
    -limits::infinity(),
    limits::quiet_NaN(),
    1e-300,
    1e300,
    1.0,
    -1.0,
    3.75,
    -2.5e-5};

// True if a product minus the next loss, rounded twice, differs in any bit from the same value
// rounded once. Bits are compared because == would take 0.0 and -0.0 for equal.
bool fused_differs(const chain::ChainConstants& k, const PerSpecies& c) {
    const double l[4] = {c[0] * k.k1, c[1] * k.k2, c[2] * k.k3, c[3] * k.k4};
    const double y[3] = {k.y2, k.y3, k.y4};
    for (int n = 0; n < 3; ++n) {
        const double separate = l[n] * y[n] - l[n + 1];
        const double fused = contract::correctly_rounded_fma(l[n], y[n], -l[n + 1]);
        if (std::bit_cast<std::uint64_t>(separate) != std::bit_cast<std::uint64_t>(fused))
            return true;
    }
    return false;
}

// A reciprocal is rounded before the product is, so the last bit can move: 49 * (1.0 / 49) gives
// 0.9999999999999999, while 49 / 49 gives 1.
bool split_division_differs(const PerSpecies& numerators, const PerSpecies& divisors) {
    for (int n = 0; n < 4; ++n) {
        const double divided = numerators[n] / divisors[n];
        const double multiplied = numerators[n] * (1.0 / divisors[n]);
        if (std::bit_cast<std::uint64_t>(divided) != std::bit_cast<std::uint64_t>(multiplied))
            return true;
    }
    return false;
}

}  // namespace

std::vector<CallInputs> generated_inputs(const chain::ChainConstants& k) {
    std::vector<CallInputs> cases;
    // Every pair of special values, each in every position of amounts and divisors.
    for (double a : kSpecial) {
        // The inner loop meets both (a, b) and (b, a), so alternating two values is enough to
        // reach each position; 17 values give 289 pairs.
        for (double b : kSpecial) {
            cases.push_back({"special values", {a, b, a, b}, {b, a, b, a}});
        }
        cases.push_back({"special amounts", {a, a, a, a}, {1, 1, 1, 1}});
        cases.push_back({"special divisors", {1, 2, 3, 4}, {a, a, a, a}});
    }
    // Random bit patterns: any double at all, NaNs and subnormals included.
    std::mt19937_64 bits(20261218);
    for (int n = 0; n < 300; ++n) {
        CallInputs c{"random bit patterns", {}, {}};
        for (double& v : c.amounts) v = std::bit_cast<double>(std::uint64_t(bits()));
        for (double& v : c.divisors) v = std::bit_cast<double>(std::uint64_t(bits()));
        cases.push_back(c);
    }
    // Ordinary magnitudes with full random mantissas, kept when their bits change under a
    // fused multiply-add or under division by multiplication with the reciprocal.
    std::mt19937_64 draws(4);
    std::uniform_real_distribution<double> mantissa(0.5, 2.0);
    int fused = 0, split = 0;
    // The attempt limit ends the search when a quota cannot fill: with k1 to k4 all zero no fused
    // result differs, and the list comes back shorter.
    for (int attempt = 0; attempt < 200000 && (fused < 300 || split < 200); ++attempt) {
        CallInputs c{"", {}, {}};
        for (double& v : c.amounts) v = mantissa(draws) * 100.0;
        for (double& v : c.divisors) v = mantissa(draws);
        const PerSpecies numerators{-(c.amounts[0] * k.k1),
                                    c.amounts[0] * k.k1 * k.y2 - c.amounts[1] * k.k2,
                                    c.amounts[1] * k.k2 * k.y3 - c.amounts[2] * k.k3,
                                    c.amounts[2] * k.k3 * k.y4 - c.amounts[3] * k.k4};
        // A draw that passes both tests counts as fused until 300 are held; after that it can fill
        // the split quota.
        if (fused < 300 && fused_differs(k, c.amounts)) {
            c.kind = "bits change under a fused multiply-add";
            cases.push_back(c);
            ++fused;
        } else if (split < 200 && split_division_differs(numerators, c.divisors)) {
            c.kind = "bits change if the division is split";
            cases.push_back(c);
            ++split;
        }
    }
    return cases;
}

std::vector<CallInputs> hostile_inputs() {
    std::vector<CallInputs> cases;
    const double hostile[] = {0.0,
                              -0.0,
                              limits::quiet_NaN(),
                              -limits::quiet_NaN(),
                              limits::signaling_NaN(),
                              limits::infinity(),
                              -limits::infinity(),
                              limits::denorm_min(),
                              limits::max()};
    for (double a : hostile) {
        for (double d : hostile) {
            cases.push_back({"hostile", {a, a, a, a}, {d, d, d, d}});
            // Each species here has one hostile value and one ordinary one, and the next line
            // swaps their places; with 9 values the loops make 243 cases.
            cases.push_back({"hostile", {1, a, 2, a}, {d, 1, d, 1}});
            cases.push_back({"hostile", {a, 1, a, 2}, {1, d, 1, d}});
        }
    }
    return cases;
}

}  // namespace rxnscheck
