#pragma once

#include <filesystem>

namespace platform {

// The file this process was started from, as the system knows it (GetModuleFileNameW on
// Windows, /proc/self/exe elsewhere): what finds the files installed beside a program and
// starts the program again. Throws std::filesystem::filesystem_error when the system cannot
// say.
std::filesystem::path program_path();

// What starts this program again in a child process: /proc/self/exe on Linux (still this
// program's file when the one at its path has since been replaced), program_path() elsewhere.
std::filesystem::path program_to_start_again();

}  // namespace platform
