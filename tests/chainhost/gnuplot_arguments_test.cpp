// Names from outside (scenario, output folder, plug-in path) reach gnuplot only as its
// arguments, never as commands, and every argument reaches a program exactly as asked. Uses
// the fake gnuplot of fake_gnuplot.cpp and, where it is installed, the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chainhost/app/gnuplot_plot.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "decaychain/terminal_text.hpp"
#include "loader/plugin_library.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

bool is_absolute_text(const std::string& path) { return path_of(path).is_absolute(); }

// What reaches the program is what was asked, through the platform's way of starting it: on
// Windows, CreateProcessW's one command line, written by platform::quote_windows_argument and
// split again by the program's C runtime. That quoting is the one rule chainhost (gnuplot) and
// rxnscheck (itself, from wherever it is installed) both start programs by, and this the test
// of it: every argument and the program's own name, from a folder whose name needs quoting.
TEST(ChildProcess, ArgumentsReachTheProgramExactly) {
    TemporaryFolder folder;
    const ScopedVariable record("FAKE_GNUPLOT_RECORD", text(folder / "record.json"));
    const fs::path program =
        folder.path() / path_of("with space \xC3\xBCn\xC3\xAF") / fake_gnuplot().filename();
    fs::create_directories(program.parent_path());
    fs::copy_file(fake_gnuplot(), program);
    const std::vector<std::string> arguments{
        "plain",
        "two words",
        "",
        " ",
        "tab\there",
        "quote\"inside",
        "\"",
        "back\\slash",
        "trailing\\",
        "trailing\\\\",
        "\\\"",
        "a\\\\\"b\\",
        "\\\\server\\share\\",
        "new\nline",
        "vertical\vtab",
        "%PATH%",
        "^&|<>()!",
        "'single'",
        "\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE6\x97\xA5"};
    for (const fs::path& started : {fake_gnuplot(), program}) {
        EXPECT_EQ(chainhost::platform::run_program(started, arguments), 0);
        const json facts = json::parse(read_file(folder / "record.json"));
        EXPECT_EQ(facts["program"], text(started));
        EXPECT_EQ(facts["arguments"], json(arguments));
    }
}

#ifdef _WIN32
// Windows file names cannot hold control characters or quotes; spaces, apostrophes and the
// console's metacharacters they can.
const std::string kHostileName = "n\xC3\xA4me 'with' & %PATH% ^ (x)";
#else
const std::string kHostileName = "evil\n!touch PWNED\n'\"`$(touch PWNED)";
#endif

TEST(OutsideText, ReachesGnuplotOnlyAsArguments) {
    TemporaryFolder folder;
    const fs::path scenario = folder / (kHostileName + ".json");
    const fs::path out = folder / ("out " + kHostileName);
    write_scenario(scenario, small_scenario());
    const FakeGnuplot gnuplot(folder, "draw");
    const auto result = run_chainhost({"run", text(scenario), "--out", text(out)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder_listing(out), kOutputs);

    const json facts = gnuplot.facts();
    const auto arguments = facts["arguments"].get<std::vector<std::string>>();
    ASSERT_EQ(arguments.size(), 9u);
    EXPECT_EQ(arguments[0], "-c");
    // The script is chainhost's own text, with no trace of a name.
    const std::string script = facts["script"];
    EXPECT_NE(script.find("set output ARG1"), std::string::npos) << script;
    for (const char* trace : {"PWNED", "n\xC3\xA4me", "out ", "%PATH%"}) {
        EXPECT_EQ(script.find(trace), std::string::npos) << trace << " in\n" << script;
    }
    // Paths are absolute (none can start with gnuplot's '<' or '|') and in the output folder.
    for (int n : {1, 2, 3}) {
        EXPECT_TRUE(is_absolute_text(arguments[std::size_t(n)])) << arguments[std::size_t(n)];
        EXPECT_EQ(path_of(arguments[std::size_t(n)]).parent_path(), fs::absolute(out))
            << arguments[std::size_t(n)];
    }
    EXPECT_EQ(arguments[4], decaychain::printable(kHostileName) + ": totals over 2 cells");
    EXPECT_EQ(arguments[4].find('\n'), std::string::npos);
    EXPECT_EQ(facts["stdin"], "");
}

#ifndef _WIN32
// With the real gnuplot: a command hidden in the scenario's name, the output folder or the
// plug-in's path is never run, and the picture is drawn.
TEST(OutsideText, RealGnuplotRunsNoCommandFromAnyName) {
    std::string gnuplot_found;
    const fs::path gnuplot = chainhost::find_gnuplot(gnuplot_found);
    const ScopedVariable no_fake("CHAINHOST_GNUPLOT", std::nullopt);
    if (chainhost::find_gnuplot(gnuplot_found).empty()) GTEST_SKIP() << "gnuplot is not installed";
    TemporaryFolder folder;
    // gnuplot, were it to run the command, would run it in chainhost's folder: this one.
    const fs::path was = fs::current_path();
    fs::current_path(folder.path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{was};
    const std::string evil = "x\n!touch PWNED\n";
    fs::create_directories(folder / ("plug" + evil));
    fs::copy_file(loader::executable_directory() / "cellchain.so",
                  folder / ("plug" + evil) / "cellchain.so");
    write_scenario(folder / (evil + ".json"),
                   patched(small_scenario(), {{"plugin", "plug" + evil + "/cellchain.so"}}));
    const auto result = run_chainhost(
        {"run", text(folder / (evil + ".json")), "--out", text(folder / ("out" + evil))});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(chainhost::is_whole_png(folder / ("out" + evil) / "chain.png"));
    EXPECT_FALSE(fs::exists(folder / "PWNED"));
    EXPECT_EQ(folder_listing(folder.path()).size(), 3u) << "scenario, plug-in and output folders";
}
#endif

}  // namespace
