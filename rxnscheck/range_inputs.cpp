#include "rxnscheck/range_inputs.hpp"

#include <bit>
#include <limits>
#include <random>

#include "contract/bits.hpp"

namespace rxnscheck {
namespace {

// A value in binade `b` (0..51: a subnormal whose leading bit is bit b; 52..2097: the normal
// numbers of biased exponent b - 51), its lower bits and sign from `bits`.
double in_binade(int b, std::uint64_t bits) {
    const std::uint64_t sign = bits & std::uint64_t{1} << 63;
    if (b < 52) {
        const std::uint64_t lead = std::uint64_t{1} << b;
        return std::bit_cast<double>(sign | lead | (bits & (lead - 1)));
    }
    return std::bit_cast<double>(sign | std::uint64_t(b - 51) << 52 |
                                 (bits & contract::kFractionBits));
}

// An ordinary value for the other array: a magnitude from 2^-7 up to 2^9, either sign.
double ordinary(std::uint64_t bits) {
    return in_binade(52 + 1023 - 8 + int(bits >> 52 & 15), bits);
}

}  // namespace

std::vector<CallInputs> range_inputs(std::uint64_t seed) {
    std::mt19937_64 draw(seed);
    std::vector<CallInputs> cases;
    cases.reserve(std::size_t(kBinades) * 2 * kPerBinade + kRandomPairs + 400);
    const auto any_binade = [&] {
        const int binade = int(draw() % kBinades);  // drawn first, whatever the compiler's order
        return in_binade(binade, draw());
    };
    using limits = std::numeric_limits<double>;
    const double special[] = {0.0,
                              -0.0,
                              limits::infinity(),
                              -limits::infinity(),
                              limits::quiet_NaN(),
                              limits::max(),
                              -limits::max(),
                              limits::min(),
                              -limits::min(),
                              limits::denorm_min(),
                              -limits::denorm_min(),
                              std::bit_cast<double>(contract::kFractionBits),
                              -std::bit_cast<double>(contract::kFractionBits)};
    for (const double value : special) {
        for (int position = 0; position < 8; ++position) {
            for (int n = 0; n < 4; ++n) {
                CallInputs c{"a special value among values in any binade", {}, {}};
                for (int s = 0; s < 4; ++s) {
                    c.amounts[std::size_t(s)] = any_binade();
                    c.divisors[std::size_t(s)] = any_binade();
                }
                (position < 4 ? c.amounts : c.divisors)[std::size_t(position % 4)] = value;
                cases.push_back(c);
            }
        }
    }
    // Round by round over every binade, so that any first part of the list reaches them all.
    for (int n = 0; n < kPerBinade; ++n) {
        for (int b = 0; b < kBinades; ++b) {
            CallInputs amounts{"amounts in one binade", {}, {}},
                divisors{"divisors in one binade", {}, {}};
            for (int s = 0; s < 4; ++s) {
                amounts.amounts[std::size_t(s)] = in_binade(b, draw());
                amounts.divisors[std::size_t(s)] = ordinary(draw());
                divisors.amounts[std::size_t(s)] = ordinary(draw());
                divisors.divisors[std::size_t(s)] = in_binade(b, draw());
            }
            cases.push_back(amounts);
            cases.push_back(divisors);
        }
    }
    for (int n = 0; n < kRandomPairs; ++n) {
        CallInputs c{"each value in a binade of its own", {}, {}};
        for (int s = 0; s < 4; ++s) {
            c.amounts[std::size_t(s)] = any_binade();
            c.divisors[std::size_t(s)] = any_binade();
        }
        cases.push_back(c);
    }
    return cases;
}

}  // namespace rxnscheck
