#pragma once

#include <cstdio>
#include <filesystem>

#include "host/byte_sink.hpp"

namespace host {

// A file opened for writing whose every failure, closing included, is an exception naming it.
class FileSink final : public ByteSink {
   public:
    explicit FileSink(const std::filesystem::path& path);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(std::string_view bytes) override;
    void close();

   private:
    [[noreturn]] void fail() const;
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

}  // namespace host
