#include "chainhost/app/gnuplot_plot.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "chainhost/app/platform/child_process.hpp"
#include "chainhost/app/platform/exclusive_file.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "chainhost/app/platform/utf8.hpp"
#include "decaychain/terminal_text.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

using decaychain::printable;

namespace chainhost {
namespace fs = std::filesystem;
using platform::utf8_of;

namespace {

// ARG1 is the picture, ARG2 the totals, ARG3 the title: gnuplot takes them as string values.
const char* const kPlotScript =
    "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
    "  set terminal pngcairo size 960,600 noenhanced font ',11'\n"
    "} else {\n"
    "  set terminal png size 960,600 noenhanced\n"
    "}\n"
    "set output ARG1\n"
    "set datafile separator comma\n"
    "set title ARG3\n"
    "set xlabel 'time'\n"
    "set ylabel 'total amount over all cells'\n"
    "set grid\n"
    "set key top right\n"
    "plot for [n=2:5] ARG2 skip 1 using 1:n with lines linewidth 2 title sprintf('species %d', n - 1)\n";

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
    fs::path path;
    ~Scratch() {
        if (path.empty()) return;
        platform::remove_quietly(path);
        platform::keep_on_interrupt(path);
    }
};

fs::path scratch_file(const fs::path& directory, const std::string& stem, Scratch& scratch,
                      const std::string& contents) {
    auto hold = platform::hold_off_interrupts();
    platform::ExclusiveFile file = platform::ExclusiveFile::create_hidden_in(directory, stem);
    scratch.path = file.path();
    platform::remove_on_interrupt(scratch.path);
    hold.unlock();
    file.write(contents);
    file.close();
    return scratch.path;
}

}  // namespace

bool is_whole_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, kSignature.size(), kSignature) != 0) return false;
    std::size_t at = kSignature.size();
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](std::size_t n) { return std::uint32_t(std::uint8_t(bytes[at + n])); };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        const std::string type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12) return false;
        at += 12 + length;
        if (type == "IEND") return at == bytes.size();
    }
    return false;
}

fs::path find_gnuplot(std::string& note) {
    if (const auto named = platform::environment_variable("CHAINHOST_GNUPLOT");
        named && !named->empty()) {
        const fs::path program = platform::path_from_utf8(*named);
        if (is_program(program)) return program;
        note = "CHAINHOST_GNUPLOT names " + printable(*named) +
               ", which is not a program, so chain.png was not drawn";
        return {};
    }
    const auto path = platform::environment_variable("PATH");
    if (!path) return {};
#ifdef _WIN32
    const char separator = ';';
    const char* const name = "gnuplot.exe";
#else
    const char separator = ':';
    const char* const name = "gnuplot";
#endif
    std::stringstream folders(*path);
    std::string folder;
    while (std::getline(folders, folder, separator)) {
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        // An empty entry would mean the current folder: never a place to run programs from.
        if (folder.empty() || !platform::path_from_utf8(folder).is_absolute()) continue;
        const fs::path candidate = platform::path_from_utf8(folder) / name;
        if (is_program(candidate)) return candidate;
    }
    return {};
}

PlotOutcome draw_totals_plot(const fs::path& totals_csv, const fs::path& png,
                             const std::string& title, const fs::path& scratch_directory) {
    std::string note;
    const fs::path gnuplot = find_gnuplot(note);
    if (gnuplot.empty()) {
        if (note.empty()) {
#ifdef _WIN32
            note = "gnuplot.exe is not on the PATH (nor named by CHAINHOST_GNUPLOT), so chain.png "
                   "was not drawn";
#else
            note = "gnuplot is not installed (Debian: gnuplot-nox), so chain.png was not drawn";
#endif
        }
        return {false, note};
    }
    Scratch script, messages;
    scratch_file(scratch_directory, "chain.gp", script, kPlotScript);
    scratch_file(scratch_directory, "chain.log", messages, "");
    // Absolute, so that no name can start with gnuplot's '<' (read from a command) or '|'
    // (write to one).
    const std::vector<std::string> arguments{"-c", utf8_of(fs::absolute(script.path)),
                                             utf8_of(fs::absolute(png)),
                                             utf8_of(fs::absolute(totals_csv)), printable(title)};
    const int status = platform::run_program(gnuplot, arguments, {{}, messages.path});
    if (status != 0) {
        std::string reason = first_line_of(messages.path);
        if (reason.empty()) reason = "exit status " + std::to_string(status);
        throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) + ") failed to draw chain.png: " +
                                 reason);
    }
    // The picture's staged file is there, empty, before gnuplot starts.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(png, error);
    if (error || size == 0) {
        throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) +
                                 ") exited with status 0 but wrote no picture into chain.png");
    }
    if (!is_whole_png(png)) {
        throw std::runtime_error("gnuplot (" + utf8_of(gnuplot) +
                                 ") left chain.png cut off (no PNG ending with IEND); is the disk full?");
    }
    return {true, {}};
}

}  // namespace chainhost
