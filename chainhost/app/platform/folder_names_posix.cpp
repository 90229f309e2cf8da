#include <unistd.h>

#include <climits>
#include <system_error>

#include "chainhost/app/platform/folder_names.hpp"

namespace chainhost::platform {
namespace {

// The first 40 bytes or so of a long name, cut between two UTF-8 characters.
std::string beginning_of(const std::string& name) {
    std::size_t end = 40;
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

}  // namespace

std::string folder_name_problem(const std::filesystem::path&) { return {}; }

std::string name_length_problem(const std::filesystem::path& folder,
                                std::size_t longest_file_name) {
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(folder, error);
    if (error) return {};
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    const long name_max = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    const std::size_t longest_name = name_max > 0 ? std::size_t(name_max) : NAME_MAX;
    for (const std::filesystem::path& part : folder) {
        if (part.native().size() > longest_name) {
            return "the name \"" + beginning_of(part.native()) + "...\" is " +
                   std::to_string(part.native().size()) + " bytes long, and the file system " +
                   "takes names of at most " + std::to_string(longest_name);
        }
    }
    const long path_max = ::pathconf(existing.c_str(), _PC_PATH_MAX);
    const std::size_t longest_path = path_max > 0 ? std::size_t(path_max) : PATH_MAX;
    // The system's limit counts the terminating NUL.
    const std::size_t needed = folder.native().size() + 1 + longest_file_name + 1;
    if (needed > longest_path) {
        return "the path is " + std::to_string(folder.native().size()) + " bytes long; with " +
               "the names of the files in it, it would pass the " + std::to_string(longest_path) +
               " bytes the system takes";
    }
    return {};
}

}  // namespace chainhost::platform
