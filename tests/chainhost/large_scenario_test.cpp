// A 100 MB scenario (fifty million cell values) read by chainhost under an address-space
// limit, as on a machine short of memory: it is read in about the memory its doubles take, and
// where even that is not there, the run stops with status 3 saying so, never with an abort.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "chainhost_process.hpp"
#include "loader/plugin_library.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHAINHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHAINHOST_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using chainhost_tests::ProcessResult;
using chainhost_tests::TemporaryFolder;

// chainhost run with its address space limited to `bytes`.
ProcessResult run_limited(const std::vector<std::string>& arguments, rlim_t bytes,
                          const TemporaryFolder& folder) {
    const fs::path program = loader::executable_directory() / "chainhost";
    const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{bytes, bytes};
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_AS, &limit) != 0 || out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 ||
            dup2(err_fd, 2) < 0) {
            _exit(125);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status))
        result.err = "killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
    result.out = chainhost_tests::read_file(out);
    result.err += chainhost_tests::read_file(err);
    return result;
}

// 5000 x 5000 cells, k3 and k4 given for each: 100 MB of the shortest numbers there are, the
// most doubles a file of that size can hold.
void write_large_scenario(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::int64_t cells = 5000LL * 5000;
    std::string twos, ones;
    for (int n = 0; n < 1 << 19; ++n) twos += "2,", ones += "1,";
    auto values = [&](const std::string& block, const char* last) {
        for (std::int64_t left = cells - 1; left > 0; left -= 1 << 19) {
            out.write(block.data(), std::streamsize(std::min<std::int64_t>(left, 1 << 19) * 2));
        }
        out << last;
    };
    out << R"({"plugin": "cellchain", "grid": [5000, 5000, 1],)"
        << R"( "host_constants": [0.005, 0.003, 0.8, 0.75, 0.65], "cell_values": {"k3": [)";
    values(twos, "2], \"k4\": [");
    values(ones, "1]}, ");
    out << R"("amounts": [100, 0, 0, 0], "divisors": [1, 1, 1, 1], "end_time": 10,)"
        << R"( "output_interval": 10, "rtol": 1e-6, "atol": 1e-9})";
    ASSERT_TRUE(out.good());
}

TEST(LargeScenario, IsReadUnderAGigabyteAndRunningOutOfMemoryIsStatus3SayingWhile) {
#ifdef CHAINHOST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory leaves nothing under an address-space limit";
#else
    TemporaryFolder folder;
    write_large_scenario(folder / "large.json");
    ASSERT_GT(fs::file_size(folder / "large.json"), 99'000'000u);

    // Read whole under 1 GiB, it is then refused for what its run would need.
    const ProcessResult read =
        run_limited({"verify", (folder / "large.json").string()}, rlim_t(1) << 30, folder);
    EXPECT_EQ(read.status, 2) << read.err;
    EXPECT_NE(read.err.find("large.json: field \"grid\": 25000000 cells need more memory than "
                            "there is"),
              std::string::npos)
        << read.err;

    // Under 200 MiB even its doubles do not fit.
    for (const char* command : {"verify", "run"}) {
        std::vector<std::string> arguments{command, (folder / "large.json").string()};
        if (std::string(command) == "run") {
            arguments.insert(arguments.end(), {"--out", (folder / "out").string()});
        }
        const ProcessResult short_of_memory = run_limited(arguments, rlim_t(200) << 20, folder);
        EXPECT_EQ(short_of_memory.status, 3) << short_of_memory.err;
        EXPECT_NE(short_of_memory.err.find("chainhost: out of memory while reading the scenario "),
                  std::string::npos)
            << short_of_memory.err;
        EXPECT_NE(short_of_memory.err.find("large.json (95 MiB)\n"), std::string::npos)
            << short_of_memory.err;
        EXPECT_EQ(short_of_memory.out, "");
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
#endif
}

// A million output cells listed one by one (12 MB) make a document of a million small
// arrays, whose release used to allocate (and abort, in a destructor) where memory was short.
TEST(LargeScenario, ALongListOfOutputCellsShortOfMemoryIsStatus3) {
#ifdef CHAINHOST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory leaves nothing under an address-space limit";
#else
    TemporaryFolder folder;
    {
        std::ofstream out(folder / "cells.json", std::ios::binary);
        out << R"({"plugin": "cellchain", "grid": [1000, 1000, 1],)"
            << R"( "host_constants": [0.005, 0.003, 0.8, 0.75, 0.65],)"
            << R"( "cell_values": {"k3": 0.002, "k4": 0.001}, "amounts": [100, 0, 0, 0],)"
            << R"( "divisors": [1, 1, 1, 1], "end_time": 10, "output_interval": 10,)"
            << R"( "rtol": 1e-6, "atol": 1e-9, "output_cells": [)";
        for (int j = 1; j <= 1000; ++j) {
            for (int i = 1; i <= 1000; ++i) {
                out << (i + j > 2 ? ",[" : "[") << i << ',' << j << ",1]";
            }
        }
        out << "]}";
    }
    const ProcessResult result =
        run_limited({"verify", (folder / "cells.json").string()}, rlim_t(100) << 20, folder);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("chainhost: out of memory while reading the scenario "),
              std::string::npos)
        << result.err;
#endif
}

}  // namespace
