/*
 * Turns check results into what a person or a program reads: a terminal line per check, a closing
 * summary and a JSON document. The terminal functions write to the stream they are given and pass
 * outside text through shown(), while the JSON report goes to a file of its own and keeps details
 * as they came. The summary and the report both count through tally(), so their numbers agree. No
 * state is held between calls; a run's results come in as arguments.
 */
#include "rxnscheck/report.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "decaychain/terminal_text.hpp"
#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

namespace rxnscheck {
namespace {

// "1 check", "13 checks".
std::string counted(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// "fixed cell any", as far as the check applies.
std::string models_of(const Check& c) {
    return std::string(c.applies_to(Model::fixed) ? "fixed " : "") +
           (c.applies_to(Model::cell) ? "cell " : "") + (c.applies_to(Model::any) ? "any" : "");
}

}  // namespace

// Splits at '\n' alone and passes the pieces between through printable(), so "a\nb" stays two
// lines with the same break. A trailing newline survives too, because the empty piece after it
// ends the loop.
std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t eol = text.find('\n', start);
        // For the last piece npos itself is kept as the length, since substr() takes it to mean
        // "up to the end".
        const std::size_t length = eol == std::string_view::npos ? eol : eol - start;
        out += decaychain::printable(text.substr(start, length));
        if (eol == std::string_view::npos) return out;
        out += '\n';
        start = eol + 1;
    }
}

void list_checks(std::ostream& out) {
    for (const Check& c : all_checks()) {
        out << c.name << " [" << models_of(c) << "]: " << c.catches << "\n";
    }
}

void print_outcome(std::ostream& out, const Reported& r, bool only_failed) {
    const Status status = r.outcome.status;
    if (only_failed && status != Status::fail && status != Status::warn) return;
    // The flush puts the line out as soon as it is made, so that it is not left in a buffer should
    // a later check end the process.
    out << status_word(status) << " " << r.check->name
        << (r.outcome.detail.empty() ? "" : ": " + shown(r.outcome.detail)) << "\n"
        << std::flush;
}

Tally tally(const std::vector<Reported>& results) {
    Tally t;
    for (const Reported& r : results) {
        if (r.outcome.status == Status::fail) ++t.failed;
        if (r.outcome.status == Status::warn) ++t.warnings;
    }
    return t;
}

void print_summary(std::ostream& out, const Options& o, const ChecksRun& run) {
    const Tally t = tally(run.results);
    out << "rxnscheck: " << shown(o.plugin) << ": " << counted(run.results.size(), "check") << ", "
        << t.failed << " failed, " << counted(std::size_t(t.warnings), "warning") << "\n";
    if (run.replay_written) {
        out << "rxnscheck: the first failing call is in " << shown(o.replay_out) << "; rxnscheck "
            << shown(o.plugin) << " --replay " << shown(o.replay_out) << " makes it again\n";
    } else if (!o.replay_out.empty()) {
        out << "rxnscheck: no failing call to write to " << shown(o.replay_out) << "\n";
    }
}

void write_json_report(const Options& o, const ChecksRun& run, std::uint64_t seed) {
    const std::string& path = o.json;
    const std::vector<Reported>& results = run.results;
    // The binding goes by position, so it relies on Tally declaring failed before warnings.
    const auto [failed, warnings] = tally(results);
    // The array is made explicitly so that a run without results still gives "checks": [] and not
    // null.
    nlohmann::json report{{"plugin", o.plugin},
                          {"model", o.model},
                          {"seed", seed},
                          {"checks", nlohmann::json::array()}};
    for (const Reported& r : results) {
        report["checks"].push_back({{"name", r.check->name},
                                    {"status", status_word(r.outcome.status)},
                                    {"detail", r.outcome.detail}});
    }
    report["summary"] = {{"checks", results.size()}, {"failed", failed}, {"warnings", warnings}};
    // A file name need not be UTF-8 (Linux names are bytes): what is not is shown as U+FFFD
    // rather than lose the report. Made whole before a file exists.
    const std::string text =
        report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    try {
        write_whole_file(path_from_utf8(path), text);
    } catch (const WholeFileError& error) {
        throw std::runtime_error(error.step() == WholeFileError::Step::write
                                     ? "cannot write the JSON report " + path
                                     : "cannot write the JSON report " + path + ": " +
                                           error.reason());
    }
}

}  // namespace rxnscheck
