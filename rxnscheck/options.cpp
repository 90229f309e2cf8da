/*
 * Turns the command line into an Options value, and that into what a run needs: a Mode, a reason
 * to refuse, or a Target. read_command_line fills the fields through CLI11, mode_of picks one mode
 * from the fields that are set, misuse tests the combinations a single option's validator cannot
 * see, and target_of converts the words to typed values. They belong in that order, since
 * target_of reports no error and leans on what the parser and misuse have refused. Nothing but the
 * Options object carries state between them.
 */
#include "rxnscheck/options.hpp"

#include "command_line/program_command_line.hpp"
#include "fixedchain/builtin_constants.hpp"
#include "rxnscheck/json_report_target.hpp"
#include "rxnscheck/utf8_text.hpp"

namespace rxnscheck {
namespace {

// CLI11's PositiveNumber lets "nan" and numbers of seconds too large for the wait through,
// and each check then ends at once as "the plug-in hangs"; a limit is a number the wait can
// keep (at most about eleven days).
constexpr double kLongestTimeout = 1e6;
// Both comparisons are false for a NaN, so it is refused without a test of its own. 0 is refused
// and 1000000 itself passes.
const CLI::Validator kTimeout = command_line::number_check(
    "a number of seconds, more than 0 and at most 1000000",
    [](double seconds) { return seconds > 0 && seconds <= kLongestTimeout; }, "SECONDS");

// CLI11 keeps a reference to each field, so `o` must outlive the parse. An option that is not
// given leaves its field at the initial value, and mode_of and misuse read an empty string or list
// as "not asked for".
void add_options(CLI::App& app, Options& o) {
    app.add_option("plugin", o.plugin, "the plug-in file (.so or .dll)");
    app.add_option("--model", o.model,
                   "fixed: constants built in; cell: latches host_constants and "
                   "reads k3, k4 per cell; any: a law of its own")
        ->check(CLI::IsMember({"fixed", "cell", "any"}));
    // Exactly seven values, because target_of reads c[0] to c[6] by position without testing the
    // size.
    app.add_option("--constants", o.constants,
                   "fixed: K1 K2 K3 K4 Y2 Y3 Y4 (default: fixedchain's)")
        ->expected(7);
    app.add_flag("--only-failed", o.only_failed, "print only the checks that failed or warned");
    app.add_option("--check", o.checks, "run only this check (repeatable; see --list)");
    app.add_flag("--list", o.list, "list the checks and what each catches");
    app.add_option("--json", o.json, "also write the report as JSON to this file");
    app.add_option("--timeout", o.timeout, "seconds each check may take (default 60)")
        ->check(kTimeout);
    app.add_flag("--in-process", o.in_process,
                 "run every check in this process (for a debugger); the plug-in's own output then "
                 "goes straight to the terminal, and the checks that judge it (quiet, long-run) "
                 "are skipped");
    app.add_option("--seed", o.seed,
                   "draw the sampled inputs with this seed (default: a new one, "
                   "printed, each run)");
    app.add_option("--replay-out", o.replay_out, "write the first failing call to this file");
    app.add_option("--replay", o.replay,
                   "make the call a --replay-out file holds, in this process, "
                   "and print the rates and the rate law's bits");
    app.add_option(
           "--same-as", o.same_as,
           "instead of the checks: compare the plug-in's rates for every generated input, bit "
           "for bit, with those of REFERENCE, another plug-in or a file --write-rates wrote")
        ->option_text("REFERENCE");
    app.add_option(
           "--write-rates", o.write_rates,
           "instead of the checks: write the plug-in's rates for every generated input to FILE, "
           "for --same-as FILE elsewhere (another platform, a later build)")
        ->option_text("FILE");
    // An empty group name keeps an option out of --help: these are for a rxnscheck that starts
    // another one, not for users.
    app.add_option("--rates-to", o.rates_to)->group("");
    app.add_option("--rates-calls", o.rates_calls)->group("");
    app.add_option("--run-check", o.run_check)->group("");
    app.add_option("--result-file", o.result_file)->group("");
    app.add_option("--host-folder", o.host_folder)->group("");
    app.add_option("--breadcrumbs", o.breadcrumbs)->group("");
    app.add_option("--skip-input", o.skip_inputs)->group("");
}

}  // namespace

std::optional<int> read_command_line(CLI::App& app, const std::vector<std::string>& arguments,
                                     Options& options) {
    command_line::set_up(app);
    add_options(app, options);
    return command_line::parse(app, arguments);
}

// The first match wins, so the order is the precedence: --list with --replay only lists, and a
// child's option outranks --same-as and --write-rates. The options passed over are not reported
// here; misuse refuses some of the combinations.
Mode mode_of(const Options& o) {
    if (o.list) return Mode::list;
    if (!o.replay.empty()) return Mode::replay;
    if (!o.run_check.empty()) return Mode::check_child;
    if (!o.rates_to.empty()) return Mode::rates_child;
    if (!o.same_as.empty() || !o.write_rates.empty()) return Mode::rates;
    return Mode::checks;
}

// Tests run from the general to the particular and stop at the first problem. Listing needs no
// plug-in, so it leaves before PLUGIN is asked for.
std::string misuse(const Options& o, Mode mode) {
    if (mode == Mode::list) return "";
    if (o.plugin.empty()) return "PLUGIN is required";
    // Handled before the test of --model, which a replay must not be given: its file supplies one.
    if (mode == Mode::replay) {
        const bool more =
            !o.model.empty() || !o.constants.empty() || !o.replay_out.empty() || !o.checks.empty();
        return more ? "--replay takes only the plug-in: the file holds the model, the constants "
                      "and the call"
                    : "";
    }
    // The child modes come through here too, so a child must be passed the plug-in and the model
    // like any other run.
    if (o.model.empty()) return "--model fixed, cell or any is required";
    if (!o.constants.empty() && o.model != "fixed") return "--constants belongs to --model fixed";
    if (mode == Mode::rates) {
        if (!o.same_as.empty() && !o.write_rates.empty())
            return "--same-as and --write-rates go one at a time";
        if (!o.checks.empty() || !o.json.empty() || o.in_process || o.only_failed ||
            !o.replay_out.empty()) {
            return "--same-as and --write-rates run no checks: drop --check, --json, "
                   "--in-process, --only-failed and --replay-out";
        }
    }
    // Only the run that writes the report tries its path; a child given --json would skip this
    // test.
    if (mode == Mode::checks && !o.json.empty()) {
        if (const std::string problem = json_report_problem(path_from_utf8(o.json));
            !problem.empty()) {
            return "cannot write the JSON report " + o.json + ": " + problem;
        }
    }
    return "";
}

// Call it once misuse has returned nothing: any model word but "fixed" and "cell", the empty one
// included, becomes Model::any here. Without --replay-out the path is not set, and
// record_failing_call writes nothing for an empty path.
Target target_of(const Options& o) {
    Target target;
    target.plugin = path_from_utf8(o.plugin);
    target.model = o.model == "fixed" ? Model::fixed : o.model == "cell" ? Model::cell : Model::any;
    target.constants = fixedchain::kBuiltinConstants;
    if (!o.constants.empty()) {
        const auto& c = o.constants;
        target.constants = {c[0], c[1], c[2], c[3], c[4], c[5], c[6]};
    }
    if (!o.replay_out.empty()) target.replay_out = path_from_utf8(o.replay_out);
    return target;
}

}  // namespace rxnscheck
