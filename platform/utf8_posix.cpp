/*
 * Looks up an environment variable and copies its bytes unconverted; set but empty differs from
 * unset.
 */
#include <cstdlib>

#include "platform/utf8.hpp"

namespace platform {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace platform
