// rxnscheck: tells a modeller whether an RXNS plug-in keeps the contract. Every check runs in
// a child process of its own with a time limit, so a crash or a hang is that check's failure
// and the others still run.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "fixedchain/builtin_constants.hpp"
#include "platform/child_process.hpp"
#include "platform/program_path.hpp"
#include "decaychain/build_info.hpp"
#include "decaychain/console_output.hpp"
#include "decaychain/terminal_text.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/check.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/json_report_target.hpp"
#include "rxnscheck/plugin_output.hpp"
#include "rxnscheck/replay.hpp"
#include "rxnscheck/same_as.hpp"
#include "rxnscheck/utf8_text.hpp"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace rxnscheck {
namespace {

const char* status_word(Status s) {
    switch (s) {
        case Status::pass:
            return "PASS";
        case Status::fail:
            return "FAIL";
        case Status::warn:
            return "WARN";
        case Status::skip:
            return "SKIP";
    }
    return "FAIL";
}

// What rxnscheck prints to the terminal: a check's detail holds outside text (the plug-in's
// path, symbol, library and section names read from its file, the loader's messages) and is
// shown printable line by line, so that the lines rxnscheck itself breaks stay lines. The
// JSON report keeps the text as it is.
std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t eol = text.find('\n', start);
        const std::size_t length = eol == std::string_view::npos ? eol : eol - start;
        out += decaychain::printable(text.substr(start, length));
        if (eol == std::string_view::npos) return out;
        out += '\n';
        start = eol + 1;
    }
}

// CLI11's PositiveNumber lets "nan" and numbers of seconds too large for the wait through,
// and each check then ends at once as "the plug-in hangs"; a limit is a number the wait can
// keep (at most about eleven days).
constexpr double kLongestTimeout = 1e6;
const CLI::Validator kTimeout(
    [](std::string& text) -> std::string {
        double value = 0;
        const bool parsed = CLI::detail::lexical_cast(text, value);
        if (!parsed || !(value > 0) || !(value <= kLongestTimeout)) {
            return "must be a number of seconds, more than 0 and at most 1000000, not " + text;
        }
        return "";
    },
    "SECONDS");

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

// Inputs earlier checks hung on, passed to every later check's process.
std::vector<std::string> g_hung_inputs;

// Runs one check here and now; a plug-in that cannot be loaded surfaces as Unloadable.
// Whatever the check found, a call that changed the floating-point control words fails it
// (naming the first such call), and inputs it left out because an earlier check hung on
// them are said.
Outcome run_here(const Check& check, const Target& target) {
    Outcome outcome = [&] {
        try {
            return check.run(target);
        } catch (const Unloadable&) {
            throw;
        } catch (const std::exception& error) {
            return fail(std::string("the check could not run: ") + error.what());
        }
    }();
    const auto add = [&](const std::string& note) {
        if (!note.empty()) outcome.detail += (outcome.detail.empty() ? "" : "\n  ") + note;
    };
    if (const std::string changed = take_fp_change(); !changed.empty()) {
        if (outcome.status != Status::fail) outcome = fail("");
        add("the floating-point control words changed: " + changed);
    }
    add(take_skipped_note());
    return outcome;
}

// The child side: the result goes to the file, first line the status word.
int run_child(const Options& o, const Target& target) {
    install_crash_reporter(o.result_file);
#ifndef _WIN32
    // A crash is reported by the line above; a core file would land in the working folder,
    // which the files check reads as the plug-in's.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#endif
#ifdef _WIN32
    // The child runs in an empty folder of its own; a plug-in's dependencies are still looked
    // up in the folder rxnscheck was started in, as they would be without it.
    if (!o.host_folder.empty()) SetDllDirectoryW(path_from_utf8(o.host_folder).wstring().c_str());
#endif
    const Check* check = find_check(o.run_check);
    if (!check) return 2;
    if (!o.breadcrumbs.empty()) open_breadcrumbs(path_from_utf8(o.breadcrumbs));
    for (const std::string& word : o.skip_inputs) {
        if (const std::optional<WatchedCall> hung = decode(word)) skip_inputs_like(*hung);
    }
    std::string text;
    try {
        const Outcome outcome = run_here(*check, target);
        text = std::string("RESULT ") + status_word(outcome.status) + "\n" + outcome.detail;
    } catch (const Unloadable& error) {
        text = std::string("RESULT UNLOADABLE\n") + error.what();
    }
    std::ofstream out(path_from_utf8(o.result_file), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : 3;
}

// The child runs elsewhere: the plug-in is named by its absolute path.
std::vector<std::string> child_arguments(const Options& o, const Check& check,
                                         const std::string& file, const Target& target,
                                         const std::filesystem::path& replay,
                                         const std::string& breadcrumbs) {
    std::vector<std::string> args{utf8_of(std::filesystem::absolute(target.plugin)),
                                  "--model",
                                  o.model,
                                  "--seed",
                                  std::to_string(target.seed),
                                  "--host-folder",
                                  utf8_of(std::filesystem::current_path())};
    if (!replay.empty()) args.insert(args.end(), {"--replay-out", utf8_of(replay)});
    if (!o.constants.empty()) {
        args.push_back("--constants");
        for (double c : o.constants) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", c);
            args.push_back(text);
        }
    }
    args.insert(args.end(),
                {"--run-check", check.name, "--result-file", file, "--breadcrumbs", breadcrumbs});
    for (const std::string& hung : g_hung_inputs) args.insert(args.end(), {"--skip-input", hung});
    return args;
}

std::string read_and_remove(const std::filesystem::path& file) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text;
}

// What the child found or what killed it, from its result file and how it ended.
Outcome judged(const Options& o, const platform::ChildEnd& end, const std::string& text) {
    if (end.timed_out) {
        return fail("no result within " + CLI::detail::to_string(o.timeout) +
                    " s: the plug-in hangs (the check was killed)");
    }
    if (text.rfind("RESULT ", 0) == 0 && end.exited && end.code == 0) {
        const std::size_t eol = text.find('\n');
        const std::string word = text.substr(7, eol - 7);
        const std::string detail = eol == std::string::npos ? "" : text.substr(eol + 1);
        if (word == "UNLOADABLE") throw Unloadable(detail);
        const Status status = word == "PASS"   ? Status::pass
                              : word == "WARN" ? Status::warn
                              : word == "SKIP" ? Status::skip
                                               : Status::fail;
        return {status, detail};
    }
    std::string what = end.exited
                           ? "the check's process exited with status " + std::to_string(end.code)
                           : "the check's process was killed by " + end.killed_by;
    const std::size_t crash = text.find("crash: ");
    if (crash != std::string::npos) {
        std::string line = text.substr(crash + 7);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        what = "crashed: " + line;
    }
    return fail(what);
}

// What a check's process left in its working folder, "name (N bytes)" each, and the folder
// removed (links are removed, never followed).
std::string left_in(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = utf8_of(it->path().lexically_relative(folder).generic_u8string());
        std::error_code ignored;
        if (it->is_symlink(ignored))
            entries.push_back(name + " (a link)");
        else if (it->is_directory(ignored))
            entries.push_back(name + "/");
        else
            entries.push_back(name + " (" + std::to_string(it->file_size(ignored)) + " bytes)");
    }
    std::sort(entries.begin(), entries.end());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::string text;
    for (std::size_t n = 0; n < entries.size() && n < 5; ++n) text += (n ? ", " : "") + entries[n];
    if (entries.size() > 5) text += " and " + std::to_string(entries.size() - 5) + " more";
    return text;
}

// Runs one check in a child process, in an empty working folder of its own, and reads what it
// found or what killed it. The child's stdout and stderr are files of its own: what the
// plug-in prints never reaches the report, and is the finding of the check that judges output
// (and a note to any other that fails); what it leaves in the folder, likewise for files.
Outcome run_in_child(const Options& o, const Check& check, const Target& target,
                     const std::filesystem::path& replay = {}) {
    static int serial = 0;
    const std::string stem =
        "rxnscheck-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / (stem + ".txt");
    const std::filesystem::path working = folder / (stem + ".folder");
    const std::filesystem::path breadcrumbs = folder / (stem + ".calls");
    // New files only: a name planted in the temporary folder (a link elsewhere) is refused.
    const platform::ChildStreams streams{folder / (stem + ".stdout"), folder / (stem + ".stderr"),
                                         true};
    for (const auto* f : {&file, &breadcrumbs, &streams.out, &streams.err})
        std::filesystem::remove(*f);
    std::filesystem::remove_all(working);
    // Made here and now, or the check does not run: never a folder someone else put there.
    if (!std::filesystem::create_directory(working)) {
        throw std::runtime_error("cannot make an empty working folder " + utf8_of(working));
    }
    create_breadcrumbs(breadcrumbs);
    const auto limit = std::chrono::milliseconds(static_cast<long long>(o.timeout * 1000));
    const platform::ChildEnd end = [&] {
        try {
            platform::ChildRequest child;
            child.program = platform::program_to_start_again();
            child.arguments =
                child_arguments(o, check, utf8_of(file), target, replay, utf8_of(breadcrumbs));
            child.working_folder = working;
            child.output = streams;
            child.time_limit = limit;
            child.name = "a child process";
            return platform::run_child(child);
        } catch (...) {
            std::error_code ignored;
            for (const auto* f : {&streams.out, &streams.err, &breadcrumbs})
                std::filesystem::remove(*f, ignored);
            std::filesystem::remove_all(working, ignored);
            throw;
        }
    }();
    const std::optional<WatchedCall> hung =
        end.timed_out ? call_in_progress(breadcrumbs) : std::nullopt;
    {
        std::error_code ignored;
        std::filesystem::remove(breadcrumbs, ignored);
    }
    const std::string text = read_and_remove(file);
    const PluginOutput printed{read_and_remove(streams.out), read_and_remove(streams.err)};
    const std::string files = left_in(working);

    Outcome outcome = judged(o, end, text);
    if (hung) {
        outcome.detail = "no result within " + CLI::detail::to_string(o.timeout) +
                         " s: the plug-in hangs in the call with " + describe(*hung) +
                         " (the check was killed; later checks leave out inputs like it)";
        g_hung_inputs.push_back(encode(*hung));
    }
    // What other checks' processes left (a file written only after many calls, say) is the
    // files check's finding too.
    static std::string left_elsewhere;
    if (check.judges_files && outcome.status != Status::fail &&
        !(files.empty() && left_elsewhere.empty())) {
        const std::string own = files.empty() ? "" : files + " in the working folder";
        return fail("the plug-in left " + own +
                    (own.empty() || left_elsewhere.empty() ? "" : "; ") + left_elsewhere +
                    " (a host's working folder holds its model's own files)");
    }
    if (!files.empty() && !check.judges_files) {
        left_elsewhere +=
            (left_elsewhere.empty() ? "" : "; ") + files + " while " + check.name + " ran";
        if (outcome.status == Status::fail)
            outcome.detail += "\n  the check's process also left " + files;
    }
    if (printed.empty()) return outcome;
    if (check.judges_output && outcome.status != Status::fail) {
        return fail("the plug-in wrote " + describe_output(printed) +
                    " (a host's console or log gets them)");
    }
    // Elsewhere it is a clue to a failure (a sanitizer's report, a message before a crash).
    if (outcome.status == Status::fail)
        outcome.detail += "\n  the check's process also wrote " + describe_output(printed);
    return outcome;
}

// "1 check", "13 checks".
std::string counted(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Puts a check's replay file in place as --replay-out if it wrote one and none is there yet,
// else removes it.
void adopt_replay(const std::filesystem::path& written, const std::filesystem::path& target,
                  bool& done) {
    std::error_code error;
    if (!std::filesystem::exists(written, error)) return;
    if (!done) {
        // Whole or absent: copied beside the target and renamed into place.
        std::filesystem::path partial = target;
        partial += ".partial";
        std::filesystem::copy_file(written, partial,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (!error) std::filesystem::rename(partial, target, error);
        if (error) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            std::filesystem::remove(written, ignored);
            throw std::runtime_error("cannot write the replay file " + utf8_of(target) + ": " +
                                     error.message());
        }
        done = true;
    }
    std::filesystem::remove(written, error);
}

struct Reported {
    const Check* check;
    Outcome outcome;
};

void write_json(const std::string& path, const Options& o, const std::vector<Reported>& results,
                int failed, int warnings, std::uint64_t seed) {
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
    // Whole or absent: written beside the target and renamed into place.
    const std::filesystem::path target = path_from_utf8(path);
    std::filesystem::path temporary = target;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write the JSON report " + path);
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write the JSON report " + path + ": " + renamed.message());
    }
}

// The arguments in UTF-8, the program name first.
int run(const std::vector<std::string>& arguments) {
    Options o;
    CLI::App app{"rxnscheck: checks that an RXNS reaction-rate plug-in keeps the contract",
                 "rxnscheck"};
    // A path such as /home/me/plugin.dll is a path, never a Windows-style /option.
    app.allow_windows_style_options(false);
    // An error names the argument it could not take as given: shown printable.
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        // simple() is what() and then CLI11's own text.
        const std::string message = CLI::FailureMessage::simple(failed, error);
        return decaychain::printable(error.what()) + message.substr(std::strlen(error.what()));
    });
    app.set_version_flag("--version", decaychain::version_line("rxnscheck"));
    app.add_option("plugin", o.plugin, "the plug-in file (.so or .dll)");
    app.add_option("--model", o.model,
                   "fixed: constants built in; cell: latches host_constants and "
                   "reads k3, k4 per cell; any: a law of its own")
        ->check(CLI::IsMember({"fixed", "cell", "any"}));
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
    app.add_option("--rates-to", o.rates_to)->group("");
    app.add_option("--rates-calls", o.rates_calls)->group("");
    app.add_option("--run-check", o.run_check)->group("");
    app.add_option("--result-file", o.result_file)->group("");
    app.add_option("--host-folder", o.host_folder)->group("");
    app.add_option("--breadcrumbs", o.breadcrumbs)->group("");
    app.add_option("--skip-input", o.skip_inputs)->group("");
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }

    if (o.list) {
        for (const Check& c : all_checks()) {
            std::string models = std::string(c.fixed ? "fixed " : "") + (c.cell ? "cell " : "") +
                                 (c.any ? "any" : "");
            std::cout << c.name << " [" << models << "]: " << c.catches << "\n";
        }
        return 0;
    }
    const auto usage = [&](const std::string& what) {
        std::cerr << "rxnscheck: " << shown(what) << "\n"
                  << "Run with --help for more information.\n";
        return 2;
    };
    if (o.plugin.empty()) return usage("PLUGIN is required");
    if (!o.replay.empty()) {
        if (!o.model.empty() || !o.constants.empty() || !o.replay_out.empty() ||
            !o.checks.empty()) {
            return usage(
                "--replay takes only the plug-in: the file holds the model, the constants and the "
                "call");
        }
        return replay_call(path_from_utf8(o.plugin), path_from_utf8(o.replay), std::cout);
    }
    if (o.model.empty()) return usage("--model fixed, cell or any is required");
    if (!o.constants.empty() && o.model != "fixed")
        return usage("--constants belongs to --model fixed");

    Target target;
    target.plugin = path_from_utf8(o.plugin);
    target.model = o.model == "fixed" ? Model::fixed : o.model == "cell" ? Model::cell : Model::any;
    target.constants = fixedchain::kBuiltinConstants;
    if (!o.constants.empty()) {
        const auto& c = o.constants;
        target.constants = {c[0], c[1], c[2], c[3], c[4], c[5], c[6]};
    }
    if (!o.replay_out.empty()) target.replay_out = path_from_utf8(o.replay_out);
    if (!o.run_check.empty()) {
        target.seed = o.seed.value_or(0);
        return run_child(o, target);
    }
    if (!o.rates_to.empty()) return compute_rates_into(target, o.rates_to, o.rates_calls);
    if (!o.same_as.empty() || !o.write_rates.empty()) {
        if (!o.same_as.empty() && !o.write_rates.empty())
            return usage("--same-as and --write-rates go one at a time");
        if (!o.checks.empty() || !o.json.empty() || o.in_process || o.only_failed ||
            !o.replay_out.empty()) {
            return usage(
                "--same-as and --write-rates run no checks: drop --check, --json, --in-process, "
                "--only-failed and --replay-out");
        }
        const RatesRequest request{o.plugin, o.model, o.constants, o.timeout};
        return o.same_as.empty() ? write_rates(request, o.write_rates)
                                 : same_as(request, o.same_as);
    }
    // A report that could not be written is found before the checks run, not after.
    if (!o.json.empty()) {
        if (const std::string problem = json_report_problem(path_from_utf8(o.json));
            !problem.empty()) {
            return usage("cannot write the JSON report " + o.json + ": " + problem);
        }
    }
    target.seed =
        o.seed ? *o.seed : (std::uint64_t(std::random_device{}()) << 32 | std::random_device{}());

    std::vector<const Check*> selected;
    for (const std::string& name : o.checks) {
        const Check* c = find_check(name);
        if (!c) return usage("--check " + name + ": no such check (see --list)");
        if (!c->applies_to(target.model))
            return usage("--check " + name + " does not apply to --model " + o.model);
    }
    for (const Check& c : all_checks()) {
        const bool named = o.checks.empty() ||
                           std::find(o.checks.begin(), o.checks.end(), c.name) != o.checks.end();
        if (named && c.applies_to(target.model)) selected.push_back(&c);
    }

    std::vector<Reported> results;
    int failed = 0, warnings = 0;
    std::cout << "rxnscheck: inputs drawn with --seed " << target.seed << "\n" << std::flush;
    // Each check writes its first failing call to a file of its own; the first check's that
    // has one becomes --replay-out.
    bool replay_written = false;
    const std::filesystem::path replay_target = target.replay_out;
    const auto replay_of = [&](const Check& c) -> std::filesystem::path {
        if (replay_target.empty() || replay_written) return {};
        return std::filesystem::temp_directory_path() /
               ("rxnscheck-" + std::to_string(getpid()) + "-" + c.name + ".replay");
    };
    const auto run_one = [&](const Check& c) {
        if (o.in_process) {
            Target here = target;
            here.replay_out = replay_of(c);
            Outcome outcome = run_here(c, here);
            if (!here.replay_out.empty())
                adopt_replay(here.replay_out, replay_target, replay_written);
            return outcome;
        }
        const std::filesystem::path replay = replay_of(c);
        Outcome outcome = run_in_child(o, c, target, replay);
        if (!replay.empty()) adopt_replay(replay, replay_target, replay_written);
        return outcome;
    };
    try {
        // The load check always comes first: a file that cannot be loaded ends the run.
        const Check& load = *find_check("load");
        const Outcome loaded = run_one(load);
        for (const Check* c : selected) {
            Outcome outcome =
                c == &load         ? loaded
                : !o.in_process    ? run_one(*c)
                : c->judges_output ? skip(
                                         "--in-process cannot capture the plug-in's output: "
                                         "it shares this process's stdout and stderr")
                : c->judges_files ? skip(
                                        "--in-process runs in this process's working folder, "
                                        "which is not empty")
                                  : run_one(*c);
            if (outcome.status == Status::fail) ++failed;
            if (outcome.status == Status::warn) ++warnings;
            const bool show =
                !o.only_failed || outcome.status == Status::fail || outcome.status == Status::warn;
            if (show) {
                std::cout << status_word(outcome.status) << " " << c->name
                          << (outcome.detail.empty() ? "" : ": " + shown(outcome.detail)) << "\n"
                          << std::flush;
            }
            results.push_back({c, std::move(outcome)});
        }
    } catch (const Unloadable& error) {
        std::cerr << "rxnscheck: " << shown(o.plugin)
                  << ": cannot be loaded: " << shown(error.what()) << "\n";
        return 2;
    }
    std::cout << "rxnscheck: " << shown(o.plugin) << ": " << counted(results.size(), "check")
              << ", " << failed << " failed, " << counted(std::size_t(warnings), "warning") << "\n";
    if (replay_written) {
        std::cout << "rxnscheck: the first failing call is in " << shown(o.replay_out)
                  << "; rxnscheck " << shown(o.plugin) << " --replay " << shown(o.replay_out)
                  << " makes it again\n";
    } else if (!replay_target.empty()) {
        std::cout << "rxnscheck: no failing call to write to " << shown(o.replay_out) << "\n";
    }
    if (!o.json.empty()) write_json(o.json, o, results, failed, warnings, target.seed);
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace rxnscheck

#ifdef _WIN32
// The arguments as wide characters (built with -municode), in UTF-8 from here on, and a
// console that shows UTF-8 output as such: names in any script reach the plug-in's path.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    decaychain::use_console_text();  // a console gets UTF-16, files and pipes the bytes
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
#else
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
#endif
    try {
        return rxnscheck::run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "rxnscheck: " << decaychain::printable(error.what()) << "\n";
        return 2;
    }
}
