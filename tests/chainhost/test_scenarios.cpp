/*
 * Builds scenario JSON by merging a test's patch into a fixed base or a demo looked up by name,
 * then writes it to disk for a chainhost process to read.
 */
#include "test_scenarios.hpp"

#include <stdexcept>

#include "chainhost/app/demo_scenarios.hpp"
#include "chainhost_process.hpp"

namespace chainhost_tests {

using nlohmann::json;

json patched(json scenario, const json& patch) {
    // Objects merge key by key but arrays are replaced whole: patching cell_values with k3 alone
    // keeps k4 at 0.001, while a new grid must give all its entries. Only the by-value copy
    // changes.
    scenario.merge_patch(patch);
    return scenario;
}

json cellchain_scenario(const json& patch) {
    const json base = {{"plugin", "cellchain"},
                       {"grid", {2, 1, 1}},
                       {"host_constants", {0.005, 0.003, 0.8, 0.75, 0.65}},
                       {"cell_values", {{"k3", 0.002}, {"k4", 0.001}}},
                       {"amounts", {100, 0, 0, 0}},
                       {"divisors", {1, 1, 1, 1}},
                       {"end_time", 1000},
                       {"output_interval", 100},
                       {"rtol", 1e-8},
                       {"atol", 1e-10}};
    return patched(base, patch);
}

json fixedchain_scenario(const json& patch) {
    for (const chainhost::DemoScenario& demo : chainhost::demo_scenarios()) {
        if (demo.name == "fixedchain") return patched(json::parse(demo.json), patch);
    }
    // Reached when no demo has exactly this name, so a renamed demo stops the test here.
    throw std::logic_error("chainhost has no fixedchain demo scenario");
}

void write_scenario(const std::filesystem::path& file, const json& scenario) {
    write_file(file, scenario.dump(2));
}

}  // namespace chainhost_tests
