/*
 * Uses stat, which follows symbolic links, so a link and its target give the same device and
 * inode.
 */
#include <sys/stat.h>

#include "chainhost/app/platform/file_identity.hpp"

namespace chainhost::platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

}  // namespace chainhost::platform
