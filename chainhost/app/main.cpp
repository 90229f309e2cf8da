// chainhost: the reference host for the decay-chain plug-ins. Loads a plug-in, integrates a
// scenario over its grid, checks it against the analytic solution, and plots it.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <new>
#include <thread>

#include "chainhost/app/command_line.hpp"
#include "chainhost/app/commands.hpp"
#include "chainhost/app/exit_status.hpp"
#include "chainhost/app/main_entry.hpp"
#include "chainhost/app/out_of_memory.hpp"
#include "chainhost/app/probe_command.hpp"
#include "command_line/program_command_line.hpp"
#include "platform/utf8.hpp"
#include "decaychain/terminal_text.hpp"
#include "chainhost/engine/input_error.hpp"

using decaychain::printable;

namespace {

// The help text promises exit status 2 for bad input of either kind, so the build stops if the
// constants of the two headers drift apart.
static_assert(command_line::kBadCommandLine == chainhost::kBadInput,
              "a command line chainhost cannot take is bad input");

// The standard lets hardware_concurrency() return 0 when the count is unknown; the maximum turns
// that 0 into 1, so the default is at least one worker.
int default_threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// CLI11's PositiveNumber lets "nan" through and its range message prints the largest double in
// full; a tolerance is a finite positive number, and the message says so in those words.
const CLI::Validator kTolerance = command_line::number_check(
    "a finite positive number", [](double value) { return std::isfinite(value) && value > 0; },
    "POSITIVE");

}  // namespace

// Declares the subcommands, parses, then runs the one chosen and returns its exit status. The
// options are bound by reference to locals of this function, so a variable has to be declared
// before the option that fills it and live until the parse is over.
int chainhost::chainhost_main(const std::vector<std::string>& arguments) {
    using namespace chainhost;
    CLI::App app{
        "chainhost: runs a four-species decay chain through a reaction-rate plug-in "
        "(fixedchain, cellchain) over a grid of cells.\n"
        "Exit status: 0 done, 1 verify over its tolerance, 2 bad input (nothing "
        "written), 3 the run failed (no file half-written).",
        "chainhost"};
    command_line::set_up(app);
    // Exactly one subcommand has to be given. The dispatch at the end relies on it: once run,
    // verify and probe are ruled out, what remains is demo.
    app.require_subcommand(1);

    // Paths are read as UTF-8 text and made paths by ::platform::path_from_utf8.
    std::string scenario, out = ".";
    int threads = default_threads();
    // The initial values are the defaults, since CLI11 leaves a variable alone when its option is
    // not given. Several subcommands bind the same variable, which is harmless as only one of them
    // is parsed in a run. The help texts repeat the defaults by hand, so change both together.
    double tolerance = 1e-6;
    bool svg = false;
    auto add_threads = [&](CLI::App* command) {
        command->add_option("--threads", threads, "Worker threads (default: one per processor)")
            ->check(kThreadCount);
    };

    CLI::App* run = app.add_subcommand(
        "run",
        "Integrate a scenario and write concentrations.csv, totals.csv and chain.png "
        "(and chain.svg)");
    run->add_option("SCENARIO", scenario, "Scenario file (JSON)")->required();
    run->add_option("--out", out, "Output folder, created if need be (default: .)");
    run->add_flag("--svg", svg, "Draw chain.svg beside chain.png (as \"plot\": {\"svg\": true})");
    bool no_wait = false;
    const char* const no_wait_help =
        "When another chainhost run is writing into the output folder, fail (exit status 3) "
        "rather than wait for it";
    run->add_flag("--no-wait", no_wait, no_wait_help);
    add_threads(run);

    CLI::App* verify = app.add_subcommand(
        "verify", "Integrate a scenario and compare every value with the analytic solution");
    verify->add_option("SCENARIO", scenario, "Scenario file (JSON)")->required();
    verify
        ->add_option("--tolerance", tolerance,
                     "Largest relative error allowed (default: 1e-6); exit status 1 above it")
        ->check(kTolerance);
    // Stays empty when --method is not given, which is how the dispatch below tells "keep the
    // scenario's method" from a replacement.
    std::string verify_method;
    verify
        ->add_option("--method", verify_method,
                     "Replaces the scenario's method; with explicit or stiff the integration is "
                     "also compared with the exact propagation of the operator read through RXNS")
        ->check(CLI::IsMember({"auto", "exact", "explicit", "stiff"}));
    add_threads(verify);

    CLI::App* probe = app.add_subcommand(
        "probe",
        "Read the plug-in's operator at every cell through RXNS and print each distinct "
        "one, with the chain constants it implies; exit status 1 if it is not linear");
    probe->add_option("SCENARIO", scenario, "Scenario file (JSON)")->required();
    bool probe_json = false;
    probe->add_flag("--json", probe_json, "One JSON document, for scripts");

    CLI::App* demo = app.add_subcommand(
        "demo", "Run the two built-in scenarios, print a table for each and write their outputs");
    // Kept apart from `out` because the default differs: run writes to the current folder, demo to
    // a folder of its own.
    std::string demo_out = "chainhost-demo";
    demo->add_option("--out", demo_out, "Output folder (default: chainhost-demo)");
    demo->add_flag("--svg", svg, "Draw each scenario's chain.svg beside its chain.png");
    demo->add_flag("--no-wait", no_wait, no_wait_help);
    demo->add_option("--tolerance", tolerance,
                     "Largest relative error allowed (default: 1e-6); exit status 1 above it")
        ->check(kTolerance);
    add_threads(demo);

    // Asked ahead of the parse, so a command refused here never reaches CLI11. The list repeats
    // the subcommands added above; a new one has to be named in both places.
    if (const auto unknown = unknown_command(arguments, {"run", "verify", "probe", "demo"})) {
        return command_line::refuse(app, *unknown);
    }
    // A value here is the exit status of a program that ends without running a command; an empty
    // one means the variables above are filled in.
    if (const std::optional<int> ended = command_line::parse(app, arguments)) return *ended;

    // What was being done, for a message when memory runs out anywhere in it.
    const std::string doing = *run      ? "running the scenario " + scenario
                              : *verify ? "verifying the scenario " + scenario
                                        : "running the demo";
    // The handlers go from the particular to the general. OutOfMemory is a std::runtime_error and
    // std::bad_alloc a std::exception, so a std::exception handler placed first would take both
    // and their messages would lose the "out of memory while" wording.
    try {
        using ::platform::path_from_utf8;
        // A subcommand converts to true when it was parsed. The flag is worded as a refusal while
        // the command takes the permission, hence the negation: with --no-wait it receives false.
        if (*run) {
            return run_command(path_from_utf8(scenario), path_from_utf8(out), threads, svg,
                               !no_wait, std::cout);
        }
        if (*verify) {
            // With no --method none of the comparisons match and the optional stays empty.
            // Otherwise exactly one does, because IsMember let through only these four words; a
            // fifth would need a line here as well, or it would pass for no method at all.
            std::optional<Method> method;
            if (verify_method == "auto") method = Method::automatic;
            if (verify_method == "exact") method = Method::exact;
            if (verify_method == "explicit") method = Method::explicit_rk;
            if (verify_method == "stiff") method = Method::stiff;
            return verify_command(path_from_utf8(scenario), tolerance, threads, method, std::cout);
        }
        if (*probe) return probe_command(path_from_utf8(scenario), probe_json, std::cout);
        return demo_command(path_from_utf8(demo_out), tolerance, threads, svg, !no_wait, std::cout);
    } catch (const InputError& error) {
        // Messages quote names, paths and fields from outside.
        std::cerr << "chainhost: " << printable(error.what()) << "\n";
        return kBadInput;
    } catch (const OutOfMemory& error) {
        std::cerr << "chainhost: out of memory while " << printable(error.what()) << "\n";
        // Running out of memory counts as a failed run (3), not as bad input (2), even while a
        // scenario is being read.
        return kRunFailed;
    } catch (const std::bad_alloc&) {
        std::cerr << "chainhost: out of memory while " << printable(doing) << "\n";
        return kRunFailed;
    } catch (const std::exception& error) {
        std::cerr << "chainhost: " << printable(error.what()) << "\n";
        return kRunFailed;
    }
}
