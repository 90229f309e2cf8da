// chainhost at its boundary with the operating system: names from outside never run anything
// and reach the terminal as text, gnuplot gets exactly its arguments and a failed, missing or
// cut-off picture fails the run, Windows folder names it would not keep are refused, output sets
// are committed all or nothing (and undone by an interrupt that comes into the commit), one run
// at a time holds a folder, no output overwrites an input, temporaries are exclusive and
// unpredictable, non-ASCII names work, and (POSIX) interrupts, killed runs, read-only folders
// and dangling symbolic links. Uses the fake gnuplot of fake_gnuplot.cpp and, where it is
// installed, the real one, and commit_probe.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chainhost/app/gnuplot_plot.hpp"
#include "decaychain/terminal_text.hpp"
#include "chainhost/app/platform/child_process.hpp"
#include "chainhost/app/platform/exclusive_file.hpp"
#include "chainhost/app/platform/folder_lock.hpp"
#include "chainhost/app/staged_files.hpp"
#include "chainhost_process.hpp"
#include "loader/plugin_library.hpp"
#include "test_scenarios.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using chainhost_tests::folder_listing;
using chainhost_tests::patched;
using chainhost_tests::path_of;
using chainhost_tests::read_file;
using chainhost_tests::run_chainhost;
using chainhost_tests::ScopedVariable;
using chainhost_tests::TemporaryFolder;
using chainhost_tests::text;
using chainhost_tests::write_file;
using chainhost_tests::write_scenario;
using nlohmann::json;

#ifdef _WIN32
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

// Two cells, a handful of output times: quick everywhere.
json small_scenario() {
    return chainhost_tests::cellchain_scenario(
        {{"cell_values", {{"k3", {0.002, 0.004}}}}, {"output_interval", 250}});
}

const std::vector<std::string> kOutputs{"chain.png", "concentrations.csv", "totals.csv"};

fs::path fake_gnuplot() { return path_of(FAKE_GNUPLOT_DIR) / ("gnuplot" + std::string(kExe)); }

// chainhost runs the fake, in `mode`, recording into FOLDER/record.json.
class FakeGnuplot {
   public:
    FakeGnuplot(const TemporaryFolder& folder, const std::string& mode)
        : record_(folder / "record.json"),
          program_("CHAINHOST_GNUPLOT", text(fake_gnuplot())),
          mode_("FAKE_GNUPLOT_MODE", mode),
          record_variable_("FAKE_GNUPLOT_RECORD", text(record_)) {}
    json facts() const { return json::parse(read_file(record_)); }
    const fs::path& record() const { return record_; }

   private:
    fs::path record_;
    ScopedVariable program_, mode_, record_variable_;
};

void write_previous_outputs(const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : kOutputs) write_file(folder / name, "previous " + name);
}

void expect_previous_outputs(const fs::path& folder) {
    EXPECT_EQ(folder_listing(folder), kOutputs) << "in " << text(folder);
    for (const std::string& name : kOutputs) {
        if (fs::exists(folder / name)) {
            EXPECT_EQ(read_file(folder / name), "previous " + name);
        }
    }
}

bool is_absolute_text(const std::string& path) { return path_of(path).is_absolute(); }

// --- gnuplot ---------------------------------------------------------------------------

struct PictureCase {
    const char* mode;
    bool svg;  // chain.svg asked for too
    int status;
    const char* message;
};

TEST(Picture, WhatGnuplotLeavesDecidesTheRun) {
    const PictureCase cases[] = {
        {"draw", false, 0, ""},
        {"draw", true, 0, ""},
        {"truncated", false, 3, "left chain.png cut off (no PNG ending with IEND)"},
        {"truncated", true, 3, "left chain.png cut off (no PNG ending with IEND)"},
        {"truncated-svg", true, 3, "left chain.svg cut off (no SVG ending with </svg>)"},
        {"fail", false, 3, "failed to draw chain.png: \"script.gp\" line 13: all points y value undefined!"},
        {"fail", true, 3, "failed to draw chain.png and chain.svg: \"script.gp\" line 13:"},
        {"nothing", false, 3, "exited with status 0 but wrote no picture into chain.png"},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.svg ? " --svg" : ""));
        TemporaryFolder folder;
        write_scenario(folder / "s.json", small_scenario());
        write_previous_outputs(folder / "out");
        const FakeGnuplot gnuplot(folder, c.mode);
        std::vector<std::string> arguments{"run", text(folder / "s.json"), "--out", text(folder / "out")};
        if (c.svg) arguments.push_back("--svg");
        const auto result = run_chainhost(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.status != 0) {
            EXPECT_NE(result.err.find("gnuplot (" + text(fake_gnuplot()) + ")"), std::string::npos)
                << result.err;
        }
        if (c.status == 0) {
            std::vector<std::string> outputs = kOutputs;
            if (c.svg) outputs.insert(outputs.begin() + 1, "chain.svg");
            EXPECT_EQ(folder_listing(folder / "out"), outputs);
            EXPECT_TRUE(chainhost::is_whole_png(folder / "out" / "chain.png"));
            EXPECT_EQ(chainhost::is_whole_svg(folder / "out" / "chain.svg"), c.svg);
            EXPECT_NE(read_file(folder / "out" / "totals.csv"), "previous totals.csv");
        } else {
            expect_previous_outputs(folder / "out");
        }
        EXPECT_EQ(folder_listing(folder.path()),
                  (std::vector<std::string>{"out", "record.json", "s.json"}));
    }
}

TEST(Picture, WholeMeansChunksThatEndExactlyWithIend) {
    TemporaryFolder folder;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const std::string header = std::string("\0\0\0\x0dIHDR", 8) + std::string(13, '\1') + "crc!";
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole", signature + header + iend, true},
        {"no_iend", signature + header, false},
        {"cut_inside_a_chunk", signature + header.substr(0, 15), false},
        {"bytes_after_iend", signature + header + iend + "x", false},
        {"iend_bytes_inside_a_chunk",
         signature + std::string("\0\0\0\x0ctEXt", 8) + iend + "crc!", false},
        {"not_a_png", "GIF89a" + header + iend, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        write_file(folder / c.name, c.bytes);
        EXPECT_EQ(chainhost::is_whole_png(folder / c.name), c.whole) << c.name;
    }
}

// What reaches the program is what was asked, through the platform's way of starting it
// (CreateProcessW's one command line, split again by the program's C runtime, on Windows).
TEST(ChildProcess, ArgumentsReachTheProgramExactly) {
    TemporaryFolder folder;
    const ScopedVariable record("FAKE_GNUPLOT_RECORD", text(folder / "record.json"));
    const std::vector<std::string> arguments{
        "plain", "two words", "", " ", "tab\there", "quote\"inside", "\"", "back\\slash",
        "trailing\\", "trailing\\\\", "\\\"", "a\\\\\"b\\", "\\\\server\\share\\",
        "new\nline", "%PATH%", "^&|<>()!", "'single'", "\xC3\xBCn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE6\x97\xA5"};
    EXPECT_EQ(chainhost::platform::run_program(fake_gnuplot(), arguments), 0);
    EXPECT_EQ(json::parse(read_file(folder / "record.json"))["arguments"], json(arguments));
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

// --- Outside text on the terminal --------------------------------------------------------

// The first byte of `printed` that would drive a terminal rather than show: a control
// character other than the line end, DEL, or a C1 control (U+0080 to U+009F) in UTF-8.
std::size_t first_control(const std::string& printed) {
    for (std::size_t n = 0; n < printed.size(); ++n) {
        const auto byte = static_cast<unsigned char>(printed[n]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return n;
        if (byte == 0xC2 && n + 1 < printed.size() &&
            (static_cast<unsigned char>(printed[n + 1]) & 0xE0) == 0x80) {
            return n;
        }
    }
    return std::string::npos;
}

// Names, folders, plug-in paths, fields and arguments from outside reach stdout and stderr as
// text: an ESC sequence or a newline in them shows as '?' and cannot clear the screen or start
// a line that looks like chainhost's own.
TEST(OutsideText, ReachesTheTerminalAsVisibleText) {
    TemporaryFolder folder;
    const FakeGnuplot gnuplot(folder, "draw");
    const std::string clear = "\x1b[2J\n";  // shown as "?[2J?"
    write_scenario(folder / "s.json", small_scenario());
    const std::string s = text(folder / "s.json");
    struct Case {
        const char* name;
        json patch;  // on s.json's scenario, when not null
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> shown;  // in stdout or stderr
        long err_lines;
    };
    std::vector<Case> cases{
        {"field_name", {{"x" + clear + "y", 1}}, {"run", s}, 2,
         {"field \"x?[2J?y\" is not a field of a scenario"}, 1},
        {"nested_field_name", {{"cell_values", {{"k" + clear, 1}}}}, {"verify", s}, 2,
         {"field \"cell_values.k?[2J?\" is not a field of \"cell_values\""}, 1},
        {"plugin_path", {{"plugin", "no" + clear + "such"}}, {"run", s}, 2, {"no?[2J?such"}, 1},
        {"missing_scenario", nullptr, {"run", text(folder / ("gone" + clear + ".json"))}, 2,
         {"cannot read " + text(folder / "gone?[2J?.json")}, 1},
        // The command line's errors, and the line that points to --help.
        {"argument", nullptr, {"run", s, "extra" + clear}, 2, {"extra?[2J?"}, 2},
        {"tolerance", nullptr, {"verify", s, "--tolerance", "x" + clear}, 2, {"not x?[2J?"}, 2},
    };
#ifndef _WIN32
    // Windows file names hold no control characters; POSIX ones hold any byte but '/' and NUL,
    // a C1 control and bytes that are not UTF-8 among them.
    const std::string hostile = "n" + clear + "\xC2\x9B" "2J\xFF\xE4\xB8";
    const std::string hostile_shown = "n?[2J??2J???";
    write_scenario(folder / (hostile + ".json"), small_scenario());
    cases.push_back({"scenario_and_output_folder", nullptr,
                     {"run", text(folder / (hostile + ".json")), "--out", text(folder / hostile)},
                     0,
                     {"run " + text(folder / (hostile_shown + ".json")) + ": cellchain",
                      "wrote " + text(folder / hostile_shown) + "/: concentrations.csv"},
                     0});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.patch.is_null()) {
            write_scenario(folder / "s.json", patched(small_scenario(), c.patch));
        }
        const auto result = run_chainhost(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& shown_text : c.shown) {
            EXPECT_NE((result.out + result.err).find(shown_text), std::string::npos)
                << shown_text << "\nstdout:\n" << result.out << "stderr:\n" << result.err;
        }
        EXPECT_EQ(first_control(result.out), std::string::npos) << result.out;
        EXPECT_EQ(first_control(result.err), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.err_lines)
            << result.err;
    }
}

// --- Names beyond ASCII -----------------------------------------------------------------

TEST(NonAsciiNames, ScenarioPluginAndOutputFolderWork) {
    TemporaryFolder folder;
    const std::string scenario_name = "szen\xC3\xA1rio-\xE6\x97\xA5\xE6\x9C\xAC";    // szenário-日本
    const std::string plugin_folder = "plug-\xC3\xAFn";                              // plug-ïn
    const std::string plugin_name = "cellchain-\xC3\xA9" + loader::plugin_file_name(""); // cellchain-é
    const std::string out_name = "Ausgabe-\xC3\x9F \xD0\xB4\xD0\xB0";                // Ausgabe-ß да
    fs::create_directories(folder / "donn\xC3\xA9\x65s" / path_of(plugin_folder));
    fs::copy_file(loader::executable_directory() / loader::plugin_file_name("cellchain"),
                  folder / "donn\xC3\xA9\x65s" / path_of(plugin_folder) / path_of(plugin_name));
    const fs::path scenario_file = folder / "donn\xC3\xA9\x65s" / path_of(scenario_name + ".json");
    write_scenario(scenario_file,
                   patched(small_scenario(), {{"plugin", plugin_folder + "/" + plugin_name}}));
    const FakeGnuplot gnuplot(folder, "draw");

    const auto run = run_chainhost({"run", text(scenario_file), "--out", text(folder / out_name)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder_listing(folder / out_name), kOutputs);
    EXPECT_NE(run.out.find("run " + text(scenario_file) + ": " + plugin_name), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wrote " + text(folder / out_name)), std::string::npos) << run.out;
    EXPECT_EQ(gnuplot.facts()["arguments"][4], scenario_name + ": totals over 2 cells");

    const auto verify = run_chainhost({"verify", text(scenario_file)});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // A missing one is named correctly too.
    const auto missing = run_chainhost({"run", text(folder / (scenario_name + "-x.json"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(scenario_name + "-x.json: "), std::string::npos) << missing.err;
}

// --- Commit ------------------------------------------------------------------------------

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
            chainhost::platform::move_replacing(from, to);
        });
        staged.stage("concentrations.csv").write("new concentrations");
        staged.stage("totals.csv").write("new totals");
        staged.stage("scenario.json").write("new scenario");
        staged.remove_on_commit("chain.png");
        if (failing == 0) {
            staged.commit();
            EXPECT_EQ(moves, 6);
            EXPECT_EQ(folder_listing(folder.path()),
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

// --- Interrupts at a commit, and folders held by one run ------------------------------

fs::path program_beside(const std::string& name) {
    return loader::executable_directory() / path_of(name + kExe);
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

// A folder as chainhost's messages show it.
std::string shown(fs::path folder) { return text(folder.make_preferred()); }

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
        const Probe probe = run_commit_probe({"interrupt", text(folder.path()), std::to_string(after)});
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
    EXPECT_NE(probe.err.find("this run's files are removed, earlier outputs untouched except in " +
                             shown(folder / "first") +
                             ", which holds this run's new outputs (committed before the signal)\n"),
              std::string::npos)
        << probe.err;
    EXPECT_EQ(folder_listing(folder / "first"),
              (std::vector<std::string>{"concentrations.csv", "scenario.json", "totals.csv"}));
    EXPECT_EQ(read_file(folder / "first" / "totals.csv"), "new totals");
    expect_previous_outputs(folder / "second");
}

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

    const auto run = run_chainhost(
        {"run", text(folder / "s.json"), "--out", text(folder / "out"), "--no-wait"});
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
    EXPECT_EQ(folder_listing(folder / "demo" / "fixedchain"), std::vector<std::string>{".chainhost.lock"});
    EXPECT_EQ(folder_listing(folder / "out"), held_outputs);
    for (const std::string& name : kOutputs) {
        EXPECT_EQ(read_file(folder / "out" / name), "previous " + name);
    }

    int status = -1;
    std::thread waiting([&] {
        status = chainhost::platform::run_program(
            program_beside("chainhost"), {"run", text(folder / "s.json"), "--out", text(folder / "out")},
            {folder / "waiting.out", folder / "waiting.err"});
    });
    const std::string waits = "chainhost: the output folder " + shown(folder / "out") +
                              " is in use by another chainhost run; waiting for it to finish";
    const bool said = eventually([&] {
        return fs::exists(folder / "waiting.err") &&
               read_file(folder / "waiting.err").find(waits) != std::string::npos;
    });
    EXPECT_TRUE(said);
    EXPECT_EQ(folder_listing(folder / "out"), held_outputs) << "it staged before it held the folder";
    held.reset();
    waiting.join();
    std::string err = read_file(folder / "waiting.err");
    std::erase(err, '\r');
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(count_of(err, "waiting"), 1u) << err;
    EXPECT_EQ(folder_listing(folder / "out"), kOutputs);
    EXPECT_NE(read_file(folder / "out" / "totals.csv"), "previous totals.csv");
}

// An output that is the scenario or the plug-in, by whatever name the folder reaches it, is
// refused before anything is written; so is a scenario that is the folder's lock file.
TEST(OutputFolder, AnOutputThatIsAnInputIsRefused) {
    TemporaryFolder folder;
    fs::create_directories(folder / "y");
    write_scenario(folder / "y" / "totals.csv", small_scenario());
    fs::copy_file(program_beside("chainhost").parent_path() /
                      path_of(loader::plugin_file_name("cellchain")),
                  folder / "y" / "chain.png");
    write_scenario(folder / "y" / "with_plugin.json", patched(small_scenario(), {{"plugin", "chain.png"}}));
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
        EXPECT_NE(result.err.find("which the run would overwrite"), std::string::npos) << result.err;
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

// --- Exclusive temporaries -------------------------------------------------------------

TEST(ExclusiveFiles, NeverOpenAnExistingName) {
    TemporaryFolder folder;
    write_file(folder / "taken", "someone else's");
    EXPECT_THROW(chainhost::platform::ExclusiveFile::create(folder / "taken"), std::runtime_error);
    EXPECT_EQ(read_file(folder / "taken"), "someone else's");
#ifndef _WIN32
    // A symbolic link planted at the name, to a file or to nowhere, is refused too.
    fs::create_symlink(folder / "taken", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    EXPECT_THROW(chainhost::platform::ExclusiveFile::create(folder / "link"), std::runtime_error);
    EXPECT_THROW(chainhost::platform::ExclusiveFile::create(folder / "dangling"), std::runtime_error);
    EXPECT_EQ(read_file(folder / "taken"), "someone else's");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
#endif
}

// Two runs in one folder (even with one process id, in two containers) each get files of
// their own: the name carries 128 random bits, so neither can write into the other's.
TEST(ExclusiveFiles, StagedNamesAreUnpredictable) {
    TemporaryFolder folder;
    chainhost::StagedFiles one(folder.path()), two(folder.path());
    const fs::path a = one.stage("concentrations.csv").path();
    const fs::path b = two.stage("concentrations.csv").path();
    EXPECT_NE(a, b);
    const std::string name = text(a.filename());
    const std::string prefix = ".concentrations.csv.tmp-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 32) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
}

#ifndef _WIN32
// --- Interrupts and symbolic links (POSIX) ---------------------------------------------

pid_t start_chainhost(const std::vector<std::string>& arguments, const fs::path& err) {
    const fs::path program = loader::executable_directory() / "chainhost";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start chainhost");
    return pid;
}

bool wait_for_file(const fs::path& path) {
    for (int n = 0; n < 600; ++n) {
        if (fs::exists(path) && fs::file_size(path) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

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
                        "untouched except in " + text(folder / "demo" / "fixedchain") +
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

// Two runs into one folder: the first holds it, every output staged and its gnuplot hanging;
// the second, with --no-wait, fails at once, and without waits. The first killed (SIGKILL, which
// no program can handle) leaves its temporaries; the second, holding the folder then, removes
// them, says so in one line, and writes its own set.
TEST(OutputFolder, TheRunAfterAKilledOneRemovesItsTemporariesAndSaysSo) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    write_previous_outputs(folder / "out");
    const std::vector<std::string> run{"run", text(folder / "s.json"), "--out", text(folder / "out")};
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
        return read_file(folder / "second.err").find("waiting for it to finish") != std::string::npos;
    }));
    const std::vector<std::string> debris = folder_listing(folder / "out");
    const auto temporaries = std::count_if(debris.begin(), debris.end(), [](const std::string& name) {
        return name.find(".tmp-") != std::string::npos;
    });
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
        EXPECT_NE(probe.err.find(name), std::string::npos) << name << " is not named:\n" << probe.err;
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

TEST(OutputFolder, ADanglingSymbolicLinkIsFoundBeforeTheRun) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", small_scenario());
    fs::create_symlink(folder / "nowhere", folder / "out");
    const auto result = run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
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
