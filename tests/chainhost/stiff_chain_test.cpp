// Stiff chains (decay rates many orders apart): the method chosen by itself or forced, the
// step budget that stops a cell an explicit method cannot finish, bytes that do not depend on
// the number of threads when stiff and non-stiff cells share a grid (propagated exactly, and
// integrated cell by cell when the plug-in is not linear), and progress that moves within one
// long cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chainhost/app/json_document.hpp"
#include "chainhost/app/scenario_json.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost_process.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using chainhost_tests::read_file;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using nlohmann::json;

// Species 1 lives a microsecond, the others about a thousand seconds.
json stiff_cell() {
    return chainhost_tests::cellchain_scenario({{"grid", {1, 1, 1}},
                                                {"host_constants", {1e6, 1e-3, 0.8, 0.75, 0.65}},
                                                {"cell_values", {{"k3", 1.2e-3}, {"k4", 0.9e-3}}},
                                                {"end_time", 3000},
                                                {"output_interval", 50},
                                                {"rtol", 1e-10},
                                                {"atol", 1e-12}});
}

// An n1 x n2 grid on which every fourth cell is stiff (k3 a million times the others), so that
// the automatic choice gives neighbouring cells different methods.
json mixed_grid(int n1, int n2) {
    json scenario = stiff_cell();
    scenario["grid"] = {n1, n2, 1};
    scenario["host_constants"] = {0.005, 0.003, 0.8, 0.75, 0.65};
    json k3 = json::array();
    for (int cell = 0; cell < n1 * n2; ++cell) {
        k3.push_back(cell % 4 == 1 ? 2e3 : 0.002 + 1e-5 * cell);
    }
    scenario["cell_values"]["k3"] = k3;
    scenario["end_time"] = 500;
    return scenario;
}

TEST(StiffChain, AutomaticAndStiffMethodsMatchTheAnalyticSolution) {
    TemporaryFolder folder;
    for (const char* method : {"auto", "stiff"}) {
        json scenario = stiff_cell();
        scenario["method"] = method;
        chainhost_tests::write_file(folder / "s.json", scenario.dump());
        const auto result = run_chainhost({"verify", (folder / "s.json").string()});
        EXPECT_EQ(result.status, 0) << method << "\n" << result.out << result.err;
    }
}

TEST(StiffChain, TheStepBudgetStopsACellNamingItAndTheTimeItReached) {
    TemporaryFolder folder;
    json scenario = stiff_cell();
    scenario["method"] = "explicit";
    scenario["max_steps_per_cell"] = 20000;
    chainhost_tests::write_file(folder / "s.json", scenario.dump());
    const auto result =
        run_chainhost({"run", (folder / "s.json").string(), "--out", (folder / "out").string()});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("cell (1, 1, 1): gave up at time 0.0"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("after 20000 steps, the budget of one cell (field "
                              "\"max_steps_per_cell\")"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// Cells side by side integrated by different methods: the files must still not depend on the
// threads.
TEST(StiffChain, MixedGridGivesTheSameBytesOnAnyNumberOfThreads) {
    TemporaryFolder folder;
    chainhost_tests::write_file(folder / "s.json", mixed_grid(10, 4).dump());
    const auto verified = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    std::string first_concentrations, first_totals;
    for (const char* threads : {"1", "3", "8"}) {
        const fs::path out = folder / (std::string("out") + threads);
        const auto result = run_chainhost(
            {"run", (folder / "s.json").string(), "--out", out.string(), "--threads", threads});
        ASSERT_EQ(result.status, 0) << result.err;
        if (first_concentrations.empty()) {
            first_concentrations = read_file(out / "concentrations.csv");
            first_totals = read_file(out / "totals.csv");
        } else {
            EXPECT_EQ(read_file(out / "concentrations.csv"), first_concentrations) << threads;
            EXPECT_EQ(read_file(out / "totals.csv"), first_totals) << threads;
        }
    }
    EXPECT_EQ(std::count(first_concentrations.begin(), first_concentrations.end(), '\n'),
              1 + 11 * 40);
}

// The same mix through a plug-in that is not linear from cell (20, 1, 1) on, so that "auto"
// integrates every cell, choosing stiff or explicit cell by cell, rather than propagating them
// exactly: the files must not depend on the threads either.
TEST(StiffChain, MixedGridOfAPlugInThatIsNotLinearGivesTheSameBytesOnAnyNumberOfThreads) {
    TemporaryFolder folder;
    json scenario = mixed_grid(40, 2);
    scenario["plugin"] = SQUARES_PATH;
    chainhost_tests::write_file(folder / "s.json", scenario.dump());
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        const fs::path out = folder / (std::string("out") + threads);
        const auto result = run_chainhost(
            {"run", (folder / "s.json").string(), "--out", out.string(), "--threads", threads});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("failed at cell (20, 1, 1)"), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(", integrated in "), std::string::npos) << result.out;
        const std::string bytes = read_file(out / "concentrations.csv");
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads;
    }
}

// One cell, one output interval, many explicit steps: progress must be reported between 0
// and 1 while that cell is under way, not only when it is done.
TEST(StiffChain, ProgressMovesWithinOneLongCell) {
    json scenario = stiff_cell();
    scenario["host_constants"] = {300, 1e-3, 0.8, 0.75, 0.65};
    scenario["method"] = "explicit";
    scenario["end_time"] = 100;
    scenario["output_interval"] = 100;
    scenario["rtol"] = 1e-6;
    scenario["atol"] = 1e-8;
    const chainhost::Scenario s = chainhost::scenario_from_json(scenario, "test", ".");
    const loader::PluginLibrary plugin = chainhost::load_fresh_plugin(s);
    std::vector<double> reported;
    chainhost::IntegrationOptions options;
    options.progress = [&](double done) { reported.push_back(done); };
    options.progress_every = std::chrono::milliseconds(0);
    chainhost::integrate_grid(s, plugin.rxns(), options);
    const auto within = std::count_if(reported.begin(), reported.end(),
                                      [](double done) { return done > 0.05 && done < 0.95; });
    EXPECT_GE(within, 5) << reported.size() << " reports";
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0);
}

}  // namespace
