#pragma once

#include <filesystem>
#include <string>

namespace chainhost {

struct PlotOutcome {
    bool drawn = false;
    std::string note;  // why not, in one line, when gnuplot is not there
};

// What to draw and where.
struct PlotRequest {
    std::filesystem::path data;  // a header line, then rows "time,v1,v2,v3,v4"
    std::filesystem::path png;
    std::filesystem::path svg;  // empty: no SVG
    std::string title;
    bool log_values = false;  // the four values on a log axis (what is not positive left out)
    bool log_time = false;    // time on a log axis (time 0 left out)
    bool activity = false;    // the values are activities, not amounts (the axis label)
};

// Draws the four series of `request.data` over time into the PNG (and the SVG) with gnuplot:
// the program named by CHAINHOST_GNUPLOT, or gnuplot (gnuplot.exe) on the PATH (on Windows,
// or in Program Files\gnuplot\bin). The script is fixed text; the file names and the title
// reach gnuplot as arguments (gnuplot -c SCRIPT PNG DATA TITLE SVG VALUE-SCALE TIME-SCALE
// QUANTITY, the last three chainhost's own words), so nothing from outside is ever parsed as a
// command. Species are told apart by colour and dash pattern. Scratch files (the script,
// gnuplot's messages) go in `scratch_directory` and are removed. Without gnuplot the outcome
// says so; a gnuplot that fails or leaves a picture that is not whole is a std::runtime_error.
PlotOutcome draw_chain_plot(const PlotRequest& request,
                            const std::filesystem::path& scratch_directory);

// The gnuplot to run, or empty; `note` says why not when CHAINHOST_GNUPLOT names nothing usable.
std::filesystem::path find_gnuplot(std::string& note);

// Whether a file is a whole PNG: the signature, then chunks that end exactly with IEND.
bool is_whole_png(const std::filesystem::path& path);

// Whether a file is a whole SVG document: it starts as XML or SVG and ends with </svg>.
bool is_whole_svg(const std::filesystem::path& path);

}  // namespace chainhost
