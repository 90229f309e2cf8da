/*
 * Converts between UTF-8 and Windows wide strings, and uses that to read arguments and environment
 * variables. Each conversion calls the system twice, first to measure and then to fill.
 */
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/utf8.hpp"

namespace platform {

std::wstring wide_from_utf8(std::string_view text) {
    // The system call rejects a zero length, so empty text is answered here.
    if (text.empty()) return {};
    // Counts wide units, with no terminator since the length is given: the two bytes of "é" need
    // one.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) throw std::runtime_error("text is not valid UTF-8");
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    // A failed measurement gives an empty string here, where wide_from_utf8 throws.
    std::string narrow(std::size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int n = 0; n < argc; ++n) arguments.push_back(utf8_from_wide(argv[n]));
    return arguments;
}

std::optional<std::string> environment_variable(const std::string& name) {
    const wchar_t* value = _wgetenv(wide_from_utf8(name).c_str());
    if (!value) return std::nullopt;
    return utf8_from_wide(value);
}

}  // namespace platform
