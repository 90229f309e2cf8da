#pragma once

#include <filesystem>

#include "loader/plugin_library.hpp"

namespace testsupport {

// The plug-ins under test are built beside the test programs, as a host finds them.
inline std::filesystem::path built_plugin(const char* name) {
    return loader::executable_directory() / loader::plugin_file_name(name);
}

}  // namespace testsupport
