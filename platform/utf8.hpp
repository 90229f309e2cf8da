#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// chainhost and rxnscheck keep all text in UTF-8. These convert at the edges: paths (which
// are wide strings on Windows, where a plain std::string conversion would go through the ANSI
// code page and lose every character outside it), the command line and environment variables.
namespace platform {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The value of an environment variable in UTF-8, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

#ifdef _WIN32
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
// A wmain's arguments, argv[0] first, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif

}  // namespace platform
