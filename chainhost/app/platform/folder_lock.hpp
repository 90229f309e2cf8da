#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>

// An output folder held by one run at a time: an advisory lock on the hidden file
// FOLDER/.chainhost.lock (flock on POSIX; on Windows the file opened with no sharing at all,
// deleted when it closes). Every run into a folder takes it before its first temporary and
// lets go after its commit, so two runs never mix their files, and whatever temporaries of
// chainhost's are in the folder while it is held were left by a run that is gone.
namespace chainhost::platform {

// Another run holds the folder, and the caller would not wait.
class FolderInUse : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

class FolderLock {
   public:
    static constexpr const char* kFileName = ".chainhost.lock";
    enum class IfHeld { wait, fail };

    // Takes the lock of DIRECTORY (a folder that exists). When another run holds it: with
    // IfHeld::wait, calls `on_wait` once and waits until it is free; with IfHeld::fail, throws
    // FolderInUse naming the folder. Any other failure throws std::runtime_error naming it.
    // Once taken it is released on an interrupt too (interrupt_cleanup.hpp), so the lock
    // file never outlives a run that ends by itself or by a signal it handles.
    FolderLock(const std::filesystem::path& directory, IfHeld if_held,
               const std::function<void()>& on_wait = {});
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Removes the lock file and lets go; the next run makes a new one. Safe to call twice, and
    // from the interrupt cleanup.
    void release() noexcept;
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
};

}  // namespace chainhost::platform
