#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace rxnscheck {

// How a child process ended.
struct ChildEnd {
    bool timed_out = false;
    bool exited = false;  // exited normally with `code`
    int code = 0;
    std::string killed_by;  // the signal or exception, when it neither exited nor timed out
};

// Where a child's standard output and error go: files of its own, never the parent's streams,
// so nothing it prints can land inside the report. Its standard input is the null device.
struct ChildOutputFiles {
    std::filesystem::path out, err;
};

// Runs this program again with `arguments` in the folder `working_folder` (by default this
// process's), waits up to `limit` and kills it after that.
ChildEnd run_self(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                  const ChildOutputFiles& output, const std::filesystem::path& working_folder = {});

// A stem for the files of one child process in the temporary folder that no other rxnscheck
// running at the same time uses: PREFIX, this process's id and a serial number.
std::string child_stem(const std::string& prefix);

// "--constants" and each constant in all 17 digits, which the child reads back as the same
// doubles; nothing when there are none.
std::vector<std::string> constants_arguments(const std::vector<double>& constants);

}  // namespace rxnscheck
