/*
 * Takes a scenario from its plug-in to finished output files, and words the report on the largest
 * error. run_and_write_outputs is the long path: it checks memory, holds the folder, stages the
 * files, passes the CSV writers to the integration as its observer, has the picture drawn from a
 * closed CSV file, and commits last. integrate_with_progress integrates without writing files.
 * Both go through integrate_checked_with_progress, which relies on its caller having checked
 * memory first. The plug-in functions turn loader errors into InputErrors that name the scenario's
 * origin and the field at fault.
 */
#include "chainhost/app/session.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "chainhost/app/gnuplot_plot.hpp"
#include "chainhost/app/memory_size.hpp"
#include "platform/utf8.hpp"
#include "chainhost/app/plot_series.hpp"
#include "chainhost/app/plugin_search.hpp"
#include "chainhost/app/progress_bar.hpp"
#include "chainhost/app/staged_files.hpp"
#include "chainhost/csv/csv_output.hpp"
#include "chainhost/engine/input_error.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace fs = std::filesystem;

fs::path plugin_path(const Scenario& s) {
    try {
        return resolve_plugin_path(s.plugin, s.directory);
    } catch (const loader::PluginLoadError& error) {
        throw InputError(s.origin + ": field \"plugin\": " + error.what());
    }
}

void check_run_fits_in_memory(const Scenario& s, bool compare_with_exact) {
    const std::uint64_t needed = integration_memory_bytes(s, compare_with_exact);
    const std::uint64_t usable = usable_memory_bytes();
    // A usable size of 0 switches the check off instead of refusing the run, so the message below
    // always has a real figure to show.
    if (usable != 0 && needed > usable) {
        throw InputError(s.origin + ": field \"grid\": " + std::to_string(s.cell_count()) +
                         " cells need more memory than there is: the run needs about " +
                         gigabytes(double(needed)) +
                         " and this machine (or this process's "
                         "limit) has " +
                         gigabytes(double(usable)));
    }
}

loader::PluginLibrary load_fresh_plugin(const Scenario& s) {
    return load_fresh_plugin(s, plugin_path(s));
}

// Asks whether the library is loaded before opening it, because constructing a PluginLibrary would
// itself make it loaded and the test would then say nothing.
loader::PluginLibrary load_fresh_plugin(const Scenario& s, const fs::path& path) {
    const std::string where = s.origin + ": field \"plugin\": ";
    if (loader::is_loaded(path)) {
        // A loaded library without RXNS is no plug-in at all, so it gets that message; "already
        // loaded" would send the user looking for the wrong cause.
        if (!loader::loaded_library_exports(path, "RXNS")) {
            throw InputError(where + "plug-in " + ::platform::utf8_of(path) +
                             ": not a plug-in (no RXNS)");
        }
        throw InputError(where + ::platform::utf8_of(path) +
                         " is already loaded in this process; its constants would not be this "
                         "scenario's");
    }
    try {
        return loader::PluginLibrary(path);
    } catch (const loader::PluginLoadError& error) {
        throw InputError(where + error.what());
    }
}

namespace {

// integrate_with_progress() for a scenario whose memory has been checked.
IntegrationResult integrate_checked_with_progress(const Scenario& s,
                                                  const loader::PluginLibrary& plugin, int threads,
                                                  bool compare_with_analytic,
                                                  OutputTimeObserver* observer,
                                                  bool compare_with_exact) {
    // The progress callback holds this bar by reference. That is sound because integrate_grid is
    // called, and returns, while the bar is still in scope.
    ProgressBar bar(s.name);
    IntegrationOptions options;
    options.threads = threads;
    options.compare_with_analytic = compare_with_analytic;
    options.compare_with_exact = compare_with_exact;
    options.progress = [&bar](double done) { bar.update(done); };
    options.note = [](const std::string& note) {
        std::cerr << "chainhost: note: " << note << "\n";
    };
    return integrate_grid(s, plugin.rxns(), options, observer);
}

}  // namespace

IntegrationResult integrate_with_progress(const Scenario& s, const loader::PluginLibrary& plugin,
                                          int threads, bool compare_with_analytic,
                                          OutputTimeObserver* observer, bool compare_with_exact) {
    // Passes compare_with_exact on, since the memory estimate depends on it; checking with the
    // default could let through a run that needs more.
    check_run_fits_in_memory(s, compare_with_exact);
    return integrate_checked_with_progress(s, plugin, threads, compare_with_analytic, observer,
                                           compare_with_exact);
}

RunOutcome run_and_write_outputs(const fs::path& directory, const Scenario& s,
                                 const loader::PluginLibrary& plugin, int threads,
                                 bool compare_with_analytic, platform::FolderLock::IfHeld if_held,
                                 const std::vector<std::pair<std::string, std::string>>& extra) {
    check_run_fits_in_memory(s);  // before any file is staged
    // Staged before the run, written as it goes; a run that fails leaves nothing, not even a
    // folder it made (StagedFiles).
    RunOutcome outcome;
    // On the heap and owned by the outcome, so the folder stays held after this function returns.
    // When something throws, the outcome is destroyed on the way out and its StagedFiles cleans
    // up.
    outcome.folder = std::make_unique<StagedFiles>(directory.empty() ? fs::path(".") : directory);
    StagedFiles& staged = *outcome.folder;
    // The activities gnuplot draws: a scratch file, never committed.
    const std::string activity_scratch = "chain-activity.csv";
    // The temporaries a run leaves in its folder when it is killed: its outputs', the
    // activities' and gnuplot's script and messages (gnuplot_plot.cpp's scratch files).
    std::vector<std::string> own_stems = kRunOutputs;
    own_stems.insert(own_stems.end(), {activity_scratch, "chain.gp", "chain.log"});
    // Extra files count as this run's own names too, so their leftovers from a killed run are
    // recognised and removed as well.
    for (const auto& file : extra) own_stems.push_back(file.first);
    // Must come before the first stage() call: it deletes temporaries with these stems, and would
    // take this run's own files for a stopped run's.
    staged.hold_folder(if_held, own_stems, std::cerr);
    WrittenOutputs& written = outcome.written;
    for (const auto& [name, contents] : extra) {
        staged.stage(name).write(contents);
        written.files.push_back(staged.directory() / ::platform::path_from_utf8(name));
    }
    StagedFile& concentrations = staged.stage("concentrations.csv");
    StagedFile& totals = staged.stage("totals.csv");
    const bool activity = s.plot.quantity == PlotOptions::Quantity::activity;
    // Null when totals are drawn. From here on the pointer itself tells which data file the
    // picture uses.
    StagedFile* activities = activity ? &staged.stage(activity_scratch) : nullptr;
    PositiveRange drawn_range;
    {
        // The block ends the writers' lives before the picture is drawn. The activity writer is
        // built on the CSV writer and declared after it, so it is destroyed first.
        RunCsvWriter writer(s, concentrations, totals);
        std::optional<ActivityWriter> activity_writer;
        if (activities) activity_writer.emplace(s, writer, *activities);
        // The integration takes a single observer, so when activities are wanted the activity
        // writer, which was given the CSV writer, stands in its place.
        OutputTimeObserver* observer = &writer;
        if (activity_writer) observer = &*activity_writer;
        const auto start = std::chrono::steady_clock::now();
        // The last argument leaves the exact comparison off, which matches the memory check above,
        // made with the same default.
        outcome.result = integrate_checked_with_progress(s, plugin, threads, compare_with_analytic,
                                                         observer, false);
        // The writers finish before their files are closed, because a closed StagedFile has
        // already flushed its buffer.
        writer.finish();
        concentrations.close();
        totals.close();  // gnuplot reads it
        if (activity_writer) {
            activity_writer->finish();
            activities->close();
            drawn_range = activity_writer->range();
        } else {
            // Totals are what gets drawn here, so the range that decides the axis comes from them
            // and not from activities.
            for (const PerSpecies& row : outcome.result.totals) drawn_range.add(row);
        }
        // Taken after the files are closed, so the time covers flushing the CSV files as well as
        // integrating, but not drawing.
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    written.files.push_back(staged.directory() / "concentrations.csv");
    written.files.push_back(staged.directory() / "totals.csv");

    const std::string title = s.name + (activity ? ": activities over " : ": totals over ") +
                              std::to_string(s.cell_count()) +
                              (s.cell_count() == 1 ? " cell" : " cells");
    // Staged only to reserve a hidden name that is cleaned up like the others. It is closed at
    // once so that gnuplot can write to that path.
    StagedFile& png = staged.stage("chain.png");
    png.close();  // gnuplot writes it
    StagedFile* svg = s.plot.svg ? &staged.stage("chain.svg") : nullptr;
    if (svg) svg->close();
    PlotRequest request;
    // These are the temporaries' paths, not the final names: nothing is in place before the
    // commit, and an older totals.csv may still be there.
    request.data = activities ? activities->path() : totals.path();
    request.png = png.path();
    if (svg) request.svg = svg->path();
    request.title = title;
    // The choice needs the range actually drawn, so it can only be made after the run. It may turn
    // down a log scale the scenario asks for, which the note below reports.
    request.log_values = use_log_axis(s.plot.scale, drawn_range);
    request.log_time = s.plot.time_scale == PlotOptions::Scale::log;
    request.activity = activity;
    const PlotOutcome plot = draw_chain_plot(request, staged.directory());
    // Has to go before commit(), which would otherwise move the scratch file into the folder as an
    // output.
    if (activities) staged.discard(activity_scratch);
    if (plot.drawn) {
        written.files.push_back(staged.directory() / "chain.png");
        if (svg) written.files.push_back(staged.directory() / "chain.svg");
        if (s.plot.scale == PlotOptions::Scale::log && !request.log_values) {
            written.plot_note =
                "no value drawn is positive, so the picture's axis is linear, "
                "not the log axis \"plot.scale\" asks for";
        }
    } else {
        // An older picture would not match the new numbers.
        staged.discard("chain.png");
        // discard() drops only this run's empty temporary; this call makes the commit take away a
        // chain.png left by an earlier run.
        staged.remove_on_commit("chain.png");
        if (svg) staged.discard("chain.svg");
        written.plot_note = plot.note;
    }
    // Covers a scenario that no longer asks for an SVG as well as a failed drawing. For example, a
    // rerun with plot.svg turned off removes the chain.svg of the run before.
    if (!svg || !plot.drawn) staged.remove_on_commit("chain.svg");
    // The file list was filled in earlier with final paths, and these hold only once this call
    // returns. If it throws, the outcome is never handed out.
    staged.commit();
    return outcome;
}

std::string describe_largest_error(const Scenario& s, const IntegrationResult& result) {
    return describe_error(s, result, result.largest_error, "analytic");
}

std::string describe_error(const Scenario& s, const IntegrationResult& result,
                           const std::optional<LargestError>& error, const std::string& reference) {
    // The optional is empty when the run made no such comparison, so this test must come before
    // the dereference.
    if (!error) return "no values compared";
    const LargestError& e = *error;
    char relative[32];
    std::snprintf(relative, sizeof relative, "%.3g", e.relative);
    // Species are counted from 0 inside and from 1 in the text, so index 2 reads "species 3". The
    // cell is stored as a flat offset and turned back into grid coordinates for the message.
    return std::string("largest relative error ") + relative + ", species " +
           std::to_string(e.species + 1) + " in cell " +
           cell_text(chain::cell_at_offset(e.cell, s.grid)) + " at time " +
           shortest(result.times[e.time_index]) + ":\n  computed " + full_precision(e.computed) +
           ", " + reference + " " + full_precision(e.analytic);
}

}  // namespace chainhost
