/*
 * Walks up a path to a folder that exists and shortens long names for error messages.
 */
#include "chainhost/app/platform/folder_names.hpp"

#include <system_error>

namespace chainhost::platform {

std::filesystem::path nearest_existing_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(folder, error);
    if (error) return {};
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    return existing;
}

// Backs up while byte `end` continues a character: with a two-byte character at bytes 39 and 40,
// the cut falls at 39.
std::string beginning_of_name(const std::string& name) {
    std::size_t end = 40;
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

}  // namespace chainhost::platform
