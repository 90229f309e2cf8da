// The linear probe against rate laws that each break linearity in one way, called through
// RXNS's own signature as a plug-in is: each must fail the probe that can see it, and the
// chain's own rate law (four roundings a rate) must pass at amounts over many decades.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chainhost/engine/integration_error.hpp"
#include "chainhost/engine/linear_probe.hpp"
#include "chainhost/engine/rxns_inputs.hpp"
#include "chainhost/engine/scenario.hpp"

namespace {

// The chain's rate law with k = (0.005, 0.003, 0.002, 0.001), y = (0.8, 0.75, 0.65) over the
// divisors, in the plug-ins' order of operations.
void chain_rates(const double* c, const double* d, double* rates) {
    const double l1 = c[0] * 0.005, l2 = c[1] * 0.003, l3 = c[2] * 0.002, l4 = c[3] * 0.001;
    rates[0] = -(l1 / d[0]);
    rates[1] = (l1 * 0.8 - l2) / d[1];
    rates[2] = (l2 * 0.75 - l3) / d[2];
    rates[3] = (l3 * 0.65 - l4) / d[3];
}

int32_t RXNS_CALL linear(RXNS_PARAMETERS) {
    chain_rates(amounts, divisors, rates);
    return 0;
}

// The smallest subnormal more at zero: affine, not linear.
int32_t RXNS_CALL affine(RXNS_PARAMETERS) {
    chain_rates(amounts, divisors, rates);
    rates[1] += 0x1p-1074;
    return 0;
}

// Species 1 lost at k1 c1^2: right at the unit amounts, wrong at 100.
int32_t RXNS_CALL quadratic(RXNS_PARAMETERS) {
    const double scaled[4] = {amounts[0] * amounts[0], amounts[1], amounts[2], amounts[3]};
    chain_rates(scaled, divisors, rates);
    return 0;
}

// A product of two amounts: nothing at zero, at a unit amount or at amounts of species 1
// alone, so only the spread amounts (every species present) show it.
int32_t RXNS_CALL cross_term(RXNS_PARAMETERS) {
    chain_rates(amounts, divisors, rates);
    rates[2] += 1e-3 * amounts[1] * amounts[3];
    return 0;
}

// Linear, but the ninth call (the repeated one) is a unit in the last place off.
int calls = 0;
int32_t RXNS_CALL drifting(RXNS_PARAMETERS) {
    chain_rates(amounts, divisors, rates);
    if (++calls % 9 == 0) rates[0] = std::nextafter(rates[0], 0.0);
    return 0;
}

int32_t RXNS_CALL not_a_number_at_unit_amounts(RXNS_PARAMETERS) {
    chain_rates(amounts, divisors, rates);
    if (amounts[2] == 1.0) rates[3] = NAN;
    return 0;
}

chainhost::Scenario scenario() {
    chainhost::Scenario s;
    s.grid = {1, 1, 1};
    s.amounts = {100, 0, 0, 0};
    s.divisors = {1, 1, 1, 2};
    return s;
}

TEST(LinearProbe, EachWayOfNotBeingLinearFailsTheProbeThatSeesIt) {
    const struct {
        const char* name;
        rxns_fn rxns;
        const char* failed_probe;  // nullptr: passes
        const char* detail;
    } cases[] = {
        {"linear", linear, nullptr, ""},
        {"affine", affine, "zero amounts", "at zero amounts rate 2 is 5e-324, not 0"},
        {"quadratic", quadratic, "initial amounts",
         "at amounts 100, 0, 0, 0 rate 1 is -50 where A c is -0.5"},
        {"cross_term", cross_term, "spread amounts 1", "rate 3 is"},
        {"drifting", drifting, "repeated call", "at the initial amounts rate 1 was"},
    };
    const chainhost::Scenario s = scenario();
    const chainhost::RxnsInputs inputs = chainhost::rxns_inputs(s);
    for (const auto& c : cases) {
        calls = 0;
        const chainhost::CellRates rates(c.rxns, inputs, {1, 1, 1});
        const chainhost::CellProbe probe = chainhost::probe_cell(rates, 0, s.amounts, 0.0);
        if (!c.failed_probe) {
            EXPECT_FALSE(probe.failure) << c.name << ": " << probe.failure->detail;
            continue;
        }
        ASSERT_TRUE(probe.failure) << c.name;
        EXPECT_EQ(probe.failure->probe, c.failed_probe) << c.name;
        EXPECT_NE(probe.failure->detail.find(c.detail), std::string::npos)
            << c.name << ": " << probe.failure->detail;
    }
}

TEST(LinearProbe, TheOperatorIsTheRatesAtTheUnitAmounts) {
    const chainhost::Scenario s = scenario();
    const chainhost::RxnsInputs inputs = chainhost::rxns_inputs(s);
    const chainhost::CellRates rates(linear, inputs, {1, 1, 1});
    const chainhost::CellProbe probe = chainhost::probe_cell(rates, 0, s.amounts, 0.0);
    ASSERT_FALSE(probe.failure);
    for (int m = 0; m < 4; ++m) {
        double unit[4] = {0, 0, 0, 0}, expected[4];
        unit[m] = 1.0;
        chain_rates(unit, s.divisors.data(), expected);
        for (int n = 0; n < 4; ++n) EXPECT_EQ(probe.operator_matrix[n][m], expected[n]) << n << m;
    }
}

// The allowance is not so tight that the chain's own rounding fails it: initial amounts over
// 600 decades, every cell offset (another seed each), divisors far from 1.
TEST(LinearProbe, TheChainsOwnRateLawPassesAtAmountsOverManyDecades) {
    chainhost::Scenario s = scenario();
    s.divisors = {0.3, 7, 1e-3, 2.5};
    const chainhost::RxnsInputs inputs = chainhost::rxns_inputs(s);
    const chainhost::CellRates rates(linear, inputs, {1, 1, 1});
    int probed = 0;
    for (double scale = 1e-300; scale < 1e300; scale *= 1e7) {
        for (std::int64_t offset = 0; offset < 40; ++offset) {
            const chainhost::PerSpecies initial{scale, scale * 0.37, scale * 3e-5, scale * 11};
            const chainhost::CellProbe probe = chainhost::probe_cell(rates, offset, initial, 0.0);
            EXPECT_FALSE(probe.failure) << "scale " << scale << ", offset " << offset << ": "
                                        << probe.failure->probe << ": " << probe.failure->detail;
            ++probed;
        }
    }
    EXPECT_GT(probed, 3000);
}

TEST(LinearProbe, ARateThatIsNotFiniteStopsTheRunNamingCellRateAndAmounts) {
    const chainhost::Scenario s = scenario();
    const chainhost::RxnsInputs inputs = chainhost::rxns_inputs(s);
    const chainhost::CellRates rates(not_a_number_at_unit_amounts, inputs, {1, 1, 1});
    try {
        chainhost::probe_cell(rates, 0, s.amounts, 0.0);
        FAIL() << "no error";
    } catch (const chainhost::IntegrationError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("cell (1, 1, 1): RXNS returned rate 4 = nan at time 0 for the amounts "
                            "0, 0, 1, 0 (a rate must be a finite number)"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
