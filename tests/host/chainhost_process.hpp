#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out, err;
};

// Runs the chainhost built beside this test program with the given arguments, stdout and
// stderr captured. `path_variable`, when given, replaces PATH for the child.
ProcessResult run_chainhost(const std::vector<std::string>& arguments,
                            const std::string* path_variable = nullptr);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
   public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

   private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

// Every name in a folder, sorted; empty when the folder does not exist.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

}  // namespace hosttest
