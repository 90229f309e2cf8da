// One run at a time holds an output folder: another waits for it (or, with --no-wait, fails at
// once) and, after a run that was killed (POSIX), removes its temporaries and says so. Uses the
// fake gnuplot of fake_gnuplot.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "chainhost/app/platform/folder_lock.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

// Polls for what another process does (a guard against a hang, never a measure of speed).
bool eventually(const std::function<bool()>& happened) {
    for (int n = 0; n < 600; ++n) {
        if (happened()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Another run holds the folder (the test, with the lock chainhost takes). With --no-wait, run
// and demo fail at once naming it and touch nothing; without, a run says once that it waits,
// stages nothing until the folder is free, then writes its set.
TEST(OutputFolder, ARunWaitsForTheRunHoldingItOrWithNoWaitFailsAtOnce) {
    using chainhost::platform::FolderLock;
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    write_previous_outputs(folder / "out");
    fs::create_directories(folder / "demo" / "fixedchain");
    const FakeGnuplot gnuplot(folder, "draw");
    std::optional<FolderLock> held(std::in_place, folder / "out", FolderLock::IfHeld::fail);
    const FolderLock demo_held(folder / "demo" / "fixedchain", FolderLock::IfHeld::fail);
    std::vector<std::string> held_outputs = kOutputs;
    held_outputs.insert(held_outputs.begin(), ".chainhost.lock");

    const auto run =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out"), "--no-wait"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err, "chainhost: the output folder " + text(folder / "out") +
                           " is in use by another chainhost run (--no-wait)\n");
    EXPECT_EQ(run.out, "");
    const auto demo = run_chainhost({"demo", "--out", text(folder / "demo"), "--no-wait"});
    EXPECT_EQ(demo.status, 3) << demo.err;
    EXPECT_NE(demo.err.find("the output folder " + text(folder / "demo" / "fixedchain") +
                            " is in use by another chainhost run (--no-wait)"),
              std::string::npos)
        << demo.err;
    EXPECT_EQ(folder_listing(folder / "demo" / "fixedchain"),
              std::vector<std::string>{".chainhost.lock"});
    EXPECT_EQ(folder_listing(folder / "out"), held_outputs);
    for (const std::string& name : kOutputs) {
        EXPECT_EQ(read_file(folder / "out" / name), "previous " + name);
    }

    int status = -1;
    std::thread waiting([&] {
        status = chainhost::platform::run_program(
            program_beside("chainhost"),
            {"run", text(folder / "s.json"), "--out", text(folder / "out")},
            {folder / "waiting.out", folder / "waiting.err"});
    });
    const std::string waits = "chainhost: the output folder " + shown(folder / "out") +
                              " is in use by another chainhost run; waiting for it to finish";
    const bool said = eventually([&] {
        return fs::exists(folder / "waiting.err") &&
               read_file(folder / "waiting.err").find(waits) != std::string::npos;
    });
    EXPECT_TRUE(said);
    EXPECT_EQ(folder_listing(folder / "out"), held_outputs)
        << "it staged before it held the folder";
    held.reset();
    waiting.join();
    std::string err = read_file(folder / "waiting.err");
    std::erase(err, '\r');
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(count_of(err, "waiting"), 1u) << err;
    EXPECT_EQ(folder_listing(folder / "out"), kOutputs);
    EXPECT_NE(read_file(folder / "out" / "totals.csv"), "previous totals.csv");
}

#ifndef _WIN32
// Two runs into one folder: the first holds it, every output staged and its gnuplot hanging;
// the second, with --no-wait, fails at once, and without waits. The first killed (SIGKILL, which
// no program can handle) leaves its temporaries; the second, holding the folder then, removes
// them, says so in one line, and writes its own set.
TEST(OutputFolder, TheRunAfterAKilledOneRemovesItsTemporariesAndSaysSo) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    write_previous_outputs(folder / "out");
    const std::vector<std::string> run{"run", text(folder / "s.json"), "--out",
                                       text(folder / "out")};
    std::optional<FakeGnuplot> hanging(std::in_place, folder, "hang");
    const pid_t first = start_chainhost(run, folder / "first.err");
    const fs::path started = text(hanging->record()) + ".started";
    ASSERT_TRUE(wait_for_file(started)) << read_file(folder / "first.err");
    const pid_t gnuplot_pid = std::stoi(read_file(started));
    hanging.reset();
    const FakeGnuplot drawing(folder, "draw");

    std::vector<std::string> no_wait = run;
    no_wait.push_back("--no-wait");
    const auto refused = run_chainhost(no_wait);
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("is in use by another chainhost run (--no-wait)"), std::string::npos)
        << refused.err;

    const pid_t second = start_chainhost(run, folder / "second.err");
    EXPECT_TRUE(eventually([&] {
        return read_file(folder / "second.err").find("waiting for it to finish") !=
               std::string::npos;
    }));
    const std::vector<std::string> debris = folder_listing(folder / "out");
    const auto temporaries = std::count_if(
        debris.begin(), debris.end(),
        [](const std::string& name) { return name.find(".tmp-") != std::string::npos; });
    EXPECT_EQ(temporaries, 5) << "three outputs, gnuplot's script and its messages";
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    kill(gnuplot_pid, SIGKILL);
    int status = 0;
    waitpid(second, &status, 0);
    const std::string said = read_file(folder / "second.err");
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("\nchainhost: removed 5 temporary files ("), std::string::npos) << said;
    EXPECT_NE(said.find(") that a run which did not finish left in " + text(folder / "out") + "\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(count_of(said, "\n"), 2u) << "one line waiting, one removing:\n" << said;
    EXPECT_EQ(folder_listing(folder / "out"), kOutputs);
}
#endif

}  // namespace
