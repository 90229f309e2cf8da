#pragma once

#include <filesystem>

namespace platform {

// The file this process was started from, as the system knows it (GetModuleFileNameW on
// Windows, /proc/self/exe elsewhere): what finds the files installed beside a program and
// starts the program again. Throws std::filesystem::filesystem_error when the system cannot
// say.
std::filesystem::path program_path();

}  // namespace platform
