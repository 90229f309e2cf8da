#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace chainhost {

// Where a bare plug-in name is looked for, in this order: beside the executable (the build
// tree, the Windows package), then, in a Linux install, the installed plug-in folder relative
// to it (bin/../lib/decaychain).
std::vector<std::filesystem::path> plugin_search_folders();

// The plug-in's file in the first of `folders` that has one of that name; loader::PluginLoadError,
// naming every place looked at, when none has.
std::filesystem::path find_plugin_file(std::string_view plugin_name,
                                       const std::vector<std::filesystem::path>& folders);

// A bare plug-in name (one of kRegisteredPlugins) means its file in the first of
// plugin_search_folders() that has it; a file name alone ("cellchain.dll") means that file in
// `base` or else in the first of plugin_search_folders() that has it (loader::PluginLoadError
// naming every place looked at when none has); anything else is a path, taken relative to
// `base` when it is not absolute.
std::filesystem::path resolve_plugin_path(std::string_view name_or_path,
                                          const std::filesystem::path& base);

}  // namespace chainhost
