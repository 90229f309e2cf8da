// Scenario, plug-in and output folder names beyond ASCII work, and are shown as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "loader/plugin_library.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

TEST(NonAsciiNames, ScenarioPluginAndOutputFolderWork) {
    TemporaryFolder folder;
    // Each escape ends at the first character that is not a hex digit, so the r of "rio" can
    // follow \xA1 directly.
    const std::string scenario_name = "szen\xC3\xA1rio-\xE6\x97\xA5\xE6\x9C\xAC";  // szenário-日本
    const std::string plugin_folder = "plug-\xC3\xAFn";                            // plug-ïn
    const std::string plugin_name =
        "cellchain-\xC3\xA9" + loader::plugin_file_name("");           // cellchain-é
    const std::string out_name = "Ausgabe-\xC3\x9F \xD0\xB4\xD0\xB0";  // Ausgabe-ß да
    // The e of "donnés" is written \x65 because a plain e after \xA9 would be read as another
    // digit of that escape. The folders must exist before the copy, since copy_file does not
    // create them.
    fs::create_directories(folder / "donn\xC3\xA9\x65s" / path_of(plugin_folder));
    fs::copy_file(loader::executable_directory() / loader::plugin_file_name("cellchain"),
                  folder / "donn\xC3\xA9\x65s" / path_of(plugin_folder) / path_of(plugin_name));
    const fs::path scenario_file = folder / "donn\xC3\xA9\x65s" / path_of(scenario_name + ".json");
    // The plug-in is given by a relative path that leaves out donnés, the folder holding both it
    // and the scenario.
    write_scenario(scenario_file,
                   patched(small_scenario(), {{"plugin", plugin_folder + "/" + plugin_name}}));
    const FakeGnuplot gnuplot(folder, "draw");

    const auto run = run_chainhost({"run", text(scenario_file), "--out", text(folder / out_name)});
    // Stops the test on failure, since the checks below need the output of a finished run.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder_listing(folder / out_name), kOutputs);
    // The plug-in is expected by its file name alone, directly after the scenario's path.
    EXPECT_NE(run.out.find("run " + text(scenario_file) + ": " + plugin_name), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wrote " + text(folder / out_name)), std::string::npos) << run.out;
    // The title handed to gnuplot carries the scenario's name without .json, so this also covers
    // non-ASCII text in a child's arguments.
    EXPECT_EQ(gnuplot.facts()["arguments"][4], scenario_name + ": totals over 2 cells");

    const auto verify = run_chainhost({"verify", text(scenario_file)});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // A missing one is named correctly too.
    const auto missing = run_chainhost({"run", text(folder / (scenario_name + "-x.json"))});
    EXPECT_EQ(missing.status, 2);
    // The colon and space after .json make sure the name is shown whole.
    EXPECT_NE(missing.err.find(scenario_name + "-x.json: "), std::string::npos) << missing.err;
}

}  // namespace
