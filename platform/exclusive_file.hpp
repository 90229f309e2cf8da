#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// Files created only if nothing of their name exists (not even a symbolic link), under names
// nobody can predict, and moved into place with replace semantics. Every file chainhost and
// rxnscheck leave for a user goes through these instead of being opened by name.
namespace platform {

// A failure to create, write or close a file: the message names it; reason() is the system's
// words alone.
class FileError : public std::runtime_error {
   public:
    FileError(const std::string& message, std::string reason)
        : std::runtime_error(message), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

   private:
    std::string reason_;
};

// A new file opened for writing. create() refuses a name that exists in any form
// (O_CREAT | O_EXCL | O_NOFOLLOW; CREATE_NEW on Windows). Failures throw std::runtime_error
// naming the file (FileError).
class ExclusiveFile {
   public:
    ExclusiveFile() = default;
    static ExclusiveFile create(const std::filesystem::path& path);
    // A new file DIRECTORY/.STEM.tmp-<128 random bits in hex>, retried on the (astronomically
    // unlikely) event that the name is taken.
    static ExclusiveFile create_hidden_in(const std::filesystem::path& directory,
                                          const std::string& stem);
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    void write(std::string_view bytes);
    // Flushes to the disk and closes; throws on any failure.
    void close();
    bool is_open() const;
    const std::filesystem::path& path() const { return path_; }

   private:
    // What open_new does when something of the name exists.
    enum class IfTaken { fail, report_closed };
    // The one part each platform writes for itself: PATH created for writing only if nothing
    // of that name exists. Any failure throws FileError, except that a name taken gives back
    // a file that is not open when `if_taken` says so.
    static ExclusiveFile open_new(const std::filesystem::path& path, IfTaken if_taken);

    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
};

// 128 bits from the operating system's random source, in hex.
std::string random_token();
// Fills `bytes` from the operating system's random source; throws std::runtime_error when it
// gives none (random_token's platform part).
void system_random_bytes(unsigned char* bytes, std::size_t count);

// Renames `from` to `to`, replacing a file at `to` (rename; MoveFileExW with
// MOVEFILE_REPLACE_EXISTING). Throws FileError naming both on failure.
void move_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or an empty folder if it is there; never throws.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace platform
