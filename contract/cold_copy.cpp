/*
 * Keeps the values in one page of a shared memory object, a file mapping on Windows and a memfd
 * elsewhere, so the same contents can be mapped repeatedly. The constructor writes them once,
 * view() replaces the current mapping with a new read-only one, and the destructor releases the
 * mapping and then the object.
 */
#include "contract/cold_copy.hpp"
#include "contract/page_size.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace contract {

ColdCopy::ColdCopy(const double* values, std::size_t count) : bytes_(page_size()) {
    if (count * sizeof(double) > bytes_) throw std::length_error("ColdCopy holds one page");
#ifdef _WIN32
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes_),
                                  nullptr);
    if (!mapping_)
        throw std::system_error(int(GetLastError()), std::system_category(), "CreateFileMapping");
    void* writer = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes_);
    if (!writer)
        throw std::system_error(int(GetLastError()), std::system_category(), "MapViewOfFile");
    std::memcpy(writer, values, count * sizeof(double));
    UnmapViewOfFile(writer);
#else
    fd_ = memfd_create("rxnscheck-cold-copy", MFD_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
    // A new memfd is empty, so it is first grown to a full page; bytes after the values read as
    // zero.
    if (ftruncate(fd_, off_t(bytes_)) != 0 ||
        pwrite(fd_, values, count * sizeof(double), 0) != ssize_t(count * sizeof(double))) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        close(fd_);
        throw std::system_error(error, std::generic_category(), "writing a cold copy");
    }
#endif
}

ColdCopy::~ColdCopy() {
#ifdef _WIN32
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
#else
    if (view_) munmap(view_, bytes_);
    if (fd_ >= 0) close(fd_);
#endif
}

const double* ColdCopy::view() {
#ifdef _WIN32
    if (view_) UnmapViewOfFile(view_);
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, bytes_);
    if (!view_)
        throw std::system_error(int(GetLastError()), std::system_category(), "MapViewOfFile");
#else
    if (view_) munmap(view_, bytes_);
    view_ = mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, fd_, 0);
    if (view_ == MAP_FAILED) {
        // MAP_FAILED is not null; without this reset the next view() or the destructor would try
        // to unmap it.
        view_ = nullptr;
        throw std::system_error(errno, std::generic_category(), "mmap of a cold copy");
    }
#endif
    return static_cast<const double*>(view_);
}

}  // namespace contract
