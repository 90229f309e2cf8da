#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starting a program directly, never through a shell: posix_spawn with an argument vector;
// CreateProcessW with a command line quoted so that the C runtime's parser gives the program
// exactly these arguments back.
namespace chainhost::platform {

struct ChildOutput {
    std::filesystem::path out, err;  // files to write the child's stdout and stderr into
                                     // (created or truncated); empty: discarded
};

// Runs `program` with `arguments` (UTF-8), stdin from the null device, and waits for it. An
// interrupt meanwhile stops it (interrupt_cleanup.hpp). Returns its exit status, or -1 when it
// did not exit normally. Throws std::runtime_error when it cannot be started.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const ChildOutput& output = {});

}  // namespace chainhost::platform
