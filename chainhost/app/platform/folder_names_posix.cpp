/*
 * Measures a folder path, part by part and then whole, against the limits pathconf gives for its
 * nearest existing ancestor; no name is refused for its spelling.
 */
#include <unistd.h>

#include <climits>

#include "chainhost/app/platform/folder_names.hpp"

namespace chainhost::platform {

std::string folder_name_problem(const std::filesystem::path&) { return {}; }

std::string name_length_problem(const std::filesystem::path& folder,
                                std::size_t longest_file_name) {
    const std::filesystem::path existing = nearest_existing_folder(folder);
    if (existing.empty()) return {};
    const long name_max = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both for no limit and for a failure, so either way the compile-time
    // constant stands in.
    const std::size_t longest_name = name_max > 0 ? std::size_t(name_max) : NAME_MAX;
    for (const std::filesystem::path& part : folder) {
        if (part.native().size() > longest_name) {
            return "the name \"" + beginning_of_name(part.native()) + "...\" is " +
                   std::to_string(part.native().size()) + " bytes long, and the file system " +
                   "takes names of at most " + std::to_string(longest_name);
        }
    }
    const long path_max = ::pathconf(existing.c_str(), _PC_PATH_MAX);
    const std::size_t longest_path = path_max > 0 ? std::size_t(path_max) : PATH_MAX;
    // The system's limit counts the terminating NUL.
    const std::size_t needed = folder.native().size() + 1 + longest_file_name + 1;
    // With a limit of 4096 and a 4000-byte folder, a 94-byte file name needs 4000 + 1 + 94 + 1 =
    // 4096 and passes; 95 is refused.
    if (needed > longest_path) {
        return "the path is " + std::to_string(folder.native().size()) + " bytes long; with " +
               "the names of the files in it, it would pass the " + std::to_string(longest_path) +
               " bytes the system takes";
    }
    return {};
}

}  // namespace chainhost::platform
