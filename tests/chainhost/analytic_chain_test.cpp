// The analytic solution against an independent oracle: the matrix exponential of the chain's
// 4 x 4 system, by Taylor series with scaling and squaring in 50-digit arithmetic. The oracle
// knows nothing of divided differences, so coincident and nearly coincident rates, where the
// textbook formula divides by their differences, test the solution where it can go wrong.
#include <gtest/gtest.h>

#include <array>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <ostream>
#include <string>

#include "chainhost/engine/analytic_chain.hpp"

namespace {

using Big = boost::multiprecision::cpp_bin_float_50;
using BigMatrix = std::array<std::array<Big, 4>, 4>;
using chainhost::PerSpecies;

BigMatrix multiply(const BigMatrix& a, const BigMatrix& b) {
    BigMatrix c{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int l = 0; l < 4; ++l) c[i][j] += a[i][l] * b[l][j];
    return c;
}

// exp(A t) c0 for the chain's matrix, every input double taken exactly.
PerSpecies oracle(const chain::ChainConstants& k, const PerSpecies& d, const PerSpecies& c0,
                  double t) {
    const std::array<Big, 4> kn{Big(k.k1), Big(k.k2), Big(k.k3), Big(k.k4)};
    const std::array<Big, 4> yn{Big(0), Big(k.y2), Big(k.y3), Big(k.y4)};
    BigMatrix a{};
    Big norm = 0;
    for (int n = 0; n < 4; ++n) {
        a[n][n] = -kn[n] / Big(d[n]) * Big(t);
        if (n > 0) a[n][n - 1] = yn[n] * kn[n - 1] / Big(d[n]) * Big(t);
        norm = std::max(norm, Big(abs(a[n][n]) + (n > 0 ? abs(a[n][n - 1]) : Big(0))));
    }
    int squarings = 0;
    while (norm > Big(0.25)) {
        norm /= 2;
        ++squarings;
    }
    const Big scale = ldexp(Big(1), -squarings);
    for (auto& row : a)
        for (auto& x : row) x *= scale;
    BigMatrix result{}, term{};
    for (int n = 0; n < 4; ++n) result[n][n] = term[n][n] = 1;
    for (int m = 1; m < 40; ++m) {  // 0.25^40 / 40! is below 10^-70
        term = multiply(term, a);
        for (auto& row : term)
            for (auto& x : row) x /= m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) result[i][j] += term[i][j];
    }
    for (int s = 0; s < squarings; ++s) result = multiply(result, result);
    PerSpecies c{};
    for (int i = 0; i < 4; ++i) {
        Big sum = 0;
        for (int j = 0; j < 4; ++j) sum += result[i][j] * Big(c0[j]);
        c[i] = static_cast<double>(sum);
    }
    return c;
}

struct Case {
    const char* name;
    chain::ChainConstants constants;
    PerSpecies divisors;
    PerSpecies initial;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr PerSpecies kOnes{1, 1, 1, 1};
constexpr PerSpecies kFromSpecies1{100, 0, 0, 0};

const Case kCases[] = {
    {"distinct", {0.005, 0.003, 0.002, 0.001, 0.8, 0.75, 0.65}, kOnes, kFromSpecies1},
    {"distinct_with_divisors",
     {0.005, 0.003, 0.002, 0.001, 0.8, 0.75, 0.65},
     {0.9, 1.1, 1.3, 1.7},
     {100, 50, 25, 12.5}},
    {"species_2_and_3_coincide",
     {0.005, 0.003, 0.003, 0.001, 0.8, 0.75, 0.65},
     kOnes,
     kFromSpecies1},
    {"coincide_through_divisors",
     {0.004, 0.002, 0.003, 0.001, 0.8, 0.75, 0.65},
     {2, 1, 1.5, 0.5},
     {100, 10, 1, 0}},
    {"all_four_coincide", {0.002, 0.002, 0.002, 0.002, 0.9, 0.9, 0.9}, kOnes, kFromSpecies1},
    {"two_pairs_coincide", {0.004, 0.004, 0.001, 0.001, 1, 1, 1}, kOnes, kFromSpecies1},
    {"near_by_1e9",
     {0.005, 0.003, 0.003 * (1 + 1e-9), 0.001, 0.8, 0.75, 0.65},
     kOnes,
     kFromSpecies1},
    {"all_near_by_1e9",
     {0.002, 0.002 * (1 + 1e-9), 0.002 * (1 - 1e-9), 0.002 * (1 + 2e-9), 1, 1, 1},
     kOnes,
     kFromSpecies1},
    {"near_by_1e13",
     {0.005, 0.005 * (1 + 1e-13), 0.002, 0.002 * (1 - 1e-13), 0.8, 0.75, 0.65},
     kOnes,
     kFromSpecies1},
    {"near_by_1e6",
     {0.003, 0.003 * (1 + 1e-6), 0.003 * (1 + 2e-6), 0.001, 0.8, 0.75, 0.65},
     kOnes,
     kFromSpecies1},
    {"coincident_pair_far_from_the_rest",
     {1.0, 1.0, 1e-4, 1e-4, 0.5, 0.7, 0.9},
     kOnes,
     {1, 2, 3, 4}},
    {"stable_last_species", {0.005, 0.003, 0.002, 0.0, 0.8, 0.75, 0.65}, kOnes, kFromSpecies1},
    {"yields_above_one", {0.01, 0.001, 0.02, 0.0005, 3, 0.5, 2}, kOnes, {1, 0, 0, 7}},
};

class AnalyticChain : public testing::TestWithParam<Case> {};

TEST_P(AnalyticChain, MatchesTheMatrixExponentialInFiftyDigits) {
    const Case& c = GetParam();
    const chainhost::LinearChain chain = chainhost::linear_chain(c.constants, c.divisors);
    for (double t : {0.0, 1e-3, 1.0, 10.0, 250.0, 1000.0, 4000.0, 20000.0}) {
        const PerSpecies expected = oracle(c.constants, c.divisors, c.initial, t);
        const PerSpecies actual = chainhost::chain_solution(chain, c.initial, t);
        for (int n = 0; n < 4; ++n) {
            // Relative to the value itself, down to values 10^-280 below the initial amounts.
            const double scale = std::max(std::abs(expected[n]), 1e-280);
            EXPECT_LE(std::abs(actual[n] - expected[n]), 1e-13 * scale)
                << c.name << ", t = " << t << ", species " << n + 1 << ": expected " << expected[n]
                << ", got " << actual[n];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AnalyticChain, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The closed forms for coincident nodes: exp[x, x] = e^x, exp[x, x, x] = e^x / 2 and
// exp[x, x, x, x] = e^x / 6, across the range where the series and the quotient take over.
TEST(ExpDividedDifference, CoincidentNodesGiveTheDerivativeOverFactorial) {
    for (double x : {-700.0, -30.0, -1.0, -1e-9, 0.0, 0.5, 20.0}) {
        const std::array<double, 4> nodes{x, x, x, x};
        const double e = std::exp(x);
        EXPECT_DOUBLE_EQ(chainhost::exp_divided_difference({nodes.data(), 2}), e) << "x = " << x;
        EXPECT_DOUBLE_EQ(chainhost::exp_divided_difference({nodes.data(), 3}), e / 2)
            << "x = " << x;
        EXPECT_DOUBLE_EQ(chainhost::exp_divided_difference({nodes.data(), 4}), e / 6)
            << "x = " << x;
    }
}

}  // namespace
