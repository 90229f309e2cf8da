#pragma once

#include <string>

namespace rxnscheck {

// What a check's process wrote to its standard output and error: rxnscheck itself writes
// nothing there in a check's process, so every byte is the plug-in's.
struct PluginOutput {
    std::string out, err;
    bool empty() const { return out.empty() && err.empty(); }
};

// "14 bytes to stdout, first line \"hello\\x1b[0m\", and 3 bytes to stderr, ...": the counts and
// each stream's first line, escaped so that no control character reaches the terminal the
// report goes to.
std::string describe_output(const PluginOutput& output);

// `bytes` with every byte outside printable ASCII, the backslash and the double quote written
// as an escape (\n, \r, \t, \\, \", \xNN), at most `longest` bytes of it before "...".
std::string escaped(const std::string& bytes, std::size_t longest);

}  // namespace rxnscheck
