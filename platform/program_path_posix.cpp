/*
 * Resolves the /proc/self/exe link for the path, or returns the link unresolved.
 */
#include "platform/program_path.hpp"

namespace platform {

std::filesystem::path program_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::filesystem::path program_to_start_again() { return "/proc/self/exe"; }

}  // namespace platform
