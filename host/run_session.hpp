#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/chain_run.hpp"
#include "host/scenario.hpp"
#include "loader/plugin_library.hpp"

namespace host {

// The plug-in of a scenario, loaded afresh for this run: cellchain latches the host
// constants of its first call, so a library that is already loaded in this process (and may
// have latched someone else's) is refused. Failures are InputErrors naming the scenario.
loader::PluginLibrary load_fresh_plugin(const Scenario& scenario);

// Integrates the scenario with a progress bar on a terminal.
RunResult integrate_scenario(const Scenario& scenario, const loader::PluginLibrary& plugin,
                             int threads, bool compare_with_analytic);

// The files a run writes into its output folder.
inline const std::vector<std::string> kRunOutputs{"concentrations.csv", "totals.csv",
                                                  "chain.png"};

struct WrittenOutputs {
    std::vector<std::filesystem::path> files;
    std::string plot_note;  // empty when chain.png was drawn
};

// Writes concentrations.csv, totals.csv and chain.png (plus any `extra` files with the given
// contents) into `directory`, each whole or not at all.
WrittenOutputs write_run_outputs(const std::filesystem::path& directory, const Scenario& scenario,
                                 const RunResult& result,
                                 const std::vector<std::pair<std::string, std::string>>& extra = {});

// "largest relative error 1.2e-10, species 3 in cell (1, 1, 1) at time 400:" and, on a
// second line, the computed and the analytic value.
std::string describe_largest_error(const Scenario& scenario, const RunResult& result);

}  // namespace host
