// An output set is committed all or nothing: whichever rename fails or is followed by an
// interrupt, the folder ends up with its earlier outputs; a set never committed leaves nothing;
// and (POSIX) a folder made read-only mid-run or a write that fails is named. Uses
// commit_probe.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/exclusive_file.hpp"
#include "chainhost/app/staged_files.hpp"
#include "run_fixtures.hpp"
#include "support/process_running.hpp"
#include "test_scenarios.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

// The folder before: three outputs of an earlier run. The new set: two of them again, a file
// that had no earlier version, and chain.png to go. Whichever of the moves fails, the folder
// ends up exactly as it was.
TEST(Commit, AnyFailedMoveLeavesAllOfThePreviousOutputs) {
    for (int failing = 0; failing <= 6; ++failing) {
        SCOPED_TRACE("failing move " + std::to_string(failing));
        TemporaryFolder folder;
        write_previous_outputs(folder.path());
        int moves = 0;
        chainhost::StagedFiles staged(folder.path(), [&](const fs::path& from, const fs::path& to) {
            if (++moves == failing) throw std::runtime_error("injected failure");
            ::platform::move_replacing(from, to);
        });
        staged.stage("concentrations.csv").write("new concentrations");
        staged.stage("totals.csv").write("new totals");
        staged.stage("scenario.json").write("new scenario");
        staged.remove_on_commit("chain.png");
        if (failing == 0) {
            staged.commit();
            EXPECT_EQ(moves, 6);
            EXPECT_EQ(
                folder_listing(folder.path()),
                (std::vector<std::string>{"concentrations.csv", "scenario.json", "totals.csv"}));
            EXPECT_EQ(read_file(folder / "totals.csv"), "new totals");
            continue;
        }
        try {
            staged.commit();
            ADD_FAILURE() << "the commit did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "injected failure; the previous outputs are back in place");
        }
        expect_previous_outputs(folder.path());
    }
}

TEST(Commit, AnUncommittedSetLeavesNothingAndRemovesTheFoldersItMade) {
    TemporaryFolder folder;
    {
        chainhost::StagedFiles staged(folder / "new" / "deeper");
        staged.stage("totals.csv").write("never committed");
        EXPECT_EQ(folder_listing(folder / "new" / "deeper").size(), 1u);
    }
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{});
}

struct Probe {
    int status;
    std::string out, err;
};

// commit_probe (commit_probe.cpp) with these arguments.
Probe run_commit_probe(const std::vector<std::string>& arguments) {
    const TemporaryFolder capture;
    Probe probe;
    probe.status = chainhost::platform::run_program(program_beside("commit_probe"), arguments,
                                                    {capture / "out", capture / "err"});
    probe.out = read_file(capture / "out");
    probe.err = read_file(capture / "err");
    // The C runtime ends a Windows program's lines with \r\n.
    for (std::string* text : {&probe.out, &probe.err}) std::erase(*text, '\r');
    return probe;
}

#ifdef _WIN32
const int kInterruptStatus = 128 + 2;  // Ctrl-C
#else
const int kInterruptStatus = 128 + SIGINT;
#endif

// Whichever of its six moves an interrupt follows, the commit undoes them all: the folder holds
// exactly its earlier outputs (no temporary, no lock left), and the run says so and exits with
// 128 + the signal.
TEST(InterruptAtTheCommit, UndoesItAndSaysSoAfterAnyMove) {
    for (int after = 1; after <= 6; ++after) {
        SCOPED_TRACE("interrupted after move " + std::to_string(after));
        TemporaryFolder folder;
        write_previous_outputs(folder.path());
        const Probe probe =
            run_commit_probe({"interrupt", text(folder.path()), std::to_string(after)});
        EXPECT_EQ(probe.status, kInterruptStatus) << probe.out << probe.err;
        EXPECT_NE(probe.err.find("during the commit into " + shown(folder.path()) +
                                 ", which is undone: the folder holds its earlier outputs "
                                 "again; this run's files are removed\n"),
                  std::string::npos)
            << probe.err;
        expect_previous_outputs(folder.path());
    }
}

// Stopped after one set is committed and while the next is staged (the demo during its second
// scenario): the message says the first folder holds this run's new outputs, and the second
// keeps its earlier ones.
TEST(InterruptAtTheCommit, AfterACommitSaysTheFolderHoldsTheNewOutputs) {
    TemporaryFolder folder;
    write_previous_outputs(folder / "first");
    write_previous_outputs(folder / "second");
    const Probe probe =
        run_commit_probe({"interrupt-after", text(folder / "first"), text(folder / "second")});
    EXPECT_EQ(probe.status, kInterruptStatus) << probe.out << probe.err;
    EXPECT_NE(
        probe.err.find("this run's files are removed, earlier outputs untouched except in " +
                       shown(folder / "first") +
                       ", which holds this run's new outputs (committed before the signal)\n"),
        std::string::npos)
        << probe.err;
    EXPECT_EQ(folder_listing(folder / "first"),
              (std::vector<std::string>{"concentrations.csv", "scenario.json", "totals.csv"}));
    EXPECT_EQ(read_file(folder / "first" / "totals.csv"), "new totals");
    expect_previous_outputs(folder / "second");
}

// Interrupted while it waits for gnuplot (hanging): gnuplot is stopped and waited for before
// this run's files are removed, and the run exits as for any interrupt.
TEST(InterruptWhileAChildRuns, StopsTheChildThenRemovesThisRunsFiles) {
    TemporaryFolder folder;
    write_previous_outputs(folder / "out");
    const FakeGnuplot gnuplot(folder, "hang");
    const Probe probe =
        run_commit_probe({"interrupt-child", text(folder / "out"), text(fake_gnuplot())});
    EXPECT_EQ(probe.status, kInterruptStatus) << probe.out << probe.err;
    EXPECT_NE(probe.err.find("this run's files are removed, earlier outputs untouched\n"),
              std::string::npos)
        << probe.err;
    expect_previous_outputs(folder / "out");
    const std::string pid = read_file(text(gnuplot.record()) + ".started");
    ASSERT_FALSE(pid.empty()) << "gnuplot never ran";
    EXPECT_FALSE(testsupport::process_running(std::stol(pid))) << "gnuplot was left running";
}

#ifndef _WIN32
// A folder made read-only while a run is in it: the commit fails, the folder keeps what it has,
// and the temporaries that could not be removed are named.
TEST(OutputFolder, MadeReadOnlyMidRunTheTemporariesLeftAreNamed) {
    TemporaryFolder folder;
    fs::permissions(folder.path(), fs::perms::all);  // commit_probe may run as nobody
    const Probe probe = run_commit_probe({"read-only", text(folder.path()), "-"});
    fs::permissions(folder / "out", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(probe.status, 3) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("cannot rename "), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find(strerror(EACCES)), std::string::npos) << probe.out;
    const std::string note = "chainhost: could not remove from " + text(folder / "out") + ": ";
    ASSERT_NE(probe.err.find(note), std::string::npos) << probe.err;
    const std::vector<std::string> left = folder_listing(folder / "out");
    std::size_t named = 0;
    for (const std::string& name : left) {
        if (name.find(".tmp-") == std::string::npos) continue;
        ++named;
        EXPECT_NE(probe.err.find(name), std::string::npos) << name << " is not named:\n"
                                                           << probe.err;
    }
    EXPECT_EQ(named, 3u) << probe.err;
    EXPECT_NE(probe.err.find("(" + std::string(strerror(EACCES)) + ")\n"), std::string::npos)
        << probe.err;
}

// A write that fails (here the file-size limit, as a full disk would) names the output file,
// and the files staged so far go with the set.
TEST(StagedFile, AFailedWriteNamesTheOutputAndLeavesNothing) {
    TemporaryFolder folder;
    struct rlimit was {};
    getrlimit(RLIMIT_FSIZE, &was);
    const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 1 << 16;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        chainhost::StagedFiles staged(folder / "out");
        staged.stage("totals.csv").write("whole");
        staged.stage("concentrations.csv").write(std::string(3 << 20, 'x'));
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(message, "cannot write " + text(folder / "out" / "concentrations.csv") + ": " +
                           strerror(EFBIG));
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{});
}
#endif

}  // namespace
