#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace chainhost_tests {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out, err;
};

// Runs the chainhost built beside this test program with the given arguments (UTF-8),
// stdout and stderr captured. `path_variable`, when given, replaces PATH for the child.
ProcessResult run_chainhost(const std::vector<std::string>& arguments,
                            const std::string* path_variable = nullptr);

// Sets (or, given nothing, unsets) an environment variable of this process, and so of the
// programs it starts, until it goes out of scope.
class ScopedVariable {
   public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

   private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
   public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8.
    std::filesystem::path operator/(const std::string& name) const;

   private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

// Every name in a folder (UTF-8), sorted; empty when the folder does not exist.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

// UTF-8 text of a path, and a path from UTF-8 text, on every platform.
std::string text(const std::filesystem::path& path);
std::filesystem::path path_of(const std::string& utf8);

}  // namespace chainhost_tests
