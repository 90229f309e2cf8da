#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "chain/cell_values.hpp"
#include "chainhost/engine/scenario.hpp"

namespace bench {

// A scenario for measuring a host run: every cell of `grid` integrated from 100 units of
// species 1 over most of the chain's life, through the plug-in named `plugin` (fixedchain, or
// cellchain with k3 and k4 varying across the grid), with a few output cells so that the run
// is integration and not storage, by the explicit method.
chainhost::Scenario throughput_scenario(const std::string& plugin, const chain::GridExtents& grid);

// A scenario as a scenario file's JSON, for `chainhost run`: the fields these benchmarks set
// (not chain_constants or max_steps_per_cell; method when it is not "auto"), cell values one
// per cell.
nlohmann::json scenario_json(const chainhost::Scenario& scenario);

// throughput_scenario as a scenario file's JSON.
nlohmann::json throughput_scenario_json(const std::string& plugin, const chain::GridExtents& grid);

}  // namespace bench
