/*
 * Turns a Windows error code into the system's message, trimmed, and adds the number for display.
 */
#include <windows.h>

#include "platform/utf8.hpp"
#include "platform/windows_error_text.hpp"

namespace platform {

std::string windows_error_words(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and sets text to it. Inserts such as %1 stay as written,
    // since no arguments are supplied.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? utf8_from_wide(std::wstring_view(text, length)) : "";
    // On failure text is still null, which LocalFree accepts.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

std::string windows_error_text(unsigned long code) {
    const std::string words = windows_error_words(code);
    return (words.empty() ? "error" : words) + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
