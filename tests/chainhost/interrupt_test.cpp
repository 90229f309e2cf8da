// (POSIX) SIGINT, SIGTERM and SIGHUP while gnuplot hangs: this run's files go, the previous
// outputs stay, gnuplot is stopped with the run, and it exits with 128 + the signal; the demo
// stopped in its second scenario says it replaced the first's outputs. Uses the fake gnuplot
// of fake_gnuplot.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

// Stopped while gnuplot hangs, every output staged and gnuplot's script and log in place:
// what the run created goes, the previous outputs stay, and gnuplot is stopped with it.
TEST(Interrupt, RemovesThisRunsFilesKeepsThePreviousOnesAndExits128PlusTheSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool fresh_folder : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (fresh_folder ? ", fresh folder" : ""));
            TemporaryFolder folder;
            write_scenario(folder / "s.json", small_scenario());
            if (!fresh_folder) write_previous_outputs(folder / "out");
            const FakeGnuplot gnuplot(folder, "hang");
            const pid_t pid = start_chainhost(
                {"run", text(folder / "s.json"), "--out", text(folder / "out" / "deeper")},
                folder / "stderr");
            const fs::path started = text(gnuplot.record()) + ".started";
            ASSERT_TRUE(wait_for_file(started)) << read_file(folder / "stderr");
            const pid_t gnuplot_pid = std::stoi(read_file(started));
            EXPECT_GT(folder_listing(folder / "out" / "deeper").size(), 3u) << "staged files";
            kill(pid, signal);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << "chainhost died of its signal";
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
            EXPECT_NE(read_file(folder / "stderr").find("this run's files are removed"),
                      std::string::npos);
            if (fresh_folder) {
                EXPECT_FALSE(fs::exists(folder / "out"));
            } else {
                expect_previous_outputs(folder / "out");  // "deeper" is gone too
            }
            EXPECT_NE(kill(gnuplot_pid, 0), 0) << "gnuplot was left running";
        }
    }
}

// The demo stopped during its second scenario (its gnuplot hanging) has replaced the first's
// outputs, and says so; the second's folder keeps its earlier ones.
TEST(Interrupt, TheDemoStoppedInItsSecondScenarioSaysItReplacedTheFirstsOutputs) {
    TemporaryFolder folder;
    write_previous_outputs(folder / "demo" / "fixedchain");
    write_previous_outputs(folder / "demo" / "cellchain");
    const FakeGnuplot gnuplot(folder, "hang-second");
    const pid_t pid = start_chainhost({"demo", "--out", text(folder / "demo")}, folder / "stderr");
    const fs::path started = text(gnuplot.record()) + ".started";
    ASSERT_TRUE(wait_for_file(started)) << read_file(folder / "stderr");
    const pid_t gnuplot_pid = std::stoi(read_file(started));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_NE(read_file(folder / "stderr")
                  .find("stopped by SIGINT; this run's files are removed, earlier outputs "
                        "untouched except in " +
                        text(folder / "demo" / "fixedchain") +
                        ", which holds this run's new outputs (committed before the signal)\n"),
              std::string::npos)
        << read_file(folder / "stderr");
    EXPECT_EQ(folder_listing(folder / "demo" / "fixedchain"),
              (std::vector<std::string>{"chain.png", "concentrations.csv", "scenario.json",
                                        "totals.csv"}));
    EXPECT_NE(read_file(folder / "demo" / "fixedchain" / "totals.csv"), "previous totals.csv");
    expect_previous_outputs(folder / "demo" / "cellchain");
    EXPECT_NE(kill(gnuplot_pid, 0), 0) << "gnuplot was left running";
}

}  // namespace
