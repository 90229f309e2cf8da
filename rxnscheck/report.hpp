#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "rxnscheck/check_run.hpp"
#include "rxnscheck/options.hpp"

// What rxnscheck tells the user: a line a check as each ends, the summary, the JSON report.
namespace rxnscheck {

// What rxnscheck prints to the terminal: a check's detail holds outside text (the plug-in's
// path, symbol, library and section names read from its file, the loader's messages) and is
// shown printable line by line, so that the lines rxnscheck itself breaks stay lines. The
// JSON report keeps the text as it is.
std::string shown(std::string_view text);

// --list: each check, the models it applies to and what it catches.
void list_checks(std::ostream& out);

// "PASS name: detail" (only failures and warnings with --only-failed).
void print_outcome(std::ostream& out, const Reported& reported, bool only_failed);

// How many checks failed and how many warned.
struct Tally {
    int failed = 0, warnings = 0;
};
Tally tally(const std::vector<Reported>& results);

// The summary line, and where the first failing call went (or that there was none).
void print_summary(std::ostream& out, const Options& options, const ChecksRun& run);

// --json: the report, whole or not at all.
void write_json_report(const Options& options, const ChecksRun& run, std::uint64_t seed);

}  // namespace rxnscheck
