// The packed rate law against the scalar one (chain/chain_rates.hpp), on random bit patterns
// and on the values where IEEE-754 arithmetic has its special cases: same rates, bit for bit
// (NaN as NaN), and rates[1..4] the only doubles written.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "chain/chain_rates.hpp"
#include "chain/packed_chain_rates.hpp"
#include "contract/bits.hpp"

#if CHAIN_PACKED_RATE_LAW
namespace {

using chain::ChainConstants;
using chain::SpeciesValues;
using contract::from_bits;
using contract::hex;
using contract::same_result;

// The fifteen inputs of one evaluation: amounts, constants, divisors.
using Inputs = std::array<double, 15>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Where IEEE-754 arithmetic has special cases: signed zeros, subnormals, the ends of the
// normal range, infinities and NaNs of both signs, and a few ordinary values.
const std::array<double, 18> kSpecialValues = {0.0,
                                               -0.0,
                                               1.0,
                                               -1.0,
                                               0.5,
                                               3.0,
                                               kInf,
                                               -kInf,
                                               std::numeric_limits<double>::quiet_NaN(),
                                               -std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::denorm_min(),
                                               -std::numeric_limits<double>::denorm_min(),
                                               from_bits(0x000FFFFFFFFFFFFF),  // largest subnormal
                                               std::numeric_limits<double>::min(),
                                               std::numeric_limits<double>::max(),
                                               -std::numeric_limits<double>::max(),
                                               1e-300,
                                               1e300};

// SplitMix64: fast enough that 10^7 cases stay well under a second, and every pattern of 64
// bits equally likely.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
};

std::string describe(const Inputs& in) {
    static const char* const names[] = {"c1", "c2", "c3", "c4", "k1", "k2", "k3", "k4",
                                        "y2", "y3", "y4", "d1", "d2", "d3", "d4"};
    std::string text;
    for (std::size_t n = 0; n < in.size(); ++n)
        text += std::string(" ") + names[n] + "=" + hex(in[n]);
    return text;
}

// Both laws on one set of inputs; returns false (after reporting) if any rate differs or the
// packed law wrote outside rates[1..4].
bool same_rates(const Inputs& in) {
    const SpeciesValues amounts{in[0], in[1], in[2], in[3]};
    const ChainConstants k{
        .k1 = in[4], .k2 = in[5], .k3 = in[6], .k4 = in[7], .y2 = in[8], .y3 = in[9], .y4 = in[10]};
    const SpeciesValues divisors{in[11], in[12], in[13], in[14]};
    const SpeciesValues scalar = chain::compute_chain_rates(k, amounts, divisors);
    // rates[1..4] inside guard words that must keep their bits.
    constexpr std::uint64_t kGuard = 0x7FF4DEADBEEF0001;
    double out[6] = {from_bits(kGuard), 0, 0, 0, 0, from_bits(kGuard)};
    chain::store_packed_chain_rates(chain::packed_constants(k), in.data(), in.data() + 11, out + 1);
    const double expected[4] = {scalar.s1, scalar.s2, scalar.s3, scalar.s4};
    bool same = contract::bits_of(out[0]) == kGuard && contract::bits_of(out[5]) == kGuard;
    for (int n = 0; n < 4; ++n) same = same && same_result(expected[n], out[n + 1]);
    if (!same) {
        ADD_FAILURE() << "inputs" << describe(in) << "\n  scalar " << hex(expected[0]) << " "
                      << hex(expected[1]) << " " << hex(expected[2]) << " " << hex(expected[3])
                      << "\n  packed " << hex(out[1]) << " " << hex(out[2]) << " " << hex(out[3])
                      << " " << hex(out[4]) << " (guards " << hex(out[0]) << ", " << hex(out[5])
                      << ")";
    }
    return same;
}

// The law reads amounts at in[0..3] and divisors at in[11..14] straight from the array.
static_assert(sizeof(Inputs) == 15 * sizeof(double));

TEST(PackedRateLaw, MatchesTheScalarLawOnTenMillionRandomBitPatterns) {
    SplitMix64 random{0x5EED0F7A1E5ULL};
    int failures = 0;
    for (int n = 0; n < 10'000'000 && failures < 10; ++n) {
        Inputs in;
        for (double& value : in) value = from_bits(random.next());
        if (!same_rates(in)) ++failures;
    }
    EXPECT_EQ(failures, 0);
}

// Random bit patterns are mostly huge or tiny, so their products overflow or underflow and
// their differences rarely cancel. Here amounts, constants and divisors are ordinary
// magnitudes (exponents within 2^-20..2^20, either sign), where rounding, cancellation and
// the order of the operations decide the last bits.
TEST(PackedRateLaw, MatchesTheScalarLawOnOrdinaryMagnitudes) {
    SplitMix64 random{0xC0FFEE};
    int failures = 0;
    for (int n = 0; n < 2'000'000 && failures < 10; ++n) {
        Inputs in;
        for (double& value : in) {
            const std::uint64_t bits = random.next();
            const std::uint64_t exponent = 1023 - 20 + (bits >> 52) % 41;
            value = from_bits((bits & 0x800FFFFFFFFFFFFF) | exponent << 52);
        }
        if (!same_rates(in)) ++failures;
    }
    EXPECT_EQ(failures, 0);
}

// Each input in turn takes every special value while the others are ordinary; then every pair
// of special values in each species' numerator and divisor.
TEST(PackedRateLaw, MatchesTheScalarLawOnSpecialValues) {
    const Inputs ordinary = {1.5,  2.25, 3.125, 4.0625, 0.005, 0.003, 0.002, 0.001,
                             0.79, 0.74, 0.64,  0.9,    1.1,   1.3,   1.7};
    int failures = 0;
    for (std::size_t slot = 0; slot < ordinary.size(); ++slot) {
        for (const double special : kSpecialValues) {
            Inputs in = ordinary;
            in[slot] = special;
            if (!same_rates(in)) ++failures;
        }
    }
    // Amount n with divisor n, for every species: 0/0, inf/inf, x/0 of both signs, and so on.
    for (int species = 0; species < 4; ++species) {
        for (const double amount : kSpecialValues) {
            for (const double divisor : kSpecialValues) {
                Inputs in = ordinary;
                in[species] = amount;
                in[11 + species] = divisor;
                if (!same_rates(in)) ++failures;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
#else
TEST(PackedRateLaw, NotBuiltForThisTarget) {
    GTEST_SKIP() << "no SSE2: the scalar law is the code";
}
#endif
