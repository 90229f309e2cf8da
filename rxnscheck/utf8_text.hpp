#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rxnscheck {

// rxnscheck keeps its command line and every name in UTF-8, on Windows too (where the
// arguments arrive as wide characters); these make paths of it and back. A plain std::string
// conversion would go through Windows' ANSI code page and lose every character outside it.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace rxnscheck
