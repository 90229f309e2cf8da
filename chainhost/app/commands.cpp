/*
 * Carries out the run, verify and demo commands: each reads its scenarios, loads the plug-in, has
 * the cells computed and describes the result on the caller's report stream. Run and demo also
 * write output files, while verify only judges the errors. Settings and paths are checked before
 * the computation starts. Notes about a plug-in that is not linear, or about the plot, go to
 * std::cerr and so stay out of the report. An error above the tolerance, or no error figure at
 * all, makes verify and demo return kVerifyFailed.
 */
#include "chainhost/app/commands.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "chainhost/app/demo_scenarios.hpp"
#include "chainhost/app/exit_status.hpp"
#include "chainhost/app/json_document.hpp"
#include "platform/utf8.hpp"
#include "chainhost/app/plot_options.hpp"
#include "chainhost/app/plugin_registry.hpp"
#include "chainhost/app/scenario_json.hpp"
#include "chainhost/app/session.hpp"
#include "chainhost/app/staged_files.hpp"
#include "decaychain/terminal_text.hpp"
#include "chainhost/app/verify_judgement.hpp"
#include "chainhost/engine/linear_probe.hpp"
#include "chainhost/engine/text_format.hpp"

using decaychain::printable;

namespace chainhost {
namespace fs = std::filesystem;

namespace {

// The number of output times is passed in because callers take it from the computed result, not
// from the scenario. A 2 x 3 x 4 grid reads "2 x 3 x 4 = 24 cells".
std::string scenario_summary(const Scenario& s, const fs::path& plugin_file, std::size_t times) {
    return printable(::platform::utf8_of(plugin_file.filename())) + ", " +
           std::to_string(s.grid.n1) + " x " + std::to_string(s.grid.n2) + " x " +
           std::to_string(s.grid.n3) + " = " + std::to_string(s.cell_count()) +
           (s.cell_count() == 1 ? " cell, " : " cells, ") + std::to_string(times) +
           " output times to " + shortest(s.end_time);
}

void report_written(const fs::path& directory, const WrittenOutputs& written,
                    std::ostream& report) {
    // An empty path means the current directory and is shown as a dot. Joining an empty component
    // below adds the trailing separator that marks the name as a folder.
    fs::path shown = directory.empty() ? fs::path(".") : directory;
    shown.make_preferred();
    report << "wrote " << printable(::platform::utf8_of(shown / "")) << ":";
    for (std::size_t n = 0; n < written.files.size(); ++n) {
        report << (n ? ", " : " ") << printable(::platform::utf8_of(written.files[n].filename()));
    }
    report << "\n";
    if (!written.plot_note.empty()) std::cerr << "note: " << printable(written.plot_note) << "\n";
}

// How the cells were computed, for the summary line: "propagated exactly (9 RXNS calls per
// cell)" or "integrated". A plug-in that failed the probe gets a note on stderr, once.
std::string how_computed(const Scenario& s, const IntegrationResult& result) {
    if (result.not_linear) {
        std::cerr << "note: " << printable(s.plugin) << " is not linear ("
                  << printable(*result.not_linear) << "); its cells were integrated step by step\n";
    }
    if (!result.exact) return "integrated";
    return "propagated exactly (" + std::to_string(kProbeCallsPerCell) + " RXNS calls per cell)";
}

// Totals at six times spread over the run.
void print_totals_table(const IntegrationResult& result, std::ostream& report) {
    char line[160];
    std::snprintf(line, sizeof line, "  %10s %14s %14s %14s %14s\n", "time", "m1", "m2", "m3",
                  "m4");
    report << line;
    // Needs at least one output time, since size() - 1 would wrap around on an empty list.
    const std::size_t last = result.times.size() - 1;
    // No row has this index, so the first row is not mistaken for a repeat.
    std::size_t previous = std::size_t(-1);
    for (int part = 0; part <= 5; ++part) {
        // Adding 2 before dividing by 5 rounds to the nearest index. With last = 10 the rows are
        // 0, 2, 4, 6, 8 and 10; with last = 2 they come out as 0, 0, 1, 1, 2, 2, and the repeats
        // are skipped. The first and last times are always shown.
        const std::size_t m = (last * std::size_t(part) + 2) / 5;
        if (m == previous) continue;
        previous = m;
        const PerSpecies& t = result.totals[m];
        std::snprintf(line, sizeof line, "  %10s %14.6g %14.6g %14.6g %14.6g\n",
                      shortest(result.times[m]).c_str(), t[0], t[1], t[2], t[3]);
        report << line;
    }
}

platform::FolderLock::IfHeld if_held(bool wait_for_folder) {
    return wait_for_folder ? platform::FolderLock::IfHeld::wait
                           : platform::FolderLock::IfHeld::fail;
}

}  // namespace

int run_command(const fs::path& scenario_path, const fs::path& out, int threads, bool svg,
                bool wait_for_folder, std::ostream& report) {
    Scenario s = read_scenario_file(scenario_path);
    // The switch can only turn SVG on: a scenario that asks for it keeps it when the switch is
    // absent.
    s.plot.svg = s.plot.svg || svg;
    const fs::path plugin_file = plugin_path(s);
    check_plot_options(s, plugin_file);
    check_output_directory(out, kRunOutputs);
    // A plug-in may latch its constants on the first call after load, as cellchain does, so a
    // library still loaded from earlier work would go on using the old ones.
    const loader::PluginLibrary plugin = load_fresh_plugin(s, plugin_file);
    // Has to come before run_and_write_outputs, while the scenario and the plug-in are still
    // untouched by any output.
    check_outputs_spare_inputs(out, kRunOutputs,
                               {{"the scenario", scenario_path}, {"the plug-in", plugin.path()}});

    const RunOutcome outcome =
        run_and_write_outputs(out, s, plugin, threads, false, if_held(wait_for_folder));
    report << "run " << printable(::platform::utf8_of(scenario_path)) << ": "
           << scenario_summary(s, plugin.path(), outcome.result.times.size()) << ", "
           << how_computed(s, outcome.result) << " in " << duration_text(outcome.seconds) << "\n";
    report_written(out, outcome.written, report);
    return kSuccess;
}

int verify_command(const fs::path& scenario_path, double tolerance, int threads,
                   std::optional<Method> method, std::ostream& report) {
    Scenario s = read_scenario_file(scenario_path);
    // Overridden before integrates is worked out, so a method given by the caller also decides
    // whether the exact comparison is asked for.
    if (method) s.method = *method;
    // An integration is judged against the exact propagation of the operator the plug-in
    // implements as well as against the chain its constants describe.
    const bool integrates = s.method == Method::explicit_rk || s.method == Method::stiff;
    // A plug-in with constants of its own (fixedchain) ignores host_constants and cell_values,
    // so they cannot stand in for its constants: comparing with them would report a failure
    // the plug-in did not make.
    const fs::path plugin_file = plugin_path(s);
    // Looked up by file name without folder or extension. A null result means the plug-in is not
    // registered, and the test for built-in constants is then passed over.
    const RegisteredPlugin* registered =
        find_registered_plugin(::platform::utf8_of(plugin_file.stem()));
    if (!s.chain_constants && registered && registered->constants_built_in) {
        throw InputError(s.origin + ": field \"chain_constants\" is needed to verify " + s.plugin +
                         ", whose constants are built in");
    }
    check_scenario_can_judge(s, tolerance);
    const loader::PluginLibrary plugin = load_fresh_plugin(s, plugin_file);
    const IntegrationResult result =
        integrate_with_progress(s, plugin, threads, true, nullptr, integrates);
    report << "verify " << printable(::platform::utf8_of(scenario_path)) << ": "
           << scenario_summary(s, plugin_file, result.times.size()) << ", "
           << how_computed(s, result) << "\n";
    report << describe_largest_error(s, result) << "\n";
    // A missing error figure fails, and so does a NaN, because comparing it with the tolerance
    // gives false. An error equal to the tolerance passes.
    bool passed = result.largest_error && result.largest_error->relative <= tolerance;
    if (integrates) {
        if (result.largest_error_vs_exact) {
            report << "against the exact propagation of the operator read through RXNS, "
                   << describe_error(s, result, result.largest_error_vs_exact, "exact") << "\n";
            // Both comparisons must be within tolerance; this one can turn a pass into a failure
            // but never the reverse. Where there is no exact comparison, the verdict above stands.
            passed = passed && result.largest_error_vs_exact->relative <= tolerance;
        } else if (result.not_linear) {
            report << "not compared with an exact propagation: the plug-in is not linear\n";
        }
    }
    report << (passed ? "passed" : "FAILED") << ": tolerance " << shortest(tolerance) << "\n";
    return passed ? kSuccess : kVerifyFailed;
}

int demo_command(const fs::path& out, double tolerance, int threads, bool svg, bool wait_for_folder,
                 std::ostream& report) {
    // Carries what the first loop has checked over to the second, so that nothing is parsed twice.
    // It owns its scenario and text, which are moved in.
    struct Prepared {
        DemoScenario demo;
        Scenario scenario;
        fs::path directory;
        fs::path plugin_file;
    };
    // Everything is checked before the first scenario runs, plug-ins included.
    std::vector<Prepared> prepared;
    for (DemoScenario& demo : demo_scenarios()) {
        const nlohmann::json document = parse_json_document(demo.json, demo.name);
        Scenario s = scenario_from_json(document, demo.name, fs::current_path());
        s.plot.svg = s.plot.svg || svg;
        fs::path plugin_file = plugin_path(s);
        check_plot_options(s, plugin_file);
        const fs::path directory = out / demo.name;
        // A copy of the usual output names, extended because demo also writes the scenario's own
        // JSON text into the folder; the checks below must cover that file too.
        std::vector<std::string> outputs = kRunOutputs;
        outputs.push_back("scenario.json");
        check_output_directory(directory, outputs);
        load_fresh_plugin(s, plugin_file);  // loads and unloads: the run itself gets a fresh load
        check_outputs_spare_inputs(directory, outputs, {{"the plug-in", plugin_file}});
        // The moves come last: the name, the JSON text and the plug-in path are all used earlier
        // in this pass.
        prepared.push_back({std::move(demo), std::move(s), directory, std::move(plugin_file)});
    }

    bool all_passed = true;
    for (const Prepared& p : prepared) {
        // Loaded anew for each scenario and released at the end of the pass, so constants latched
        // for one demo cannot carry over into the next.
        const loader::PluginLibrary plugin = load_fresh_plugin(p.scenario, p.plugin_file);
        const RunOutcome outcome =
            run_and_write_outputs(p.directory, p.scenario, plugin, threads, true,
                                  if_held(wait_for_folder), {{"scenario.json", p.demo.json}});
        const IntegrationResult& result = outcome.result;
        report << p.demo.description << "\n"
               << scenario_summary(p.scenario, p.plugin_file, result.times.size()) << ", "
               << how_computed(p.scenario, result) << " in " << duration_text(outcome.seconds)
               << "\n";
        print_totals_table(result, report);
        const bool passed = result.largest_error && result.largest_error->relative <= tolerance;
        // A failed scenario does not stop the loop: the remaining ones still run and write their
        // files, and a single failure decides the final status.
        all_passed = all_passed && passed;
        report << describe_largest_error(p.scenario, result) << "\n"
               << "against the analytic solution: " << (passed ? "passed" : "FAILED")
               << " (tolerance " << shortest(tolerance) << ")\n";
        report_written(p.directory, outcome.written, report);
        report << "\n";
    }
    return all_passed ? kSuccess : kVerifyFailed;
}

}  // namespace chainhost
