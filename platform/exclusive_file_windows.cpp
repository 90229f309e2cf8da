/*
 * Does the exclusive-file work through Win32 calls, with random bytes from BCrypt. open_new stores
 * the HANDLE as an integer in handle_, write and close use it, and -1 marks a file that is closed
 * or moved from. File failures become a FileError whose reason is the system's text with its code.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <utility>

#include "platform/exclusive_file.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_error_text.hpp"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, DWORD code) {
    const std::string reason = windows_error_text(code);
    throw FileError(what + " " + utf8_of(path) + ": " + reason, reason);
}

}  // namespace

void system_random_bytes(unsigned char* bytes, std::size_t count) {
    // With the system-preferred flag the algorithm handle must be null. Zero is the success
    // status.
    if (BCryptGenRandom(nullptr, bytes, ULONG(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        throw std::runtime_error("no random numbers from the system (BCryptGenRandom failed)");
    }
}

// While the file is open others may read, rename or delete it, but not open it for writing.
ExclusiveFile ExclusiveFile::open_new(const std::filesystem::path& path, IfTaken if_taken) {
    // CREATE_NEW fails on any existing name, a symbolic link or junction included.
    const HANDLE handle =
        CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ExclusiveFile file;
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD code = GetLastError();
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        if (taken && if_taken == IfTaken::report_closed) return file;
        fail("cannot create", path, code);
    }
    file.path_ = path;
    // INVALID_HANDLE_VALUE is -1 as an integer, the same value handle_ uses for closed, so an
    // opened file never looks closed.
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return file;
}

ExclusiveFile::~ExclusiveFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    // Moving a file onto itself would otherwise close the handle it is meant to keep.
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

bool ExclusiveFile::is_open() const { return handle_ != -1; }

void ExclusiveFile::write(std::string_view bytes) {
    if (handle_ == -1)
        throw FileError("cannot write " + utf8_of(path_) + ": it is closed", "it is closed");
    while (!bytes.empty()) {
        // WriteFile counts in 32 bits, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes pieces of 1, 1 and 0.5.
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
            fail("cannot write", path_, GetLastError());
        }
        bytes.remove_prefix(written);
    }
}

void ExclusiveFile::close() {
    if (handle_ == -1) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
    const bool flushed = FlushFileBuffers(handle) != 0;
    // Taken before CloseHandle can change it; it means something only when the flush failed. The
    // handle is closed either way, and a failed close is reported ahead of a failed flush.
    const DWORD flush_error = GetLastError();
    if (!CloseHandle(handle)) fail("cannot write", path_, GetLastError());
    if (!flushed) fail("cannot write", path_, flush_error);
}

void move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    // Write-through holds the return until the move is on the disk.
    if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        throw FileError("cannot rename " + utf8_of(from) + " to " + utf8_of(to) + ": " +
                            windows_error_text(code),
                        windows_error_text(code));
    }
}

void remove_quietly(const std::filesystem::path& path) noexcept {
    // DeleteFileW fails on a folder, so RemoveDirectoryW follows, which takes only an empty one.
    if (!DeleteFileW(path.wstring().c_str())) RemoveDirectoryW(path.wstring().c_str());
}

}  // namespace platform
