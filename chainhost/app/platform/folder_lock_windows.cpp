#include <windows.h>

#include <string>

#include "platform/exclusive_file.hpp"
#include "chainhost/app/platform/folder_lock.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_error_text.hpp"

namespace chainhost::platform {
using ::platform::utf8_of;
using ::platform::windows_error_text;

FolderLock::FolderLock(const std::filesystem::path& directory, IfHeld if_held,
                       const std::function<void()>& on_wait)
    : path_(directory / kFileName) {
    // Held = open with no sharing at all: nobody else can open it, and it is deleted when it
    // closes, even when the process is killed. Opening it is all there is to wait for, so the
    // wait tries again ten times a second.
    constexpr DWORD kRetryMilliseconds = 100;
    bool told = false;
    for (;;) {
        DWORD code = 0;
        {
            // Taken and registered with no interrupt between.
            auto hold = hold_off_interrupts();
            const HANDLE handle = CreateFileW(
                path_.wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                handle_ = reinterpret_cast<std::intptr_t>(handle);
                release_on_interrupt(*this);
                return;
            }
            code = GetLastError();
        }
        if (code != ERROR_SHARING_VIOLATION) {
            throw std::runtime_error("cannot lock the output folder " + utf8_of(directory) + " (" +
                                     utf8_of(path_) + "): " + windows_error_text(code));
        }
        if (if_held == IfHeld::fail) {
            throw FolderInUse("the output folder " + utf8_of(directory) +
                              " is in use by another chainhost run (--no-wait)");
        }
        if (!told && on_wait) on_wait();
        told = true;
        Sleep(kRetryMilliseconds);
    }
}

FolderLock::~FolderLock() {
    auto hold = hold_off_interrupts();
    forget_on_interrupt(*this);
    release();
}

void FolderLock::release() noexcept {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // deletes the file
    handle_ = -1;
}

}  // namespace chainhost::platform
