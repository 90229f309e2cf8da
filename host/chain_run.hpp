#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "decaychain/rxns.h"
#include "host/scenario.hpp"
#include "host/amounts.hpp"

namespace host {

// The largest difference between the integrated and the analytic amounts. The relative error
// of a value is |computed - analytic| / max(|analytic|, atol / rtol): values below atol / rtol,
// where the integrator's own control is absolute, are measured against that floor.
struct LargestError {
    double relative = 0;
    std::int64_t cell = 0;       // numbered from 0, axis 1 fastest
    std::size_t time_index = 0;
    int species = 0;             // 0..3
    double computed = 0, analytic = 0;
};

struct RunOptions {
    int threads = 1;
    bool compare_with_analytic = false;
    // Called now and then from the calling thread with the number of cells done.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

struct RunResult {
    std::vector<double> times;
    // One row of concentrations.csv per output time and output cell, in this order.
    std::vector<chain::CellIndex> output_cells;
    // Amounts of output cell `slot_of_row[r]` at time m: amounts[slot * times.size() + m].
    std::vector<std::size_t> slot_of_row;
    std::vector<Species> amounts;
    std::vector<Species> totals;  // sums over every cell, one per output time
    std::optional<LargestError> largest_error;

    const Species& at(std::size_t row, std::size_t time_index) const {
        return amounts[slot_of_row[row] * times.size() + time_index];
    }
};

// Integrates every cell of the scenario under the rates `rxns` returns, over `threads`
// workers. Each cell's integration depends only on that cell and sums run over cells in a
// fixed order, so the result is the same bit for bit for any number of threads. A cell that
// cannot be integrated is an IntegrationError; the one reported is the first in cell order
// among those tried, which does not depend on the number of threads either.
RunResult run_chain(const Scenario& scenario, rxns_fn rxns, const RunOptions& options);

}  // namespace host
