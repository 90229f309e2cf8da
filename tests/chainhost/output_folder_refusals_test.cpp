// Output folders refused before the run, writing nothing: one where an output would be an
// input (the scenario, the plug-in, the folder's lock file), a name longer than the file system
// takes, (POSIX) a dangling symbolic link, and (Windows) device names and names Windows would
// shorten.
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

// An output that is the scenario or the plug-in, by whatever name the folder reaches it, is
// refused before anything is written; so is a scenario that is the folder's lock file.
TEST(OutputFolder, AnOutputThatIsAnInputIsRefused) {
    TemporaryFolder folder;
    fs::create_directories(folder / "y");
    write_scenario(folder / "y" / "totals.csv", small_scenario());
    fs::copy_file(
        program_beside("chainhost").parent_path() / path_of(loader::plugin_file_name("cellchain")),
        folder / "y" / "chain.png");
    write_scenario(folder / "y" / "with_plugin.json",
                   patched(small_scenario(), {{"plugin", "chain.png"}}));
    write_scenario(folder / "y" / ".chainhost.lock", small_scenario());
    const struct {
        std::string scenario, out, what, output;
    } cases[] = {
        {"y/totals.csv", "y", "the scenario", "totals.csv"},
        {"y/totals.csv", "y/./", "the scenario", "totals.csv"},
        {"y/totals.csv", "y/../y", "the scenario", "totals.csv"},
        {"y/with_plugin.json", "y", "the plug-in", "chain.png"},
        {"y/.chainhost.lock", "y", "the scenario", ".chainhost.lock"},
    };
    const std::vector<std::string> before = folder_listing(folder / "y");
    const std::string scenario_text = read_file(folder / "y" / "totals.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + " --out " + c.out);
        const auto result =
            run_chainhost({"run", text(folder / c.scenario), "--out", text(folder / c.out)});
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        EXPECT_NE(result.err.find(" is " + c.what + " ("), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("which the run would overwrite"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.output), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder_listing(folder / "y"), before);
        EXPECT_EQ(read_file(folder / "y" / "totals.csv"), scenario_text);
    }
}

// A folder name longer than the file system takes is a problem with the folder (status 2),
// found before anything is written.
TEST(OutputFolder, ANameLongerThanTheFileSystemTakesIsRefusedBeforeTheRun) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    const std::string long_name(300, 'x');
    const auto result = run_chainhost(
        {"run", text(folder / "s.json"), "--out", text(folder / "out" / long_name / "deeper")});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("\" is 300 "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("takes names of at most 255"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"s.json"});
}

#ifndef _WIN32
TEST(OutputFolder, ADanglingSymbolicLinkIsFoundBeforeTheRun) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    fs::create_symlink(folder / "nowhere", folder / "out");
    const auto result =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("out is a symbolic link to " + text(folder / "nowhere") +
                              ", which does not exist"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}
#endif

#ifdef _WIN32
// --- Names Windows does not keep as written ----------------------------------------------

// A device name (in any case, with any extension, anywhere in the path) opens the device, and a
// name ending in a dot or a space loses it: either is refused before the run, writing nothing.
TEST(OutputFolder, WindowsDeviceNamesAndNamesWindowsShortenAreRefusedBeforeTheRun) {
    const struct {
        const char* out;
        const char* message;
    } refused[] = {
        {"NUL", "\"NUL\" is a Windows device name"},
        {"con", "\"con\" is a Windows device name"},
        {"Aux.txt", "\"Aux.txt\" is a Windows device name"},
        {"prn .d", "\"prn .d\" is a Windows device name"},
        {"results\\COM1\\deeper", "\"COM1\" is a Windows device name"},
        {"lpt9.tar.gz\\x", "\"lpt9.tar.gz\" is a Windows device name"},
        {"o_dot.", "\"o_dot.\" ends in a dot, which Windows drops (it would be \"o_dot\")"},
        {"o_space ", "\"o_space \" ends in a space, which Windows drops (it would be \"o_space\")"},
        {"a..\\b", "\"a..\" ends in a dot, which Windows drops (it would be \"a\")"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.out);
        TemporaryFolder folder;
        write_scenario(folder / "s.json", small_scenario());
        const auto result =
            run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / c.out)});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("output folder " + text(folder / c.out) + ": "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"s.json"});
    }
    // Names that only start like a device's are folders like any other.
    for (const char* out : {"console", "com10.d", "nul_results", "o.dot"}) {
        SCOPED_TRACE(out);
        TemporaryFolder folder;
        write_scenario(folder / "s.json", small_scenario());
        const FakeGnuplot gnuplot(folder, "draw");
        const auto result =
            run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / out)});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(folder_listing(folder / out), kOutputs);
    }
}
#endif

}  // namespace
