#pragma once

#include <chrono>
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

// Runs this program again with `arguments`, waits up to `limit` and kills it after that.
ChildEnd run_self(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

}  // namespace rxnscheck
