#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/run_recorder.hpp"
#include "chain/cell_values.hpp"

namespace bench {

inline constexpr const char* kHostPluginNames[] = {"fixedchain", "cellchain"};
inline std::string host_run_name(const std::string& plugin, int threads) {
    return "host_run/" + plugin + "/workers:" + std::to_string(threads);
}
inline constexpr const char* kRunSecondsCounter = "run_s";
inline constexpr const char* kHostCallsCounter = "calls_per_s";
inline constexpr const char* kCellsCounter = "cells_per_s";
inline constexpr const char* kStepsCounter = "steps_per_s";

// Integrator steps (accepted or rejected) in a run of `calls` RXNS calls over `cells` cells.
// The host's controlled Dormand-Prince stepper evaluates the rates once at the start of a
// cell and six times per step after that (the last stage of a step is the first of the next);
// a count that does not fit that pattern gives no figure.
std::optional<std::int64_t> integrator_steps(std::uint64_t calls, std::int64_t cells);

void print_host_run_summary(const RunRecorder& runs, const chain::GridExtents& grid,
                            const std::vector<int>& thread_counts, std::ostream& out);

}  // namespace bench
