// rxnscheck: tells a modeller whether an RXNS plug-in keeps the contract. Every check runs in
// a child process of its own with a time limit, so a crash or a hang is that check's failure
// and the others still run.
//
// One run: read the command line, see what it asks for (the checks, or one of the other
// modes), select the checks, run them (a line as each ends), report.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>

#include "command_line/program_arguments.hpp"
#include "command_line/program_command_line.hpp"
#include "decaychain/terminal_text.hpp"
#include "rxnscheck/check_processes.hpp"
#include "rxnscheck/check_run.hpp"
#include "rxnscheck/options.hpp"
#include "rxnscheck/replay.hpp"
#include "rxnscheck/report.hpp"
#include "rxnscheck/same_as.hpp"
#include "rxnscheck/utf8_text.hpp"

namespace rxnscheck {
namespace {

// The checks --check names (every one when none is named) that apply to the model, in the
// order they run; or why a name cannot be run.
struct Selection {
    std::vector<const Check*> checks;
    std::string refusal;
};

Selection select_checks(const Options& o, Model model) {
    for (const std::string& name : o.checks) {
        const Check* c = find_check(name);
        if (!c) return {{}, "--check " + name + ": no such check (see --list)"};
        if (!c->applies_to(model))
            return {{}, "--check " + name + " does not apply to --model " + o.model};
    }
    Selection selection;
    for (const Check& c : all_checks()) {
        const bool named = o.checks.empty() ||
                           std::find(o.checks.begin(), o.checks.end(), c.name) != o.checks.end();
        if (named && c.applies_to(model)) selection.checks.push_back(&c);
    }
    return selection;
}

std::uint64_t new_seed() {
    return std::uint64_t(std::random_device{}()) << 32 | std::random_device{}();
}

// The checks on the plug-in: 0 when none failed, 1 when any did, 2 when it cannot be loaded.
int check_plugin(const CLI::App& app, const Options& o) {
    Target target = target_of(o);
    target.seed = o.seed ? *o.seed : new_seed();
    const Selection selection = select_checks(o, target.model);
    if (!selection.refusal.empty()) return command_line::refuse(app, shown(selection.refusal));

    std::cout << "rxnscheck: inputs drawn with --seed " << target.seed << "\n" << std::flush;
    ChecksRun run;
    try {
        run = run_checks(o, target, selection.checks,
                         [&](const Reported& r) { print_outcome(std::cout, r, o.only_failed); });
    } catch (const Unloadable& error) {
        std::cerr << "rxnscheck: " << shown(o.plugin)
                  << ": cannot be loaded: " << shown(error.what()) << "\n";
        return 2;
    }
    print_summary(std::cout, o, run);
    if (!o.json.empty()) write_json_report(o, run, target.seed);
    return tally(run.results).failed ? 1 : 0;
}

// --same-as or --write-rates.
int compare_or_write_rates(const Options& o) {
    const RatesRequest request{o.plugin, o.model, o.constants, o.timeout};
    return o.same_as.empty() ? write_rates(request, o.write_rates) : same_as(request, o.same_as);
}

// The arguments in UTF-8, the program name first.
int run(const std::vector<std::string>& arguments) {
    CLI::App app{"rxnscheck: checks that an RXNS reaction-rate plug-in keeps the contract",
                 "rxnscheck"};
    Options o;
    if (const std::optional<int> ended = read_command_line(app, arguments, o)) return *ended;
    const Mode mode = mode_of(o);
    if (const std::string wrong = misuse(o, mode); !wrong.empty())
        return command_line::refuse(app, shown(wrong));
    switch (mode) {
        case Mode::list:
            list_checks(std::cout);
            return 0;
        case Mode::replay:
            return replay_call(path_from_utf8(o.plugin), path_from_utf8(o.replay), std::cout);
        case Mode::check_child: {
            Target target = target_of(o);
            target.seed = o.seed.value_or(0);
            return run_check_child(o, target);
        }
        case Mode::rates_child:
            return compute_rates_into(target_of(o), o.rates_to, o.rates_calls);
        case Mode::rates:
            return compare_or_write_rates(o);
        case Mode::checks:
            break;
    }
    return check_plugin(app, o);
}

}  // namespace
}  // namespace rxnscheck

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    try {
        return rxnscheck::run(command_line::program_arguments(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "rxnscheck: " << decaychain::printable(error.what()) << "\n";
        return 2;
    }
}
