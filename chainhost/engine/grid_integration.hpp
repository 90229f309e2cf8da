#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chainhost/engine/cell_integrator.hpp"
#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/phase_pool.hpp"
#include "chainhost/engine/scenario.hpp"
#include "decaychain/rxns.h"

namespace chainhost {

// The largest difference between the integrated and the analytic amounts. The relative error
// of a value is |computed - analytic| / max(|analytic|, floor), the floor being
// atol / rtol: values below it, where the integrator's own control is absolute, are measured
// against it.
struct LargestError {
    double relative = 0;
    std::int64_t cell = 0;  // numbered from 0, axis 1 fastest
    std::size_t time_index = 0;
    int species = 0;  // 0..3
    double computed = 0, analytic = 0;
};

struct IntegrationOptions {
    int threads = 1;
    bool compare_with_analytic = false;
    // When the cells are integrated step by step (method "explicit" or "stiff"), also compare
    // every value with the exact propagation of the operator the linear probe reads at its
    // cell, if the plug-in passes the probe (IntegrationResult::largest_error_vs_exact).
    bool compare_with_exact = false;
    // Called now and then from the calling thread with the share of the run done, 0 to 1;
    // it moves within a long cell too.
    std::function<void(double done)> progress;
    std::chrono::milliseconds progress_every{100};  // at most this often
    // Called on the calling thread with a line for the user when the run goes on with fewer
    // threads than asked for (the system would not start them all).
    std::function<void(const std::string& note)> note;
    // The exact mode keeps each chain cell's propagation worked out (ChainPropagator, some 170
    // bytes a cell) when all of them take at most this many bytes, and otherwise works it out
    // again at every output time: the same bits, some 40 ns a cell and output time slower.
    std::uint64_t chain_cache_bytes = std::uint64_t(1) << 30;
    // The exact mode works out a block of consecutive output times for each chunk of cells
    // while the chunk's operators are in cache, into a buffer of amounts of at most this many
    // bytes (one output time at least, however large the grid): the same bits for any size.
    // Blocks of fewer than four times are worked out one time at a time, twice as slowly: this
    // keeps four or more up to some two million cells.
    std::uint64_t exact_block_bytes = std::uint64_t(256) << 20;
    // Within that budget, the output times are split into blocks of at most this many (and
    // BlockExps::kMaxTimes at most), as even as they go: past some 8 a cell's fixed cost is
    // shared out already, and a larger block only costs memory touched for the first time.
    std::size_t exact_block_target_times = 16;
    // How worker threads are started; a test puts a failing one here.
    PhasePool::ThreadStarter start_thread = PhasePool::start_thread;
};

// The amounts of every cell at the output time being reported: in the cells' integrator
// states, or in a dense array of amounts (the exact mode's block of output times).
class CellAmounts {
   public:
    explicit CellAmounts(const std::vector<CellState>& states)
        : first_(reinterpret_cast<const char*>(states.data()) + offsetof(CellState, amounts)),
          stride_(sizeof(CellState)) {}
    explicit CellAmounts(const PerSpecies* amounts)
        : first_(reinterpret_cast<const char*>(amounts)), stride_(sizeof(PerSpecies)) {}
    // Cells are numbered from 0, axis 1 fastest.
    const PerSpecies& operator[](std::int64_t cell) const {
        return *reinterpret_cast<const PerSpecies*>(first_ + std::size_t(cell) * stride_);
    }

   private:
    const char* first_;
    std::size_t stride_;
};

// Receives each output time as soon as every cell has reached it, in order of time, on the
// calling thread. What it is given is valid only during the call.
class OutputTimeObserver {
   public:
    virtual void at_time(std::size_t time_index, double time, const CellAmounts& cells,
                         const PerSpecies& totals) = 0;

   protected:
    ~OutputTimeObserver() = default;
};

struct IntegrationResult {
    std::vector<double> times;
    std::vector<PerSpecies> totals;  // sums over every cell, one per output time
    std::optional<LargestError> largest_error;
    // Every cell propagated exactly (method "exact", or "auto" with a linear plug-in), from
    // the operator read with kProbeCallsPerCell RXNS calls per cell and no others.
    bool exact = false;
    // When the probe ran and the plug-in failed it: which probe, at which cell (the first in
    // cell order), and what it saw; the cells were then integrated step by step.
    std::optional<std::string> not_linear;
    // With IntegrationOptions::compare_with_exact, when the plug-in passed the probe: the
    // largest difference from the exact propagation, measured as largest_error is.
    std::optional<LargestError> largest_error_vs_exact;
};

// Bytes a run of the scenario holds at its peak: each cell's state and cell values, its
// operator when the run probes the plug-in (method "auto" or "exact", or
// `compare_with_exact`), and a few values per output time. It does not grow with
// cells x times.
std::uint64_t integration_memory_bytes(const Scenario& scenario, bool compare_with_exact = false);

// Integrates every cell of the scenario under the rates `rxns` returns, over `threads`
// workers, one output time after another: every cell is advanced to an output time, carrying
// its integrator state, and `observer` gets that time before any cell goes on. Each cell's
// integration depends only on that cell and sums run over cells in a fixed order, so the
// result is the same bit for bit for any number of threads. With method "auto" or "exact"
// every cell is probed first (probe_cell); if each passes, every cell is propagated exactly
// (exact_amounts) and no further RXNS call is made; the exact mode works out a block of output
// times (IntegrationOptions::exact_block_bytes) before the observer gets them, in order. A plug-in
// that fails the probe is an InputError with "exact" (naming the probe and the first cell in cell
// order that failed it), and with "auto" its cells are integrated as with no probe
// (IntegrationResult::not_linear says why). A cell that cannot be integrated is an
// IntegrationError; the one reported is the first in cell order at the earliest output time that
// failed, which does not depend on the number of threads either. A grid whose states cannot be
// allocated is an InputError naming the figure (the app compares integration_memory_bytes with the
// machine's memory before it runs).
IntegrationResult integrate_grid(const Scenario& scenario, rxns_fn rxns,
                                 const IntegrationOptions& options,
                                 OutputTimeObserver* observer = nullptr);

}  // namespace chainhost
