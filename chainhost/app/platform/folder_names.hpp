#pragma once

#include <filesystem>
#include <string>

namespace chainhost::platform {

// Why the system would not make a folder of this name as it is written, or empty when it
// would. On Windows: a component of the path that is a device name (CON, PRN, AUX, NUL, COM0
// to COM9, LPT0 to LPT9, in any case, with any extension), which opens the device, or a
// component ending in a dot or a space, which Windows drops. POSIX keeps every name.
std::string folder_name_problem(const std::filesystem::path& folder);

// Why the file system would not take FOLDER for its length, or empty when it would: a name in
// it longer than the file system holds (255 bytes on most POSIX ones, 255 UTF-16 units on
// Windows' own), or (POSIX) a path that, with a file name of `longest_file_name` bytes in
// it, would be longer than the system takes. The limits are those of the nearest folder above
// that exists.
std::string name_length_problem(const std::filesystem::path& folder, std::size_t longest_file_name);

// What both platforms' parts use: the nearest folder at or above FOLDER (made absolute) that
// exists, whose file system's limits count, or empty when FOLDER cannot be made absolute; the
// first 40 bytes or so of a long name, cut between two UTF-8 characters.
std::filesystem::path nearest_existing_folder(const std::filesystem::path& folder);
std::string beginning_of_name(const std::string& name);

}  // namespace chainhost::platform
