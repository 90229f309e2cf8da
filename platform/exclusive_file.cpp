#include "platform/exclusive_file.hpp"

#include <cstdio>

#include "platform/utf8.hpp"

// The parts of exclusive files that are the same everywhere: the random names and the retry
// on a taken one. Each platform supplies open_new and system_random_bytes.
namespace platform {

std::string random_token() {
    unsigned char bytes[16];
    system_random_bytes(bytes, sizeof bytes);
    std::string hex;
    for (unsigned char byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& path) {
    return open_new(path, IfTaken::fail);
}

ExclusiveFile ExclusiveFile::create_hidden_in(const std::filesystem::path& directory,
                                              const std::string& stem) {
    // 128 random bits that collide nine times running are no accident: the ninth is reported.
    constexpr int kAttempts = 9;
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path path =
            directory / path_from_utf8("." + stem + ".tmp-" + random_token());
        ExclusiveFile file =
            open_new(path, attempt < kAttempts ? IfTaken::report_closed : IfTaken::fail);
        if (file.is_open()) return file;
    }
}

}  // namespace platform
