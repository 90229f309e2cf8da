#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starting a program directly, never through a shell (posix_spawn with an argument vector;
// CreateProcessW with a command line quoted by quote_windows_argument, so that the C runtime's
// parser gives the program exactly these arguments back), and waiting for it. A child is never
// left behind: one that outlives its time limit or is told to stop is killed and reaped before
// run_child returns.
namespace platform {

// Where a child's standard output and error go: files of its own (an empty path: the null
// device), never this process's streams. Its standard input is the null device. These three
// are all it inherits: no other handle (descriptor) of this process, another thread's child's
// files among them, is open in the child.
struct ChildStreams {
    std::filesystem::path out, err;
    // New files only, so that a name planted beforehand (a link elsewhere) is refused;
    // otherwise an existing file is truncated. A link is never followed.
    bool new_files_only = false;
};

struct ChildRequest {
    std::filesystem::path program;         // named exactly: no search of the folder or the PATH
    std::vector<std::string> arguments;    // UTF-8, after the program's own name
    std::filesystem::path working_folder;  // empty: this process's
    ChildStreams output;
    std::optional<std::chrono::milliseconds> time_limit;  // none: as long as it takes
    // Asked every few milliseconds while the child runs; true stops it.
    std::function<bool()> should_stop;
    // What a message that it cannot be started calls it; empty: its path.
    std::string name;
};

// How a child ended: exactly one of exited, timed_out, stopped, or killed_by not empty.
struct ChildEnd {
    bool exited = false;  // of itself, with `code`
    int code = 0;
    bool timed_out = false;  // killed at its time limit
    bool stopped = false;    // killed because should_stop said so
    std::string killed_by;   // the signal or exception that ended it otherwise
};

// Runs the child and waits for it. Throws std::runtime_error when it cannot be started.
ChildEnd run_child(const ChildRequest& request);

}  // namespace platform
