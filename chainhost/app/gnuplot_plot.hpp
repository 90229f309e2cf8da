#pragma once

#include <filesystem>
#include <string>

namespace chainhost {

struct PlotOutcome {
    bool drawn = false;
    std::string note;  // why not, in one line, when gnuplot is not there
};

// Draws the four totals of a totals.csv file over time into `png` with gnuplot: the program
// named by CHAINHOST_GNUPLOT, or gnuplot (gnuplot.exe) on the PATH. The script is fixed text;
// the file names and the title reach gnuplot as arguments (gnuplot -c SCRIPT PNG CSV TITLE),
// so nothing from outside is ever parsed as a command. Scratch files (the script, gnuplot's
// messages) go in `scratch_directory` and are removed. Without gnuplot the outcome says so;
// a gnuplot that fails or leaves a picture that is not a whole PNG is a std::runtime_error.
PlotOutcome draw_totals_plot(const std::filesystem::path& totals_csv,
                             const std::filesystem::path& png, const std::string& title,
                             const std::filesystem::path& scratch_directory);

// The gnuplot to run, or empty; `note` says why not when CHAINHOST_GNUPLOT names nothing usable.
std::filesystem::path find_gnuplot(std::string& note);

// Whether a file is a whole PNG: the signature, then chunks that end exactly with IEND.
bool is_whole_png(const std::filesystem::path& path);

}  // namespace chainhost
