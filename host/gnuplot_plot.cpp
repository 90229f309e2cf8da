/*
 * Draws the totals plot by writing a gnuplot script, running gnuplot on it as a child process and
 * checking the picture it leaves. draw_totals_plot looks up the program, runs the steps in order
 * and turns the failures it detects into a one-line note in its result, so a missing gnuplot need
 * not stop the caller. The script and the message file exist only around that one run.
 */
#include "host/gnuplot_plot.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace host {
namespace fs = std::filesystem;

namespace {

// gnuplot's single-quoted strings take everything literally except '', which is one quote.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// The script picks the pngcairo terminal where gnuplot lists it and plain png otherwise. It skips
// the header row and plots columns 2 to 5 against the time in column 1, so column n is labelled
// species n - 1.
std::string plot_script(const fs::path& csv, const fs::path& png, const std::string& title) {
    std::ostringstream script;
    script << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
              "  set terminal pngcairo size 960,600 noenhanced font ',11'\n"
              "} else {\n"
              "  set terminal png size 960,600 noenhanced\n"
              "}\n"
           << "set output " << quoted(png.string()) << "\n"
           << "set datafile separator comma\n"
           << "set title " << quoted(title) << "\n"
           << "set xlabel 'time'\n"
              "set ylabel 'total amount over all cells'\n"
              "set grid\n"
              "set key top right\n"
           << "plot for [n=2:5] " << quoted(csv.string())
           << " skip 1 using 1:n with lines linewidth 2 title sprintf('species %d', n - 1)\n";
    return script.str();
}

std::string first_line_of(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Passes over lines with nothing but blanks and carets, such as a marker pointing at an
        // error position, because they would make a useless note.
        if (line.find_first_not_of(" \t\r^") != std::string::npos) return line;
    }
    return {};
}

// Runs gnuplot on the script; its exit status, with its messages in `messages`.
int run_gnuplot(const fs::path& gnuplot, const fs::path& script, const fs::path& messages) {
#ifdef _WIN32
    // The arguments are joined into one command line, so without these quotes a path with a space
    // would fall apart into several arguments.
    const std::string program = "\"" + gnuplot.string() + "\"";
    const std::string argument = "\"" + script.string() + "\"";
    return int(_spawnl(_P_WAIT, gnuplot.string().c_str(), program.c_str(), argument.c_str(),
                       nullptr));
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null so that gnuplot cannot wait on the terminal or consume the host's
    // own input; only its error output is kept.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string program = gnuplot.string(), argument = script.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                    nullptr};
    pid_t pid = 0;
    // posix_spawn does not search the PATH, so the program must be the full path that find_gnuplot
    // built.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waits again when a signal interrupts the call; otherwise `status` would be read before the
    // child had ended.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit status and counts as -1, which the caller treats as a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

fs::path find_gnuplot() {
    const char* path = std::getenv("PATH");
    if (!path) return {};
#ifdef _WIN32
    const char separator = ';';
    const char* names[] = {"gnuplot.exe"};
#else
    const char separator = ':';
    const char* names[] = {"gnuplot"};
#endif
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, separator)) {
        if (folder.empty()) continue;
        for (const char* name : names) {
            const fs::path candidate = fs::path(folder) / name;
            // The error-code overload makes an unreadable or missing PATH folder a plain miss
            // instead of an exception.
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) continue;
#ifndef _WIN32
            // A file without execute permission is passed over and the search goes on, as a shell
            // would do.
            if (access(candidate.c_str(), X_OK) != 0) continue;
#endif
            return candidate;
        }
    }
    return {};
}

PlotOutcome draw_totals_plot(const fs::path& totals_csv, const fs::path& png,
                             const std::string& title, const fs::path& scratch_directory) {
    const fs::path gnuplot = find_gnuplot();
    if (gnuplot.empty()) {
        return {false, "gnuplot is not installed (Debian: gnuplot-nox), so chain.png was not drawn"};
    }
    // For a picture named out.png the scratch files are .out.png.gp and .out.png.log.
    const std::string stem = std::string(".").append(png.filename().string());
    const fs::path script = scratch_directory / (stem + ".gp");
    const fs::path messages = scratch_directory / (stem + ".log");
    {
        std::ofstream out(script, std::ios::binary);
        out << plot_script(totals_csv, png, title);
        if (!out) return {false, "cannot write " + script.string() + ", so chain.png was not drawn"};
    }
    const int status = run_gnuplot(gnuplot, script, messages);
    // Must come before the message file is removed below.
    std::string reason = first_line_of(messages);
    std::error_code ignored;
    fs::remove(script, ignored);
    fs::remove(messages, ignored);
    std::error_code error;
    // A zero exit status alone does not prove that there is a picture, so the file must also exist
    // and hold some bytes. On an error file_size returns the largest value, which passes the first
    // test, hence the check of `error`.
    if (status == 0 && fs::file_size(png, error) > 0 && !error) return {true, {}};
    if (reason.empty()) reason = "exit status " + std::to_string(status);
    return {false, "gnuplot failed (" + reason + "), so chain.png was not drawn"};
}

}  // namespace host
