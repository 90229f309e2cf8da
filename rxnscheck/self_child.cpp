/*
 * Prepares what a child process is started with: a stem for its file names and its constants as
 * command-line text.
 */
#include "rxnscheck/self_child.hpp"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rxnscheck {

std::string child_stem(const std::string& prefix) {
    // Shared by every prefix: in process 7, "a-" then "b-" give "a-7-1" and "b-7-2".
    static int serial = 0;
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const long id = getpid();
#endif
    return prefix + std::to_string(id) + "-" + std::to_string(++serial);
}

std::vector<std::string> constants_arguments(const std::vector<double>& constants) {
    std::vector<std::string> arguments;
    if (constants.empty()) return arguments;
    arguments.push_back("--constants");
    for (double c : constants) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", c);
        arguments.push_back(text);
    }
    return arguments;
}

}  // namespace rxnscheck
