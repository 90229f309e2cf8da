/*
 * Starts chainhost as a child process for the tests and returns its exit status with all it
 * printed. A run builds argument and environment arrays, sends the child's output to files in a
 * temporary folder, waits for the child to end and reads the files back before the folder goes. A
 * failed start, read or write is thrown as std::runtime_error.
 */
#include "chainhost_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "loader/plugin_library.hpp"

extern char** environ;

namespace hosttest {
namespace fs = std::filesystem;

ProcessResult run_chainhost(const std::vector<std::string>& arguments,
                            const std::string* path_variable) {
    const TemporaryFolder capture;
    const fs::path program = loader::executable_directory() / "chainhost";
    const fs::path out = capture / "stdout", err = capture / "stderr";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, so words must not change until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The inherited PATH is left out so that the child finds one entry only; the "=" in the
        // prefix keeps variables such as PATH_X.
        if (path_variable && std::string(*entry).rfind("PATH=", 0) == 0) continue;
        environment.emplace_back(*entry);
    }
    if (path_variable) environment.push_back("PATH=" + *path_variable);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input meets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    // A signal can interrupt waitpid, so it is called again until it delivers the status.
    while (waitpid(pid, &status, 0) < 0) {
    }
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
    std::string pattern = (fs::temp_directory_path() / "chainhost-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // With an error_code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hosttest
