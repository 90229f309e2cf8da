#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chainhost/app/platform/folder_lock.hpp"
#include "chainhost/app/staged_files.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/engine/scenario.hpp"
#include "loader/plugin_library.hpp"

namespace chainhost {

// Where the scenario's plug-in is loaded from: a registered name (fixedchain, cellchain) is
// the file of that name beside chainhost or, installed, in the plug-in folder (InputError
// naming both when neither has it); anything else is a path, taken from the scenario's folder
// when it is relative.
std::filesystem::path plugin_path(const Scenario& scenario);

// Refuses (InputError naming the figure) a scenario whose run this machine, or this process's
// address-space limit, cannot hold.
void check_run_fits_in_memory(const Scenario& scenario, bool compare_with_exact = false);

// The plug-in of a scenario, loaded afresh for this run: cellchain latches the host
// constants of its first call, so a library that is already loaded in this process (and may
// have latched someone else's) is refused. Failures are InputErrors naming the scenario.
loader::PluginLibrary load_fresh_plugin(const Scenario& scenario);
// The same from the plug-in's file, plugin_path(scenario), found already.
loader::PluginLibrary load_fresh_plugin(const Scenario& scenario,
                                        const std::filesystem::path& file);

// Integrates the scenario with a progress bar on a terminal; `observer` gets each output time.
// `compare_with_exact`: IntegrationOptions::compare_with_exact.
IntegrationResult integrate_with_progress(const Scenario& scenario,
                                          const loader::PluginLibrary& plugin, int threads,
                                          bool compare_with_analytic,
                                          OutputTimeObserver* observer = nullptr,
                                          bool compare_with_exact = false);

// The files a run writes into its output folder.
inline const std::vector<std::string> kRunOutputs{"concentrations.csv", "totals.csv", "chain.png",
                                                  "chain.svg"};

struct WrittenOutputs {
    std::vector<std::filesystem::path> files;
    std::string plot_note;  // why chain.png was not drawn (or drawn otherwise than asked)
};

struct RunOutcome {
    IntegrationResult result;
    double seconds = 0;  // integrating, with the CSV files written as it went
    WrittenOutputs written;
    // The committed set, which holds its folder until the outcome goes: what the run then
    // says it wrote is what the folder holds.
    std::unique_ptr<StagedFiles> folder;
};

// Integrates the scenario, writing concentrations.csv and totals.csv one output time after
// another as the run reaches it, then draws chain.png (and chain.svg when the scenario's plot
// asks), and writes any `extra` files with the given contents, into `directory`. The files
// are staged and committed together at the end, so each is whole or not there at all, with
// the folder held all the while (waiting for another run that holds it, or not, as `if_held`
// says; StagedFiles::hold_folder).
RunOutcome run_and_write_outputs(
    const std::filesystem::path& directory, const Scenario& scenario,
    const loader::PluginLibrary& plugin, int threads, bool compare_with_analytic,
    platform::FolderLock::IfHeld if_held,
    const std::vector<std::pair<std::string, std::string>>& extra = {});

// "largest relative error 1.2e-10, species 3 in cell (1, 1, 1) at time 400:" and, on a
// second line, the computed and the analytic value.
std::string describe_largest_error(const Scenario& scenario, const IntegrationResult& result);

// The same for `error`, its reference value named `reference` ("analytic", "exact").
std::string describe_error(const Scenario& scenario, const IntegrationResult& result,
                           const std::optional<LargestError>& error, const std::string& reference);

}  // namespace chainhost
