/*
 * Compares computed amounts with the analytic chain solution and keeps the worst relative error
 * over the cells added.
 */
#include "bench/peers/accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chainhost/engine/analytic_chain.hpp"

namespace peers {

// Only a pointer and a span are kept, so the scenario and the times must outlive the meter.
ErrorMeter::ErrorMeter(const chainhost::Scenario& scenario, std::span<const double> times,
                       double floor)
    : scenario_(&scenario), times_(times), floor_(floor) {}

void ErrorMeter::add_cell(std::int64_t cell, std::span<const chainhost::PerSpecies> amounts) {
    const chainhost::LinearChain chain =
        chainhost::linear_chain(scenario_->constants_at(cell), scenario_->divisors);
    for (std::size_t m = 1; m < times_.size(); ++m) {
        const chainhost::PerSpecies exact =
            chainhost::chain_solution(chain, scenario_->amounts, times_[m]);
        for (int n = 0; n < 4; ++n) {
            // With floor 1e-3, 3e-5 computed against 1e-5 exact counts as 2e-5 / 1e-3 = 0.02.
            const double error =
                std::abs(amounts[m - 1][n] - exact[n]) / std::max(std::abs(exact[n]), floor_);
            // A NaN (a failed integration) is the worst error there is.
            largest_ = std::isnan(error) ? std::numeric_limits<double>::infinity()
                                         : std::max(largest_, error);
        }
    }
}

}  // namespace peers
