/*
 * Creates, writes, flushes, renames and removes files through POSIX calls, and draws random bytes
 * from the kernel. A file goes from open_new through write to close, with handle_ as the shared
 * state: a descriptor while open, -1 once closed or moved from. Failures carry the errno text in a
 * FileError, except in the random source, which throws a plain runtime_error.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/exclusive_file.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw FileError(what + " " + utf8_of(path) + ": " + std::strerror(error), std::strerror(error));
}

}  // namespace

void system_random_bytes(unsigned char* bytes, std::size_t count) {
    // getentropy refuses more than 256 bytes in one call; random_token asks for 16.
    if (getentropy(bytes, count) != 0) {
        throw std::runtime_error(std::string("no random numbers from the system: ") +
                                 std::strerror(errno));
    }
}

ExclusiveFile ExclusiveFile::open_new(const std::filesystem::path& path, IfTaken if_taken) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Starts closed (handle_ is -1), so returning it as it is tells create_hidden_in to try
    // another name.
    ExclusiveFile file;
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST && if_taken == IfTaken::report_closed) return file;
        fail("cannot create", path, error);
    }
    file.path_ = path;
    file.handle_ = fd;
    return file;
}

ExclusiveFile::~ExclusiveFile() {
    if (handle_ >= 0) ::close(int(handle_));
}

// The source is left at -1, or both destructors would close the same descriptor.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(int(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

bool ExclusiveFile::is_open() const { return handle_ >= 0; }

void ExclusiveFile::write(std::string_view bytes) {
    if (handle_ < 0)
        throw FileError("cannot write " + utf8_of(path_) + ": it is closed", "it is closed");
    while (!bytes.empty()) {
        const ssize_t written = ::write(int(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            // The signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            fail("cannot write", path_, errno);
        }
        // A write may take fewer bytes than offered: 4 of 10 leaves 6 for the next turn.
        bytes.remove_prefix(std::size_t(written));
    }
}

void ExclusiveFile::close() {
    if (handle_ < 0) return;
    // Given up first, so that the destructor cannot close the number again when a failure below
    // throws.
    const int fd = int(std::exchange(handle_, -1));
    // Whole on the disk before it is renamed into place, so a crash cannot leave a short file
    // under the final name.
    const bool synced = ::fdatasync(fd) == 0 || errno == EINVAL;
    // Kept because close may overwrite errno. EINVAL counts as synced: such a file does not
    // support syncing.
    const int sync_error = errno;
    if (::close(fd) != 0) fail("cannot write", path_, errno);
    if (!synced) fail("cannot write", path_, sync_error);
}

void move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        throw FileError(
            "cannot rename " + utf8_of(from) + " to " + utf8_of(to) + ": " + std::strerror(error),
            std::strerror(error));
    }
}

void remove_quietly(const std::filesystem::path& path) noexcept {
    // unlink does not remove a folder, so rmdir gets its turn, and that removes only an empty one.
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
}

}  // namespace platform
