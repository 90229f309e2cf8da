#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rxnscheck {

// The libraries a plug-in's import table names that the loader cannot find, for the message
// of a plug-in that will not load. Windows only, where the loader's own message ("The
// specified module could not be found") names none: each DLL it imports is looked up as the
// loader looks it up. Elsewhere the loader names the missing library itself, and the list is
// empty. The plug-in's own imports only: what a found DLL needs in turn is not followed.
std::vector<std::string> missing_dependencies(const std::filesystem::path& plugin);

}  // namespace rxnscheck
