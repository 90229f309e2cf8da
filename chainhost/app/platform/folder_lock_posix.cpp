#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "chainhost/app/platform/folder_lock.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"

namespace chainhost::platform {
using ::platform::utf8_of;

namespace {

[[noreturn]] void fail(const std::filesystem::path& directory, const std::filesystem::path& file,
                       int fd, const std::string& reason) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot lock the output folder " + utf8_of(directory) + " (" +
                             utf8_of(file) + "): " + reason);
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& directory, IfHeld if_held,
                       const std::function<void()>& on_wait)
    : path_(directory / kFileName) {
    bool told = false;
    for (;;) {
        // Read-only is all flock needs, so another user's lock file in a shared folder serves
        // too. O_NONBLOCK: a FIFO planted at the name must not hang the open.
        const int fd =
            ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) fail(directory, path_, -1, std::strerror(errno));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            fail(directory, path_, fd, "it is not a regular file");
        }
        {
            // Taken and registered with no interrupt between, so that an interrupt always
            // finds it to release.
            auto hold = hold_off_interrupts();
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // The run before may have removed the file as it let go (release()); then
                // the lock is on a file nobody else will open, and the one to take is the new.
                struct stat named {};
                if (::stat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                    named.st_ino == opened.st_ino) {
                    handle_ = fd;
                    release_on_interrupt(*this);
                    return;
                }
                ::close(fd);
                continue;
            }
            if (errno != EWOULDBLOCK) fail(directory, path_, fd, std::strerror(errno));
        }
        if (if_held == IfHeld::fail) {
            ::close(fd);
            throw FolderInUse("the output folder " + utf8_of(directory) +
                              " is in use by another chainhost run (--no-wait)");
        }
        if (!told && on_wait) on_wait();
        told = true;
        // Waits (interruptibly: interrupts are not held off here) until the holder lets go,
        // then lets go at once and takes it again above, under the hold.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) fail(directory, path_, fd, std::strerror(errno));
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

FolderLock::~FolderLock() {
    auto hold = hold_off_interrupts();
    forget_on_interrupt(*this);
    release();
}

void FolderLock::release() noexcept {
    if (handle_ < 0) return;
    // Removed while still held, so that a run waiting on it sees it is gone and opens anew.
    ::unlink(path_.c_str());
    ::close(int(handle_));
    handle_ = -1;
}

}  // namespace chainhost::platform
