#include <windows.h>

#include <string>

#include "platform/program_path.hpp"

namespace platform {

std::filesystem::path program_path() {
    // GetModuleFileNameW cuts a path that does not fit, and says so only by filling the buffer.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path program_to_start_again() { return program_path(); }

}  // namespace platform
