#pragma once

#include <string>
#include <vector>

namespace command_line {

#ifdef _WIN32
// A wmain's arguments (wide characters, as the C run-time splits the command line) in UTF-8,
// argv[0] first, and the console set up to show UTF-8 text as such (written to it as UTF-16):
// names in any script reach the program and its output. Called once, first thing in wmain.
std::vector<std::string> program_arguments(int argc, wchar_t** argv);
#else
// main's arguments, argv[0] first: bytes, taken as they are.
std::vector<std::string> program_arguments(int argc, char** argv);
#endif

}  // namespace command_line
