// The child of child_process_test: `child_probe exit N` prints a line on each stream and exits
// with N; `hang` prints its process id and waits to be killed (30 s at most);
// `write BYTES` writes that many bytes to stdout, byte i being 'a' + i % 26, and to stderr,
// 'a' + 7 i % 26;
// `leave NAME` makes the file NAME in its working folder;
// `reach HANDLE` writes "reached\n" through the handle (a file descriptor on POSIX) of that
// number, if it has one, and says whether it had.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void write_pattern(std::FILE* stream, long bytes, int step) {
    std::string block(4096, '\0');
    for (long written = 0; written < bytes;) {
        for (std::size_t n = 0; n < block.size(); ++n) {
            block[n] = char('a' + (std::size_t(written) + n) * std::size_t(step) % 26);
        }
        const std::size_t now = std::size_t(std::min<long>(bytes - written, long(block.size())));
        std::fwrite(block.data(), 1, now, stream);
        written += long(now);
    }
}

// Whether the handle of this number was open here; if it was, "reached\n" went through it.
bool reach(unsigned long long number) {
    static const char marker[] = "reached\n";
#ifdef _WIN32
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) return false;
    DWORD written = 0;
    WriteFile(handle, marker, DWORD(sizeof marker - 1), &written, nullptr);
#else
    const int descriptor = int(number);
    if (fcntl(descriptor, F_GETFD) == -1) return false;
    [[maybe_unused]] const ssize_t written = write(descriptor, marker, sizeof marker - 1);
#endif
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc == 3) {
        std::printf("out\n");
        std::fprintf(stderr, "err\n");
        return std::atoi(argv[2]);
    }
    if (mode == "hang") {
#ifdef _WIN32
        std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
        std::printf("%ld\n", static_cast<long>(getpid()));
#endif
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (mode == "write" && argc == 3) {
        const long bytes = std::atol(argv[2]);
        write_pattern(stdout, bytes, 1);
        write_pattern(stderr, bytes, 7);
        return 0;
    }
    if (mode == "leave" && argc == 3) {
        std::ofstream(argv[2], std::ios::binary) << "left\n";
        return 0;
    }
    if (mode == "reach" && argc == 3) {
        std::printf(reach(std::strtoull(argv[2], nullptr, 10)) ? "open\n" : "not open\n");
        return 0;
    }
    std::fprintf(stderr, "child_probe: unknown use\n");
    return 99;
}
