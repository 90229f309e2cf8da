#pragma once

#include <cstdint>
#include <span>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/scenario.hpp"

namespace peers {

// One measure of accuracy for every program compared: the largest relative error of any
// amount, in any cell and at any output time after the start, against the analytic solution
// (chainhost/engine/analytic_chain.hpp). An amount's error is |computed - analytic| /
// max(|analytic|, floor): amounts below the floor are measured against it, as chainhost verify does
// with its floor atol / rtol. The benchmark gives every program the same floor.
class ErrorMeter {
   public:
    ErrorMeter(const chainhost::Scenario& scenario, std::span<const double> times, double floor);

    // Folds in one cell's amounts at times[1], times[2], ... (one PerSpecies per output time
    // after the first).
    void add_cell(std::int64_t cell, std::span<const chainhost::PerSpecies> amounts);

    double largest() const { return largest_; }

   private:
    const chainhost::Scenario* scenario_;
    std::span<const double> times_;
    double floor_;
    double largest_ = 0;
};

}  // namespace peers
