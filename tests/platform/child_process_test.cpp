// platform::run_child with a real child (child_probe.cpp): how it ended, its output whole in
// files of its own, its working folder, no handle of this process in the child but its
// streams, and a child that hangs killed and reaped at its time limit or when the caller says
// stop, never left running.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/program_path.hpp"
#include "support/process_running.hpp"

namespace {

namespace fs = std::filesystem;
using platform::ChildEnd;
using platform::ChildRequest;
using platform::run_child;
using std::chrono::milliseconds;

struct Folder {
    fs::path path = fs::temp_directory_path() / ("child-process-test-" + platform::random_token());
    Folder() { fs::create_directory(path); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path probe() {
#ifdef _WIN32
    return platform::program_path().parent_path() / "child_probe.exe";
#else
    return platform::program_path().parent_path() / "child_probe";
#endif
}

ChildRequest started_with(const std::vector<std::string>& arguments) {
    ChildRequest request;
    request.program = probe();
    request.arguments = arguments;
    return request;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string pattern(long bytes, int step) {
    std::string text(std::size_t(bytes), '\0');
    for (std::size_t n = 0; n < text.size(); ++n) text[n] = char('a' + n * std::size_t(step) % 26);
    return text;
}

// Waited for in one go, and polled (a time limit it keeps to and a caller that never says
// stop): the exit status and both streams, each in its own file.
TEST(ChildProcess, AChildThatExitsGivesItsStatusAndItsOutput) {
    for (const bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "polled" : "waited for");
        Folder folder;
        ChildRequest request = started_with({"exit", "3"});
        request.output = {folder.path / "out", folder.path / "err"};
        if (polled) {
            request.time_limit = milliseconds(60000);
            request.should_stop = [] { return false; };
        }
        const ChildEnd end = run_child(request);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.code, 3);
        EXPECT_FALSE(end.timed_out || end.stopped);
        EXPECT_EQ(end.killed_by, "");
        EXPECT_EQ(read_file(folder.path / "out"), "out\n");
        EXPECT_EQ(read_file(folder.path / "err"), "err\n");
    }
}

// Far more than a pipe holds, every byte in its place; an existing file is truncated, unless
// new files only are asked for, when the child does not start and the file is untouched.
TEST(ChildProcess, OutputIsCapturedWholeAndExistingFilesAreTruncatedOrRefused) {
    Folder folder;
    const fs::path out = folder.path / "out", err = folder.path / "err";
    std::ofstream(out) << std::string(3 << 20, 'x');
    const long bytes = 1 << 20;
    ChildRequest request = started_with({"write", std::to_string(bytes)});
    request.output = {out, err};
    request.time_limit = milliseconds(60000);
    const ChildEnd end = run_child(request);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(read_file(out) == pattern(bytes, 1)) << fs::file_size(out) << " bytes";
    EXPECT_TRUE(read_file(err) == pattern(bytes, 7)) << fs::file_size(err) << " bytes";

    std::ofstream(out, std::ios::trunc) << "someone else's";
    fs::remove(err);
    request = started_with({"exit", "0"});
    request.output = {out, err, true};
    EXPECT_THROW(run_child(request), std::runtime_error);
    EXPECT_EQ(read_file(out), "someone else's");
}

TEST(ChildProcess, RunsInTheWorkingFolderItIsGiven) {
    Folder folder;
    fs::create_directory(folder.path / "work");
    ChildRequest request = started_with({"leave", "here"});
    request.working_folder = folder.path / "work";
    const ChildEnd end = run_child(request);
    EXPECT_TRUE(end.exited && end.code == 0);
    EXPECT_EQ(read_file(folder.path / "work" / "here"), "left\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "here"));
}

// A child that hangs, ended by its time limit or by the caller: reported as such, and killed
// and reaped before run_child returns.
TEST(ChildProcess, AHangingChildIsKilledAtItsTimeLimitOrWhenTheCallerSaysStop) {
    for (const bool by_caller : {false, true}) {
        SCOPED_TRACE(by_caller ? "stopped by the caller" : "time limit");
        Folder folder;
        const fs::path out = folder.path / "out";
        ChildRequest request = started_with({"hang"});
        request.output.out = out;
        bool asked_after_start = false;
        if (by_caller) {
            request.time_limit = milliseconds(20000);  // only if stopping failed
            // Stops it once it has said that it runs.
            request.should_stop = [&] {
                asked_after_start = read_file(out).find('\n') != std::string::npos;
                return asked_after_start;
            };
        } else {
            request.time_limit = milliseconds(200);
        }
        const auto start = std::chrono::steady_clock::now();
        const ChildEnd end = run_child(request);
        EXPECT_EQ(end.timed_out, !by_caller);
        EXPECT_EQ(end.stopped, by_caller);
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.killed_by, "");
        if (by_caller) {
            EXPECT_TRUE(asked_after_start);
        } else {
            EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
        }
        // A loaded Wine can take longer than the time limit to start a process, which is then
        // killed before it says its id.
        const std::string pid = read_file(out);
        if (by_caller) {
            ASSERT_FALSE(pid.empty()) << "the child never ran";
        }
        if (!pid.empty()) {
            EXPECT_FALSE(testsupport::process_running(std::stol(pid))) << "left running: " << pid;
        }
    }
}

// A file this process holds open for writing, with a handle (a descriptor) any child may
// inherit: as another thread's child's output file is while that thread starts its child.
struct InheritableFile {
    unsigned long long number = 0;
#ifdef _WIN32
    HANDLE handle;
    explicit InheritableFile(const fs::path& path) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + path.string());
        }
        number = reinterpret_cast<std::uintptr_t>(handle);
    }
    ~InheritableFile() { CloseHandle(handle); }
#else
    int descriptor;
    explicit InheritableFile(const fs::path& path)
        : descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)) {
        if (descriptor == -1) throw std::runtime_error("cannot open " + path.string());
        number = unsigned(descriptor);
    }
    ~InheritableFile() { close(descriptor); }
#endif
    InheritableFile(const InheritableFile&) = delete;
    InheritableFile& operator=(const InheritableFile&) = delete;
};

// The child has its own three streams and nothing else of this process's: a file it kept open
// would stay undeletable on Windows, and look unfinished to whoever waits for it to close.
TEST(ChildProcess, AChildGetsNoHandleOfThisProcessButItsOwnStreams) {
    Folder folder;
    const fs::path other = folder.path / "another child's output";
    InheritableFile open_here(other);
    ChildRequest request = started_with({"reach", std::to_string(open_here.number)});
    request.output.out = folder.path / "out";
    const ChildEnd end = run_child(request);
    ASSERT_TRUE(end.exited && end.code == 0);
    EXPECT_EQ(read_file(other), "")
        << "the child says the handle was " << read_file(folder.path / "out");
}

TEST(ChildProcess, AProgramThatCannotStartIsNamedInTheError) {
    Folder folder;
    for (const std::string& name : {std::string(), std::string("the missing helper")}) {
        try {
            ChildRequest request;
            request.program = folder.path / "missing";
            request.name = name;
            run_child(request);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            const std::string expected =
                "cannot start " + (name.empty() ? (folder.path / "missing").string() : name);
            EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
        }
    }
}

}  // namespace
