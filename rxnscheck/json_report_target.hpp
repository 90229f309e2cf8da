#pragma once

#include <filesystem>
#include <string>

namespace rxnscheck {

// Why the JSON report could not be written to `target`, found before any check runs (a folder
// that does not exist, a name that is a folder, a folder it cannot write in); empty when it
// can be. The report is written beside the target and moved into place, so this makes a
// temporary there as the report's would be made, and removes it.
std::string json_report_problem(const std::filesystem::path& target);

}  // namespace rxnscheck
