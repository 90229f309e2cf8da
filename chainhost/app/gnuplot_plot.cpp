/*
 * Draws a four-series chart by running gnuplot on a fixed script, then checks what it left on
 * disk. The program is looked for first, so without one the caller gets a note and no scratch file
 * is made. Otherwise the script and an empty message log become scratch files, the names, title
 * and scales go to gnuplot as positional arguments, and its exit status is tested before the
 * pictures. A failure from there on is an exception, and the scratch files go when their owners
 * leave scope. Exit status 0 alone is not enough: a picture must also be non-empty and complete
 * from start to end.
 */
#include "chainhost/app/gnuplot_plot.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/utf8.hpp"
#include "decaychain/terminal_text.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

using decaychain::printable;

namespace chainhost {
namespace fs = std::filesystem;
using ::platform::utf8_of;

namespace {

// ARG1 is the PNG, ARG2 the values (a header line, then rows of time and four values), ARG3
// the title, ARG4 the SVG ('' for none), ARG5 and ARG6 'log' or 'linear' for the values and for
// time, ARG7 'amount' or 'activity': gnuplot takes them as string values.
const char* const kPlotScript =
    "set datafile separator comma\n"
    "set title ARG3\n"
    "log_values = (ARG5 eq 'log')\n"
    "log_time = (ARG6 eq 'log')\n"
    "quantity = (ARG7 eq 'activity') ? 'total activity over all cells (decay constant x amount)' "
    ": 'total amount over all cells'\n"
    "set ylabel quantity . (log_values ? ', log scale' : '')\n"
    "set xlabel 'time' . (log_time ? ', log scale' : '')\n"
    "if (log_values) { set logscale y 10; set format y '1e%T' } else { set format y '%g' }\n"
    "if (log_time) { set logscale x 10; set format x '1e%T' } else { set format x '%g' }\n"
    "set grid\n"
    "set key outside right top\n"
    // Lines along the top or bottom would hide in the frame.
    "set offsets 0, 0, graph 0.04, graph 0.04\n"
    // Told apart by dash pattern as well as by colour, so that a print in grey still reads.
    "set style line 1 linecolor rgb '#0072b2' linewidth 2 dashtype solid\n"
    "set style line 2 linecolor rgb '#d55e00' linewidth 2 dashtype (10,5)\n"
    "set style line 3 linecolor rgb '#009e73' linewidth 2 dashtype (2,4)\n"
    "set style line 4 linecolor rgb '#cc79a7' linewidth 2 dashtype (10,4,2,4)\n"
    // What a log axis cannot show is left out of the line, never drawn as a fall to the axis.
    "drawn_value(n) = (!log_values || column(n) > 0) ? column(n) : NaN\n"
    "drawn_time(x) = (!log_time || x > 0) ? x : NaN\n"
    "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
    "  set terminal pngcairo size 960,600 noenhanced font ',11'\n"
    "} else {\n"
    "  set terminal png size 960,600 noenhanced\n"
    "}\n"
    "set output ARG1\n"
    "plot for [n=2:5] ARG2 skip 1 using (drawn_time(column(1))):(drawn_value(n)) with lines "
    "linestyle n-1 "
    "title sprintf('species %d', n - 1)\n"
    "if (ARG4 ne '') {\n"
    "  set terminal svg size 960,600 noenhanced font 'sans,11'\n"
    "  set output ARG4\n"
    "  replot\n"
    "}\n"
    "set output\n";

// Skips lines of nothing but blanks and carets, because gnuplot marks the spot of an error with a
// line holding just a caret. A file that cannot be opened, or has no other line, gives an empty
// string, which draw_chain_plot replaces with the exit status.
std::string first_line_of(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t\r^");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        return printable(line);
    }
    return {};
}

// The error_code overload turns a missing or unreachable path into a plain no instead of an
// exception. Execute permission is asked for outside Windows; there a regular file is enough.
bool is_program(const fs::path& candidate) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) return false;
#ifndef _WIN32
    if (access(candidate.c_str(), X_OK) != 0) return false;
#endif
    return true;
}

// Scratch files are removed however the drawing ends.
struct Scratch {
    // Empty until scratch_file has created the file; the destructor then has nothing to do.
    fs::path path;
    ~Scratch() {
        if (path.empty()) return;
        ::platform::remove_quietly(path);
        // Comes after the removal, so that an interrupt between the two calls still finds the path
        // registered for cleanup.
        platform::keep_on_interrupt(path);
    }
};

fs::path scratch_file(const fs::path& directory, const std::string& stem, Scratch& scratch,
                      const std::string& contents) {
    // An interrupt after the file is created but before it is registered would leave it behind, so
    // interrupts are held off across both steps.
    auto hold = platform::hold_off_interrupts();
    ::platform::ExclusiveFile file = ::platform::ExclusiveFile::create_hidden_in(directory, stem);
    // Set before the write, which may throw: the caller's Scratch then removes the partly written
    // file.
    scratch.path = file.path();
    platform::remove_on_interrupt(scratch.path);
    hold.unlock();
    file.write(contents);
    // Closed before the path is handed back, since gnuplot and first_line_of open the file by
    // name.
    file.close();
    return scratch.path;
}

}  // namespace

// Steps from chunk to chunk by their lengths without decoding the image. A chunk is a 4-byte
// big-endian length, a 4-byte type, the data and a 4-byte checksum, 12 + length bytes in all: an
// IHDR with 13 bytes of data takes `at` from 8 to 33. A file cut inside a chunk fails, and so does
// one with bytes after IEND.
bool is_whole_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    // compare stops at the end of the bytes there are, so an empty or very short file is simply
    // unequal.
    if (bytes.compare(0, kSignature.size(), kSignature) != 0) return false;
    std::size_t at = kSignature.size();
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](std::size_t n) { return std::uint32_t(std::uint8_t(bytes[at + n])); };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const std::string type = bytes.substr(at + 4, 4);
        // The loop condition keeps this subtraction from wrapping below zero, and `at` moves only
        // once the whole chunk is known to fit.
        if (length > bytes.size() - at - 12) return false;
        at += 12 + length;
        if (type == "IEND") return at == bytes.size();
    }
    return false;
}

// A non-empty CHAINHOST_GNUPLOT settles the search: if it names no program, the result is empty
// and no other gnuplot is run in its place. Set but empty, it counts as not set.
fs::path find_gnuplot(std::string& note) {
    if (const auto named = ::platform::environment_variable("CHAINHOST_GNUPLOT");
        named && !named->empty()) {
        fs::path program = ::platform::path_from_utf8(*named);
        if (is_program(program)) return program;
        note = "CHAINHOST_GNUPLOT names " + printable(*named) + ", which is not a program";
        return {};
    }
    std::vector<std::string> folder_list;
#ifdef _WIN32
    const char separator = ';';
    const char* const name = "gnuplot.exe";
#else
    const char separator = ':';
    const char* const name = "gnuplot";
#endif
    if (const auto path = ::platform::environment_variable("PATH")) {
        std::stringstream folders(*path);
        std::string folder;
        while (std::getline(folders, folder, separator)) {
            // An entry may be wrapped in double quotes, which are not part of the folder's name.
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
                folder = folder.substr(1, folder.size() - 2);
            }
            folder_list.push_back(folder);
        }
    }
#ifdef _WIN32
    // gnuplot's Windows installer puts it in Program Files\gnuplot\bin and leaves the PATH
    // alone unless asked.
    for (const char* variable : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        // These folders come after those of the PATH, so a gnuplot found on the PATH wins.
        if (const auto programs = ::platform::environment_variable(variable)) {
            folder_list.push_back(*programs + "\\gnuplot\\bin");
        }
    }
#endif
    for (const std::string& folder : folder_list) {
        // An empty entry would mean the current folder: never a place to run programs from.
        if (folder.empty() || !::platform::path_from_utf8(folder).is_absolute()) continue;
        fs::path candidate = ::platform::path_from_utf8(folder) / name;
        if (is_program(candidate)) return candidate;
    }
    // `note` is left as it came, which is how draw_chain_plot tells a gnuplot found nowhere from a
    // bad CHAINHOST_GNUPLOT.
    return {};
}

bool is_whole_svg(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    const std::size_t end = bytes.find_last_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    static const std::string kEnd = "</svg>";
    // The size test keeps end + 1 - 6 from wrapping on a short text. For "<svg></svg>" and a
    // newline, `end` is 10, so the 6 characters from 5 on are compared with the closing tag.
    return (bytes.compare(start, 5, "<?xml") == 0 || bytes.compare(start, 4, "<svg") == 0) &&
           end + 1 >= kEnd.size() && bytes.compare(end + 1 - kEnd.size(), kEnd.size(), kEnd) == 0;
}

PlotOutcome draw_chain_plot(const PlotRequest& request, const fs::path& scratch_directory) {
    const bool svg = !request.svg.empty();
    const std::string pictures = svg ? "chain.png and chain.svg" : "chain.png";
    const std::string were = svg ? " were not drawn" : " was not drawn";
    std::string note;
    const fs::path gnuplot = find_gnuplot(note);
    if (gnuplot.empty()) {
        // The note is still empty unless CHAINHOST_GNUPLOT was at fault; in that case the half
        // sentence from find_gnuplot is completed below.
        if (note.empty()) {
#ifdef _WIN32
            note =
                "gnuplot.exe is not on the PATH or in Program Files (gnuplot\\bin), nor named "
                "by CHAINHOST_GNUPLOT, so " +
                pictures + were;
#else
            note = "gnuplot is not installed (Debian: gnuplot-nox), so " + pictures + were;
#endif
        } else {
            note += ", so " + pictures + were;
        }
        return {false, note};
    }
    // Declared ahead of the steps that can throw, so that both files are removed on return and on
    // an exception alike.
    Scratch script, messages;
    scratch_file(scratch_directory, "chain.gp", script, kPlotScript);
    scratch_file(scratch_directory, "chain.log", messages, "");
    // Absolute, so that no name can start with gnuplot's '<' (read from a command) or '|'
    // (write to one). The last three are chainhost's own words.
    const std::vector<std::string> arguments{
        "-c",
        utf8_of(fs::absolute(script.path)),
        utf8_of(fs::absolute(request.png)),
        utf8_of(fs::absolute(request.data)),
        printable(request.title),
        svg ? utf8_of(fs::absolute(request.svg)) : std::string(),
        request.log_values ? "log" : "linear",
        request.log_time ? "log" : "linear",
        request.activity ? "activity" : "amount"};
    // The entries after the script's name become ARG1 to ARG7, so their order must match
    // kPlotScript. Without an SVG an empty string holds its place; leaving it out would shift the
    // scales and the quantity down by one.
    const int status = platform::run_program(gnuplot, arguments, {{}, messages.path});
    if (status != 0) {
        std::string reason = first_line_of(messages.path);
        if (reason.empty()) reason = "exit status " + std::to_string(status);
        throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) + ") failed to draw " + pictures +
                                 ": " + reason);
    }
    // The pictures' staged files are there, empty, before gnuplot starts.
    struct Picture {
        // Refers to a path inside `request`, which outlives this list.
        const fs::path& path;
        const char* name;
        bool (*whole)(const fs::path&);
        const char* ending;
    };
    std::vector<Picture> drawn{{request.png, "chain.png", is_whole_png, "no PNG ending with IEND"}};
    if (svg) drawn.push_back({request.svg, "chain.svg", is_whole_svg, "no SVG ending with </svg>"});
    for (const Picture& picture : drawn) {
        // A missing file is reported through `error`; a size of 0 is the staged file that gnuplot
        // never wrote to.
        std::error_code error;
        const std::uintmax_t size = fs::file_size(picture.path, error);
        if (error || size == 0) {
            throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) +
                                     ") exited with status 0 but wrote no picture into " +
                                     picture.name);
        }
        if (!picture.whole(picture.path)) {
            throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) + ") left " + picture.name +
                                     " cut off (" + picture.ending + "); is the disk full?");
        }
    }
    return {true, {}};
}

}  // namespace chainhost
