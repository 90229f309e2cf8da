#include "chainhost/app/plugin_search.hpp"

#include <string>
#include <system_error>

#include "platform/utf8.hpp"
#include "chainhost/app/plugin_registry.hpp"
#include "loader/plugin_library.hpp"

namespace chainhost {
namespace {

// The file `file_name` in the first of `folders` that has one; loader::PluginLoadError for
// `plugin`, naming every place looked at, when none has.
std::filesystem::path first_holding(std::string_view plugin, const std::filesystem::path& file_name,
                                    const std::vector<std::filesystem::path>& folders) {
    std::string places;
    for (std::size_t n = 0; n < folders.size(); ++n) {
        std::filesystem::path candidate = folders[n] / file_name;
        // Whatever is there is taken, a file or not: loading it says what is wrong with it,
        // rather than a plug-in further on standing in for it unseen.
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
        places += (n == 0                    ? " in "
                   : n + 1 == folders.size() ? " nor in "
                                             : ", in ") +
                  ::platform::utf8_of(folders[n]);
    }
    throw loader::PluginLoadError(
        "plug-in " + std::string(plugin) + ": no " + ::platform::utf8_of(file_name) +
        (places.empty() ? std::string(" (no folder to look in)") : places));
}

}  // namespace

std::vector<std::filesystem::path> plugin_search_folders() {
    const std::filesystem::path beside = loader::executable_directory();
    std::vector<std::filesystem::path> folders{beside};
#ifdef CHAINHOST_INSTALLED_PLUGIN_DIR
    folders.push_back((beside / CHAINHOST_INSTALLED_PLUGIN_DIR).lexically_normal());
#endif
    return folders;
}

std::filesystem::path find_plugin_file(std::string_view plugin_name,
                                       const std::vector<std::filesystem::path>& folders) {
    return first_holding(plugin_name, loader::plugin_file_name(plugin_name), folders);
}

std::filesystem::path resolve_plugin_path(std::string_view name_or_path,
                                          const std::filesystem::path& base) {
    if (find_registered_plugin(name_or_path) != nullptr) {
        return find_plugin_file(name_or_path, plugin_search_folders());
    }
    // Names are UTF-8 text (from a scenario file), on Windows too.
    const std::filesystem::path path = ::platform::path_from_utf8(name_or_path);
    if (path.is_absolute() || path.has_parent_path())
        return path.is_absolute() ? path : base / path;
    // A file name alone ("cellchain.dll", "mine.so") is looked for beside the scenario, then
    // where the bare names are.
    std::vector<std::filesystem::path> folders{base.empty() ? std::filesystem::path(".") : base};
    for (const std::filesystem::path& folder : plugin_search_folders()) folders.push_back(folder);
    return first_holding(name_or_path, path, folders);
}

}  // namespace chainhost
