// The Bateman sum with a chain's two closest rates merged (ClosePairSum), which the exact mode
// takes past the series where the plain sum cancels, against 50-digit references computed
// another way (fifty_digit_reference.hpp): the uranium series at the early times where its
// plain sum cancels at every cell, a close pair between two fast rates, a coincident pair, and
// the quotient form of the merged pair (d >= 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "chainhost/engine/chain_propagator.hpp"
#include "chainhost/engine/close_pair_sum.hpp"
#include "fifty_digit_reference.hpp"

namespace {

using chainhost_tests::Fifty;
using chainhost_tests::Matrix4;
using chainhost_tests::Vector4;

// A(n, n) = -rate_n, A(n, n-1) = yield_n rate_(n-1).
Matrix4 chain(const Vector4& rate, const Vector4& yield) {
    Matrix4 a{};
    for (int n = 0; n < 4; ++n) {
        a[n][n] = -rate[n];
        if (n > 0) a[n][n - 1] = yield[n] * rate[n - 1];
    }
    return a;
}

// The kept amounts and their bits (a bit n for species n) at every time, in blocks of `block`
// times (the most a block holds, or one: the paired and the one-at-a-time forms).
struct Kept {
    std::vector<chainhost::PerSpecies> amounts;
    std::vector<unsigned> species;
};

Kept keep_all(const Matrix4& a, const Vector4& initial, const std::vector<double>& times,
              std::size_t block) {
    const auto bateman = chainhost::ChainPropagator::make(a, initial);
    EXPECT_TRUE(bateman);
    const chainhost::ClosePairSum pair(a, initial, *bateman);
    Kept kept{std::vector<chainhost::PerSpecies>(times.size()),
              std::vector<unsigned>(times.size(), 15u)};
    for (std::size_t from = 0; from < times.size(); from += block) {
        const std::size_t count = std::min(block, times.size() - from);
        chainhost::BlockExps exps(times.data() + from, count);
        const auto nodes = exps.of(a);
        pair.keep(exps.times(),
                  {nodes[0]->e.data(), nodes[1]->e.data(), nodes[2]->e.data(), nodes[3]->e.data()},
                  count, kept.species.data() + from, kept.amounts.data() + from, 1,
                  chainhost::ChainPropagator::kBatemanAllowance);
    }
    return kept;
}

struct Case {
    std::string name;
    Matrix4 a;
    std::vector<double> times;
    // Species that must be kept from the time `kept_from` on: where the merged sum does not
    // cancel, so a rejection there would be a bound gone wrong.
    unsigned must_keep;
    double kept_from;
};

std::vector<Case> cases() {
    std::vector<double> year;  // 80 output times to 1 year, then where d = 2.83e-6 t > 1
    for (int k = 1; k <= 80; ++k) year.push_back(k / 80.0);
    for (double t : {10.0, 1e3, 2e5, 4e5, 1e6, 1e7}) year.push_back(t);
    return {
        // U-238, Th-234, Pa-234m, U-234 per year: the first and last rates 2.8e-6 apart, the
        // others at 10.5 and 3.1e5: the plain sum of U-234 cancels by 1 / (2.8e-6 t).
        {"uranium_series", chain({1.55e-10, 10.5, 3.1e5, 2.83e-6}, {0, 1, 1, 1}), year, 8u, 0.1},
        // The pair in the middle, 10^-6 apart, between two fast rates.
        {"pair_between_fast_rates",
         chain({50, 1e-3, 1.000001e-3, 40}, {0, 0.8, 0.75, 0.65}),
         {1, 10, 100, 1000, 1e4},
         12u,
         1.0},
        // Exactly equal rates (d = 0), the others far enough for the series to be left.
        {"coincident_pair",
         chain({2.0, 1e-3, 1e-3, 0.5}, {0, 0.8, 0.75, 0.65}),
         {5, 10, 20},
         12u,
         5.0},
    };
}

// Every amount kept is within the allowance of the 50-digit reference; the species it cannot
// help are never kept; and where the merged sum does not cancel, it is kept.
TEST(ClosePairSum, KeptAmountsAreWithinTheAllowanceOfFiftyDigits) {
    for (const Case& c : cases()) {
        for (const Vector4& initial : {Vector4{100, 0, 0, 0}, Vector4{1, 2, 3, 4}}) {
            const auto bateman = chainhost::ChainPropagator::make(c.a, initial);
            ASSERT_TRUE(bateman);
            const chainhost::ClosePairSum pair(c.a, initial, *bateman);
            const unsigned from_later = 15u & ~((1u << std::max(pair.p(), pair.q())) - 1);
            const Kept kept = keep_all(c.a, initial, c.times, chainhost::BlockExps::kMaxTimes);
            for (std::size_t k = 0; k < c.times.size(); ++k) {
                const double t = c.times[k];
                const std::string where = c.name + " at t = " + std::to_string(t) + ", initial " +
                                          std::to_string(initial[1]);
                EXPECT_EQ(kept.species[k] & ~from_later, 0u) << where;
                if (t >= c.kept_from) {
                    EXPECT_EQ(kept.species[k] & c.must_keep, c.must_keep) << where;
                }
                const auto expected = chainhost_tests::chain_reference(c.a, initial, t);
                for (int n = 0; n < 4; ++n) {
                    if (!(kept.species[k] >> n & 1u)) continue;
                    const Fifty error =
                        abs((Fifty(kept.amounts[k][n]) - expected[n]) / expected[n]);
                    EXPECT_LE(error, Fifty(chainhost::ChainPropagator::kBatemanAllowance))
                        << where << ", species " << n + 1 << ": computed " << kept.amounts[k][n]
                        << ", reference " << static_cast<double>(expected[n]);
                }
            }
        }
    }
}

// Two times at once and one at a time give the same bits and keep the same species: a time's
// amounts depend on that time alone.
TEST(ClosePairSum, ATimeGivesTheSameBitsInAnyBlock) {
    for (const Case& c : cases()) {
        const Vector4 initial{1, 2, 3, 4};
        const Kept whole = keep_all(c.a, initial, c.times, chainhost::BlockExps::kMaxTimes);
        const Kept single = keep_all(c.a, initial, c.times, 1);
        const Kept odd = keep_all(c.a, initial, c.times, 5);
        for (std::size_t k = 0; k < c.times.size(); ++k) {
            for (const Kept* other : {&single, &odd}) {
                ASSERT_EQ(other->species[k], whole.species[k]) << c.name << ", time " << k;
                for (int n = 0; n < 4; ++n) {
                    if (!(whole.species[k] >> n & 1u)) continue;
                    EXPECT_EQ(
                        std::memcmp(&other->amounts[k][n], &whole.amounts[k][n], sizeof(double)), 0)
                        << c.name << ", time " << k << ", species " << n + 1;
                }
            }
        }
    }
}

}  // namespace
