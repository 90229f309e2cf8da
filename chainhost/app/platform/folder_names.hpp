#pragma once

#include <filesystem>
#include <string>

namespace chainhost::platform {

// Why the system would not make a folder of this name as it is written, or empty when it
// would. On Windows: a component of the path that is a device name (CON, PRN, AUX, NUL, COM0
// to COM9, LPT0 to LPT9, in any case, with any extension), which opens the device, or a
// component ending in a dot or a space, which Windows drops. POSIX keeps every name.
std::string folder_name_problem(const std::filesystem::path& folder);

}  // namespace chainhost::platform
