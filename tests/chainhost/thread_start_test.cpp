// A worker thread the system will not start (a process or address-space limit) never hangs
// the run: the pool goes on with the threads that started, or the calling thread alone, the
// result is the same bits, and the user is told.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <system_error>

#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "chainhost/app/scenario_json.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/engine/phase_pool.hpp"
#include "chainhost_process.hpp"
#include "loader/plugin_library.hpp"
#include "test_scenarios.hpp"

namespace {
using chainhost::PhasePool;

// Starts `allowed` threads, then fails as pthread_create does under a limit.
PhasePool::ThreadStarter refusing_after(int allowed) {
    auto started = std::make_shared<int>(0);
    return [started, allowed](std::function<void()> serve) {
        if ((*started)++ >= allowed) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return PhasePool::start_thread(std::move(serve));
    };
}

TEST(PhasePool, AThreadThatCannotStartLeavesAPoolOfTheOthersThatRunsAndStops) {
    for (int allowed : {0, 1, 3}) {
        SCOPED_TRACE("threads started before the refusal: " + std::to_string(allowed));
        PhasePool pool(4, refusing_after(allowed));
        EXPECT_EQ(pool.workers(), allowed);
        EXPECT_EQ(pool.start_failure(),
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
        if (allowed == 0) continue;  // a pool of none is for the caller to do without
        std::mutex mutex;
        std::multiset<int> ran;
        for (int phase = 0; phase < 2; ++phase) {
            pool.run(
                [&](int worker) {
                    std::lock_guard lock(mutex);
                    ran.insert(worker);
                },
                [] {});
        }
        for (int w = 0; w < allowed; ++w) EXPECT_EQ(ran.count(w), 2u) << "worker " << w;
        EXPECT_EQ(ran.size(), std::size_t(2 * allowed));
    }  // each pool is destroyed here: a worker left waiting would hang the test
}

TEST(PhasePool, EveryThreadStartedSaysNothing) {
    PhasePool pool(3);
    EXPECT_EQ(pool.workers(), 3);
    EXPECT_EQ(pool.start_failure(), "");
}

// The run with the threads the system gave is the run with one thread, bit for bit, and says
// once what it is doing.
TEST(GridIntegration, FewerThreadsThanAskedGiveTheSameBitsAndANote) {
    const chainhost::Scenario scenario = chainhost::scenario_from_json(
        chainhost_tests::cellchain_scenario({{"grid", {8, 8, 1}}}), "test", ".");
    const loader::PluginLibrary plugin = chainhost::load_fresh_plugin(scenario);
    chainhost::IntegrationOptions one;
    one.threads = 1;
    const chainhost::IntegrationResult expected =
        chainhost::integrate_grid(scenario, plugin.rxns(), one);
    for (int allowed : {0, 2}) {
        SCOPED_TRACE("threads started: " + std::to_string(allowed));
        chainhost::IntegrationOptions options;
        options.threads = 4;
        options.start_thread = refusing_after(allowed);
        std::vector<std::string> notes;
        options.note = [&](const std::string& note) { notes.push_back(note); };
        const chainhost::IntegrationResult result =
            chainhost::integrate_grid(scenario, plugin.rxns(), options);
        ASSERT_EQ(result.totals.size(), expected.totals.size());
        EXPECT_EQ(std::memcmp(result.totals.data(), expected.totals.data(),
                              expected.totals.size() * sizeof expected.totals[0]),
                  0);
        ASSERT_EQ(notes.size(), 1u);
        const std::string started = allowed == 0 ? "started none" : "started only 2";
        EXPECT_NE(notes[0].find("4 threads were asked for but the system " + started),
                  std::string::npos)
            << notes[0];
        EXPECT_NE(notes[0].find(allowed == 0 ? "running on one thread" : "running on 2 threads"),
                  std::string::npos)
            << notes[0];
    }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The program itself under an address-space limit that holds fewer of its threads' stacks
// than asked for (glibc sizes a thread's stack by RLIMIT_STACK, here 256 MiB, in 768 MiB):
// the threads that did not start once left the run waiting for ever; now it ends with its
// outputs and a note. (Sanitizers reserve more address space than any such limit; gnuplot,
// which would not start its own threads either, is kept off the PATH.)
TEST(ThreadLimit, ARunWhoseThreadsCannotStartFinishesAndSaysSo) {
    const chainhost_tests::TemporaryFolder folder;
    chainhost_tests::write_scenario(folder / "s.json",
                                    chainhost_tests::cellchain_scenario({{"grid", {8, 8, 1}}}));
    const std::filesystem::path program = loader::executable_directory() / "chainhost";
    const int status = chainhost::platform::run_program(
        "/bin/sh",
        {"-c", "ulimit -s 262144 && ulimit -v 786432 && PATH=/nonexistent exec \"$0\" \"$@\"",
         program.string(), "run", (folder / "s.json").string(), "--out", (folder / "out").string(),
         "--threads", "4"},
        {folder / "stdout", folder / "stderr"});
    const std::string err = chainhost_tests::read_file(folder / "stderr");
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("chainhost: note: 4 threads were asked for but the system started "),
              std::string::npos)
        << err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out" / "totals.csv"));
}
#endif

}  // namespace
