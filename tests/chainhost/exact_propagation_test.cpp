// chainhost's exact propagation, c(t) = exp(A t) c(0), against 50-digit references computed
// another way (fifty_digit_reference.hpp): chains whose rates span sixteen decades, coincident
// and nearly coincident rates, a branching network and an operator that is not triangular.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chainhost/engine/exact_propagation.hpp"
#include "fifty_digit_reference.hpp"

namespace {

using chainhost_tests::Fifty;
using chainhost_tests::Matrix4;
using chainhost_tests::Vector4;

// The operator of the chain's rate law: A(n, n) = -k_n / d_n, A(n, n-1) = y_n k_(n-1) / d_n.
Matrix4 chain_operator(const Vector4& k, const Vector4& y, const Vector4& d) {
    Matrix4 a{};
    for (int n = 0; n < 4; ++n) {
        a[n][n] = -k[n] / d[n];
        if (n > 0) a[n][n - 1] = y[n] * k[n - 1] / d[n];
    }
    return a;
}

struct Case {
    std::string name;
    Matrix4 a;
    Vector4 initial;
    std::vector<double> times;
    bool bateman;      // the diagonal is distinct and A a chain: the Bateman sum; else Taylor
    double tolerance;  // largest relative error, each value against its own reference
};

std::vector<Case> cases() {
    const Vector4 y{0, 0.8, 0.75, 0.65}, ones{1, 1, 1, 1};
    const Vector4 from_first{100, 0, 0, 0}, all_four{1, 2, 3, 4};
    Matrix4 branching = chain_operator({0.005, 0.003, 0.002, 0.001}, y, {1, 1, 1, 2});
    branching[2][0] = 0.0007;  // species 1 feeds 3 as well as 2, and 2 feeds 4 as well as 3
    branching[3][1] = 0.0004;
    // A ring: 1 -> 2 -> 3 -> 4 -> 1, not triangular; divisors-weighted mass is conserved.
    Matrix4 ring{};
    const Vector4 ring_k{0.005, 0.003, 0.002, 0.001}, ring_d{1, 2, 0.5, 1};
    for (int n = 0; n < 4; ++n) {
        ring[n][n] = -ring_k[n] / ring_d[n];
        ring[n][(n + 3) % 4] = ring_k[(n + 3) % 4] / ring_d[n];
    }
    return {
        // The stiff chain: species 1 lives a microsecond, the others about a thousand seconds.
        {"stiff_chain",
         chain_operator({1e6, 1e-3, 1.2e-3, 0.9e-3}, y, ones),
         from_first,
         {1e-7, 0.5, 50, 3000, 1e6},
         true,
         1e-13},
        // Uranium 238 to uranium 234 through thorium 234 and protactinium 234m, per year.
        {"uranium_series",
         chain_operator({1.55e-10, 10.5, 3.1e5, 2.83e-6}, {0, 1, 1, 1}, ones),
         from_first,
         {0.0125, 1, 1e3, 1e6, 1e9},
         true,
         1e-13},
        {"uranium_series_all_species",
         chain_operator({1.55e-10, 10.5, 3.1e5, 2.83e-6}, {0, 1, 1, 1}, ones),
         all_four,
         {1e-6, 1, 1e9},
         true,
         1e-13},
        {"coincident_rates",
         chain_operator({0.003, 0.003, 0.003, 0.003}, y, ones),
         from_first,
         {10, 1000, 5000},
         false,
         1e-13},
        {"nearly_coincident_rates",
         chain_operator({0.003, 0.003 * (1 + 1e-9), 0.003 * (1 - 1e-9), 0.003 * (1 + 2e-9)}, y,
                        ones),
         all_four,
         {10, 1000, 5000},
         false,
         1e-13},
        {"branching_network", branching, all_four, {10, 1000, 8000}, false, 1e-13},
    };
}

TEST(ExactPropagation, EveryValueAboveTheFloorMatchesTheFiftyDigitReference) {
    for (const Case& c : cases()) {
        EXPECT_TRUE(chainhost::lower_triangular(c.a)) << c.name;
        double total = 0;
        for (double value : c.initial) total += std::abs(value);
        for (double t : c.times) {
            const auto reference = c.bateman ? chainhost_tests::bateman_reference(c.a, c.initial, t)
                                             : chainhost_tests::taylor_reference(c.a, c.initial, t);
            const chainhost::PerSpecies computed = chainhost::exact_amounts(c.a, c.initial, t);
            for (int n = 0; n < 4; ++n) {
                const double expected = static_cast<double>(reference[n]);
                if (!(std::abs(expected) > 1e-300 * total)) continue;
                const double error =
                    static_cast<double>(abs((Fifty(computed[n]) - reference[n]) / reference[n]));
                EXPECT_LE(error, c.tolerance)
                    << c.name << " at t = " << t << ", species " << n + 1 << ": computed "
                    << computed[n] << ", reference " << expected;
            }
        }
    }
}

// Eigen's exponential for an operator that is not triangular: normwise, as its bound has it.
TEST(ExactPropagation, AnOperatorThatIsNotTriangularMatchesTheReferenceNormwise) {
    Matrix4 ring{};
    const Vector4 k{0.005, 0.003, 0.002, 0.001}, d{1, 2, 0.5, 1};
    for (int n = 0; n < 4; ++n) {
        ring[n][n] = -k[n] / d[n];
        ring[n][(n + 3) % 4] = k[(n + 3) % 4] / d[n];
    }
    ASSERT_FALSE(chainhost::lower_triangular(ring));
    for (const Vector4& initial : {Vector4{100, 0, 0, 0}, Vector4{1, 2, 3, 4}}) {
        for (double t : {1.0, 300.0, 4000.0}) {
            const auto reference = chainhost_tests::taylor_reference(ring, initial, t);
            const chainhost::PerSpecies computed = chainhost::exact_amounts(ring, initial, t);
            double largest = 0, mass = 0, expected_mass = 0;
            for (int n = 0; n < 4; ++n) {
                largest = std::max(largest, std::abs(static_cast<double>(reference[n])));
                mass += d[n] * computed[n];
                expected_mass += d[n] * initial[n];
            }
            for (int n = 0; n < 4; ++n) {
                EXPECT_LE(std::abs(computed[n] - static_cast<double>(reference[n])),
                          1e-13 * largest)
                    << "t = " << t << ", species " << n + 1;
            }
            EXPECT_NEAR(mass, expected_mass, 1e-13 * expected_mass) << "t = " << t;
        }
    }
}

// At time 0 the amounts are the initial ones, bit for bit, whatever the operator.
TEST(ExactPropagation, TimeZeroGivesTheInitialAmounts) {
    const Matrix4 a =
        chain_operator({1e6, 1e-3, 1.2e-3, 0.9e-3}, {0, 0.8, 0.75, 0.65}, {1, 1, 1, 1});
    const Vector4 initial{100, 0.1, 1e-300, 3};
    const chainhost::PerSpecies computed = chainhost::exact_amounts(a, initial, 0.0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(computed[n], initial[n]) << n;
}

}  // namespace
