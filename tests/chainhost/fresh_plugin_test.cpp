// cellchain keeps the host constants of its first call until it is unloaded, so a host that
// runs two scenarios in one process must load it afresh for each: otherwise the second run
// computes with the first run's constants.
#include <gtest/gtest.h>

#include "chainhost/app/scenario_json.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/engine/input_error.hpp"
#include "test_scenarios.hpp"

namespace {

chainhost::Scenario cellchain_with(const nlohmann::json& host_constants) {
    const nlohmann::json scenario = chainhost_tests::cellchain_scenario(
        {{"grid", {2, 2, 1}},
         {"host_constants", host_constants},
         {"cell_values", {{"k3", {0.001, 0.002, 0.003, 0.004}}, {"k4", 0.0005}}},
         {"end_time", 2000},
         {"rtol", 1e-10},
         {"atol", 1e-12}});
    return chainhost::scenario_from_json(scenario, "test", ".");
}

double largest_error_of_a_fresh_run(const chainhost::Scenario& scenario) {
    const loader::PluginLibrary plugin = chainhost::load_fresh_plugin(scenario);
    chainhost::IntegrationOptions options;
    options.threads = 4;
    options.compare_with_analytic = true;
    return chainhost::integrate_grid(scenario, plugin.rxns(), options).largest_error->relative;
}

TEST(FreshPlugin, EachRunComputesWithItsOwnHostConstants) {
    const chainhost::Scenario first = cellchain_with({0.005, 0.003, 0.8, 0.75, 0.65});
    const chainhost::Scenario second = cellchain_with({0.009, 0.0002, 0.5, 0.9, 0.3});
    EXPECT_LT(largest_error_of_a_fresh_run(first), 1e-8);
    EXPECT_LT(largest_error_of_a_fresh_run(second), 1e-8);
    EXPECT_FALSE(loader::is_loaded(chainhost::plugin_path(second))) << "the plug-in stayed loaded";
}

// The check behind that: the control is meaningful only if a stale latch would show.
TEST(FreshPlugin, AStaleLatchWouldBeCaughtByTheComparison) {
    const chainhost::Scenario first = cellchain_with({0.005, 0.003, 0.8, 0.75, 0.65});
    const chainhost::Scenario second = cellchain_with({0.009, 0.0002, 0.5, 0.9, 0.3});
    const loader::PluginLibrary plugin = chainhost::load_fresh_plugin(first);
    chainhost::IntegrationOptions options;
    options.compare_with_analytic = true;
    EXPECT_LT(chainhost::integrate_grid(first, plugin.rxns(), options).largest_error->relative,
              1e-8);
    EXPECT_GT(chainhost::integrate_grid(second, plugin.rxns(), options).largest_error->relative,
              1e-2);
}

TEST(FreshPlugin, ALibraryAlreadyLoadedIsRefused) {
    const chainhost::Scenario scenario = cellchain_with({0.005, 0.003, 0.8, 0.75, 0.65});
    const loader::PluginLibrary already(chainhost::plugin_path(scenario));
    try {
        chainhost::load_fresh_plugin(scenario);
        FAIL() << "loaded a plug-in that was already loaded";
    } catch (const chainhost::InputError& error) {
        EXPECT_NE(std::string(error.what()).find("is already loaded in this process"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
