/*
 * Wraps a C file handle so that failed opens, writes and closes surface as exceptions.
 */
#include "host/file_sink.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace host {

FileSink::FileSink(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.string().c_str(), "wb");
    if (!file_) fail();
    // Writers hand over large pieces already; stdio's own buffer would only copy them again.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

FileSink::~FileSink() {
    // Closes without a check, since a destructor should not throw; call close() to learn of
    // errors.
    if (file_) std::fclose(file_);
}

void FileSink::write(std::string_view bytes) {
    if (!file_ || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
}

void FileSink::close() {
    if (!file_) return;
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    const bool close_failed = std::fclose(file_) != 0;
    // Cleared before fail() can throw, so the destructor does not close the handle again.
    file_ = nullptr;
    if (failed || close_failed) fail();
}

void FileSink::fail() const {
    throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

}  // namespace host
