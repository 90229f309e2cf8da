#pragma once

#include <filesystem>
#include <string_view>

#include "loader/plugin_library.hpp"

namespace bench {

// The benchmarks load the plug-ins built beside them, as the tests do.
inline std::filesystem::path built_plugin(std::string_view name) {
    return loader::executable_directory() / loader::plugin_file_name(name);
}

}  // namespace bench
