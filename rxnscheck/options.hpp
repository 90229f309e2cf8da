#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rxnscheck/check.hpp"

// Declared, not included: CLI11's header costs each file that reads it seconds of compiling
// (its validators are built anew in every file), and most of rxnscheck needs only Options.
namespace CLI {
class App;
}  // namespace CLI

// rxnscheck's command line: what it takes, what a run of it does, and what it refuses.
namespace rxnscheck {

// What rxnscheck was asked, as given (UTF-8).
struct Options {
    std::string plugin;
    std::string model;
    std::vector<double> constants;
    bool only_failed = false, list = false, in_process = false;
    std::vector<std::string> checks;
    std::string json;
    double timeout = 60;
    std::optional<std::uint64_t> seed;
    std::string replay_out, replay;
    std::string run_check, result_file, host_folder;  // the hidden child side
    std::string breadcrumbs;                          // the child's file of calls in progress
    std::vector<std::string> skip_inputs;             // inputs an earlier check hung on (encoded)
    std::string same_as, write_rates, rates_to,
        rates_calls;  // the regression comparison (same_as.cpp)
};

// What one run does: list the checks, make the call a replay file holds, run one check or
// compute rates as the child of another rxnscheck, compare or write rates, or run the checks.
enum class Mode { list, replay, check_child, rates_child, rates, checks };

// Gives `app` rxnscheck's options and parses `arguments` (the program's name first) into
// `options`: the exit status when the run ends there (--help, --version, a value refused).
std::optional<int> read_command_line(CLI::App& app, const std::vector<std::string>& arguments,
                                     Options& options);

Mode mode_of(const Options& options);

// The first thing wrong with `options` for a run in `mode`, in words a user can act on, or
// nothing (a JSON report that could not be written is found here, before any check runs).
std::string misuse(const Options& options, Mode mode);

// The plug-in and what it is held to, as the options say; the seed is each mode's to draw.
Target target_of(const Options& options);

}  // namespace rxnscheck
