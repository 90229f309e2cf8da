/*
 * Carries a scenario from its plugin to its output files: it loads the plugin, integrates under a
 * progress bar, writes the CSV files and the plot, and words the largest error for the user. The
 * outputs are staged and committed together at the end of write_run_outputs. The plugin must stay
 * loaded while integrate_scenario runs, because the workers call its rate function.
 */
#include "host/run_session.hpp"

#include <cstdio>
#include <system_error>

#include "host/csv_output.hpp"
#include "host/gnuplot_plot.hpp"
#include "host/json_document.hpp"
#include "host/platform/utf8.hpp"
#include "host/progress_bar.hpp"
#include "host/staged_files.hpp"
#include "host/text_format.hpp"

namespace host {
namespace fs = std::filesystem;

loader::PluginLibrary load_fresh_plugin(const Scenario& s) {
    const std::string where = s.origin + ": field \"plugin\": ";
    // Must be tested before the load, since opening a library that is already loaded hands back
    // the same instance with its state.
    if (loader::is_loaded(s.plugin_path)) {
        throw InputError(where + platform::utf8_of(s.plugin_path) +
                         " is already loaded in this process; its constants would not be this "
                         "scenario's");
    }
    try {
        return loader::PluginLibrary(s.plugin_path);
    } catch (const loader::PluginLoadError& error) {
        // Rethrown as an input error so that the message names the scenario and its field.
        throw InputError(where + error.what());
    }
}

RunResult integrate_scenario(const Scenario& s, const loader::PluginLibrary& plugin, int threads,
                             bool compare_with_analytic) {
    ProgressBar bar(s.name);
    RunOptions options;
    options.threads = threads;
    options.compare_with_analytic = compare_with_analytic;
    // Holds `bar` by reference, which is sound because run_chain calls it only from this thread
    // and before returning.
    options.progress = [&bar](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    return run_chain(s, plugin.rxns(), options);
}

WrittenOutputs write_run_outputs(const fs::path& directory, const Scenario& s,
                                 const RunResult& result,
                                 const std::vector<std::pair<std::string, std::string>>& extra) {
    // An empty directory path stands for the current one.
    StagedFiles staged(directory.empty() ? fs::path(".") : directory);
    WrittenOutputs written;
    for (const auto& [name, contents] : extra) {
        staged.stage(name).write(contents);
        // The list gives the names in the output directory, not the staged paths that are written
        // to first.
        written.files.push_back(staged.directory() / platform::path_from_utf8(name));
    }
    write_concentrations_csv(staged.stage("concentrations.csv"), result);
    written.files.push_back(staged.directory() / "concentrations.csv");
    StagedFile& totals = staged.stage("totals.csv");
    write_totals_csv(totals, result);
    totals.close();  // gnuplot reads it
    written.files.push_back(staged.directory() / "totals.csv");

    const std::string title = s.name + ": totals over " + std::to_string(s.cell_count()) +
                              (s.cell_count() == 1 ? " cell" : " cells");
    StagedFile& png = staged.stage("chain.png");
    png.close();  // gnuplot writes it
    const PlotOutcome plot = draw_totals_plot(totals.path(), png.path(), title, staged.directory());
    // A plot that could not be drawn does not fail the run: the CSV files are still committed and
    // the note says why.
    if (plot.drawn) {
        written.files.push_back(staged.directory() / "chain.png");
    } else {
        // An older picture would not match the new numbers.
        staged.discard("chain.png");
        staged.remove_on_commit("chain.png");
        written.plot_note = plot.note;
    }
    // Comes last, so an exception from any step above leaves before the commit.
    staged.commit();
    return written;
}

std::string describe_largest_error(const Scenario& s, const RunResult& result) {
    if (!result.largest_error) return "no values compared";
    const LargestError& e = *result.largest_error;
    char relative[32];
    std::snprintf(relative, sizeof relative, "%.3g", e.relative);
    return std::string("largest relative error ") + relative + ", species " +
           std::to_string(e.species + 1) + " in cell " + cell_text(cell_index_of(e.cell, s.grid)) +
           " at time " + shortest(result.times[e.time_index]) + ":\n  computed " +
           full_precision(e.computed) + ", analytic " + full_precision(e.analytic);
}

}  // namespace host
