#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace chainhost::platform {

// What makes a file itself whatever name it is reached by (a second hard link, a symbolic
// link, another spelling or case of the path): the device and inode numbers on POSIX, the
// volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0, file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file PATH leads to (symbolic links followed), or nothing when there is
// none to be had (nothing there, or no access).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace chainhost::platform
