// The rate law on its own, with constants that the plug-ins would fix: signed zeros, zero
// divisors and how non-finite inputs reach the rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"

namespace {

using chain::ChainConstants;
using chain::compute_chain_rates;
using chain::SpeciesValues;
using contract::bits_of;
using contract::hex;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr ChainConstants kConstants{
    .k1 = 0.005, .k2 = 0.003, .k3 = 0.002, .k4 = 0.001, .y2 = 0.8, .y3 = 0.75, .y4 = 0.65};
constexpr SpeciesValues kAmounts{1.0, 2.0, 3.0, 4.0};
constexpr SpeciesValues kUnitDivisors{1.0, 1.0, 1.0, 1.0};

double rate(const SpeciesValues& r, int n) {
    const double all[] = {r.s1, r.s2, r.s3, r.s4};
    return all[n - 1];
}

TEST(RateLaw, ZeroAmountsGiveNegativeZeroForSpeciesOneAndPositiveZeroElsewhere) {
    const SpeciesValues r = compute_chain_rates(kConstants, {0.0, 0.0, 0.0, 0.0}, kUnitDivisors);
    EXPECT_EQ(bits_of(r.s1), bits_of(-0.0));
    EXPECT_EQ(bits_of(r.s2), bits_of(0.0));
    EXPECT_EQ(bits_of(r.s3), bits_of(0.0));
    EXPECT_EQ(bits_of(r.s4), bits_of(0.0));
}

// Expected bit patterns below were computed with Python floats (one rounding per operation),
// not with the expressions of the code under test.
TEST(RateLaw, OnlySpeciesOnePresentFeedsSpeciesTwo) {
    const SpeciesValues r = compute_chain_rates(kConstants, {1.0, 0.0, 0.0, 0.0}, kUnitDivisors);
    EXPECT_EQ(bits_of(r.s1), 0xBF747AE147AE147Bu) << hex(r.s1);  // -0.005
    EXPECT_EQ(bits_of(r.s2), 0x3F70624DD2F1A9FCu) << hex(r.s2);  // 0.005 * 0.8 = 0.004
    EXPECT_EQ(bits_of(r.s3), bits_of(0.0));
    EXPECT_EQ(bits_of(r.s4), bits_of(0.0));
}

TEST(RateLaw, NegativeAmountsAreNotClamped) {
    const SpeciesValues r = compute_chain_rates(kConstants, {-1.0, 0.0, 0.0, 0.0}, kUnitDivisors);
    EXPECT_EQ(bits_of(r.s1), 0x3F747AE147AE147Bu) << hex(r.s1);  // 0.005
    EXPECT_EQ(bits_of(r.s2), 0xBF70624DD2F1A9FCu) << hex(r.s2);  // -0.004
}

// The gain is the rounded parent loss times the yield, never c * (k * y): 0.7 * 0.1 * 0.79
// rounds to ...68D taken left to right and to ...68F the other way.
TEST(RateLaw, GainUsesTheRoundedParentLoss) {
    const ChainConstants k{
        .k1 = 0.1, .k2 = 0.0, .k3 = 0.0, .k4 = 0.0, .y2 = 0.79, .y3 = 0.0, .y4 = 0.0};
    const SpeciesValues r = compute_chain_rates(k, {0.7, 0.0, 0.0, 0.0}, kUnitDivisors);
    EXPECT_EQ(bits_of(r.s1), 0xBFB1EB851EB851EBu) << hex(r.s1);  // -(0.7 * 0.1)
    EXPECT_EQ(bits_of(r.s2), 0x3FAC504816F0068Du) << hex(r.s2);  // (0.7 * 0.1) * 0.79
}

// A zero divisor makes an infinity signed by the IEEE-754 rule, or NaN where the net term is
// itself zero, for that species alone.
struct ZeroDivisorCase {
    int species;
    double divisor;
    SpeciesValues amounts;
    double expected;
};

class RateLawZeroDivisor : public testing::TestWithParam<ZeroDivisorCase> {};

TEST_P(RateLawZeroDivisor, AffectsOnlyItsSpecies) {
    const ZeroDivisorCase& c = GetParam();
    SpeciesValues divisors = kUnitDivisors;
    double* slot[] = {&divisors.s1, &divisors.s2, &divisors.s3, &divisors.s4};
    *slot[c.species - 1] = c.divisor;
    const SpeciesValues base = compute_chain_rates(kConstants, c.amounts, kUnitDivisors);
    const SpeciesValues r = compute_chain_rates(kConstants, c.amounts, divisors);
    for (int n = 1; n <= 4; ++n) {
        if (n != c.species) {
            EXPECT_EQ(bits_of(rate(r, n)), bits_of(rate(base, n))) << "species " << n;
        } else if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(rate(r, n))) << hex(rate(r, n));
        } else {
            EXPECT_EQ(bits_of(rate(r, n)), bits_of(c.expected)) << hex(rate(r, n));
        }
    }
}

// With the amounts 1, 2, 3, 4 every net term is negative; with only species 1 present the net
// gain of species 2 is positive and species 3 and 4 have zero net terms.
INSTANTIATE_TEST_SUITE_P(Cases, RateLawZeroDivisor,
                         testing::Values(ZeroDivisorCase{1, 0.0, kAmounts, -kInf},
                                         ZeroDivisorCase{1, -0.0, kAmounts, kInf},
                                         ZeroDivisorCase{2, 0.0, kAmounts, -kInf},
                                         ZeroDivisorCase{2, -0.0, kAmounts, kInf},
                                         ZeroDivisorCase{3, 0.0, kAmounts, -kInf},
                                         ZeroDivisorCase{4, -0.0, kAmounts, kInf},
                                         ZeroDivisorCase{2, 0.0, {1.0, 0.0, 0.0, 0.0}, kInf},
                                         ZeroDivisorCase{2, -0.0, {1.0, 0.0, 0.0, 0.0}, -kInf},
                                         ZeroDivisorCase{1, 0.0, {0.0, 0.0, 0.0, 0.0}, kNaN},
                                         ZeroDivisorCase{3, 0.0, {1.0, 0.0, 0.0, 0.0}, kNaN},
                                         ZeroDivisorCase{4, -0.0, {0.0, 0.0, 0.0, 0.0}, kNaN}));

// A NaN or infinite input reaches exactly the rates whose formula uses it: those change and
// every other rate keeps its bits.
struct Input {
    const char* name;
    std::vector<int> reaches;
    double* (*slot)(ChainConstants&, SpeciesValues&, SpeciesValues&);
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"c1", {1, 2}, [](ChainConstants&, SpeciesValues& c, SpeciesValues&) { return &c.s1; }},
        {"c2", {2, 3}, [](ChainConstants&, SpeciesValues& c, SpeciesValues&) { return &c.s2; }},
        {"c3", {3, 4}, [](ChainConstants&, SpeciesValues& c, SpeciesValues&) { return &c.s3; }},
        {"c4", {4}, [](ChainConstants&, SpeciesValues& c, SpeciesValues&) { return &c.s4; }},
        {"k1", {1, 2}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.k1; }},
        {"k2", {2, 3}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.k2; }},
        {"k3", {3, 4}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.k3; }},
        {"k4", {4}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.k4; }},
        {"y2", {2}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.y2; }},
        {"y3", {3}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.y3; }},
        {"y4", {4}, [](ChainConstants& k, SpeciesValues&, SpeciesValues&) { return &k.y4; }},
        {"d1", {1}, [](ChainConstants&, SpeciesValues&, SpeciesValues& d) { return &d.s1; }},
        {"d2", {2}, [](ChainConstants&, SpeciesValues&, SpeciesValues& d) { return &d.s2; }},
        {"d3", {3}, [](ChainConstants&, SpeciesValues&, SpeciesValues& d) { return &d.s3; }},
        {"d4", {4}, [](ChainConstants&, SpeciesValues&, SpeciesValues& d) { return &d.s4; }},
    };
    return all;
}

TEST(RateLaw, NonFiniteInputsReachExactlyTheRatesThatUseThem) {
    const SpeciesValues divisors{0.9, 1.1, 1.3, 1.7};
    const SpeciesValues base = compute_chain_rates(kConstants, kAmounts, divisors);
    for (const Input& input : inputs()) {
        for (const double poison : {kNaN, kInf, -kInf}) {
            ChainConstants k = kConstants;
            SpeciesValues c = kAmounts;
            SpeciesValues d = divisors;
            *input.slot(k, c, d) = poison;
            const SpeciesValues r = compute_chain_rates(k, c, d);
            for (int n = 1; n <= 4; ++n) {
                const bool reached =
                    std::find(input.reaches.begin(), input.reaches.end(), n) != input.reaches.end();
                const std::string where =
                    std::string(input.name) + " = " + hex(poison) + ", rate " + std::to_string(n);
                if (!reached) {
                    EXPECT_EQ(bits_of(rate(r, n)), bits_of(rate(base, n))) << where;
                } else if (std::isnan(poison)) {
                    EXPECT_TRUE(std::isnan(rate(r, n))) << where << ": " << hex(rate(r, n));
                } else if (input.name[0] == 'd') {
                    // A finite net term over an infinite divisor is a signed zero.
                    EXPECT_EQ(rate(r, n), 0.0) << where << ": " << hex(rate(r, n));
                } else {
                    EXPECT_FALSE(std::isfinite(rate(r, n))) << where << ": " << hex(rate(r, n));
                }
            }
        }
    }
}

}  // namespace
