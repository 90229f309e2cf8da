#pragma once

#include <filesystem>
#include <string>

namespace host {

struct PlotOutcome {
    bool drawn = false;
    std::string note;  // why not, in one line, when it was not drawn
};

// Draws the four totals of a totals.csv file over time into a PNG with gnuplot, when gnuplot
// is on the PATH. Scratch files (the script, gnuplot's messages) go in `scratch_directory`
// and are removed.
PlotOutcome draw_totals_plot(const std::filesystem::path& totals_csv,
                             const std::filesystem::path& png, const std::string& title,
                             const std::filesystem::path& scratch_directory);

// The gnuplot executable on the PATH, or empty.
std::filesystem::path find_gnuplot();

}  // namespace host
