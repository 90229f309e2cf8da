/*
 * Checks a report path from the outside in: the folder, then what already stands at the target,
 * then whether a file can be created beside it, returning the first problem found.
 */
#include "rxnscheck/json_report_target.hpp"

#include <system_error>

#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

namespace rxnscheck {
namespace fs = std::filesystem;

std::string json_report_problem(const fs::path& target) {
    std::error_code error;
    // A bare name such as report.json has no parent path and means the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::file_status folder_status = fs::status(folder, error);
    if (!fs::exists(folder_status)) return "there is no folder " + utf8_of(folder);
    if (!fs::is_directory(folder_status)) return utf8_of(folder) + " is not a folder";
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) return "it is a folder";
    if (fs::exists(status) && !fs::is_regular_file(status)) return "it is not a file";
    if (!can_create_beside(target)) return "cannot create files in " + utf8_of(folder);
    return "";
}

}  // namespace rxnscheck
