/*
 * Runs the chainhost program as a child process to time it and to learn its accuracy.
 * ChainhostRunner::run writes the scenario file, times `run` on it, then reads the error from the
 * text `verify` prints. Each child's output goes to files that are read after it exits, and a
 * failure becomes a ChainhostError carrying the child's error text.
 */
#include "bench/peers/chainhost_runs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace peers {
namespace fs = std::filesystem;
namespace {

struct Finished {
    int status = -1;  // exit status, -1 when killed by a signal
    double seconds = 0;
    std::string out, err;
};

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with stdin empty and stdout, stderr into files beside the scenario.
Finished run_program(const fs::path& program, std::vector<std::string> words,
                     const fs::path& capture_stem) {
    // The program's name becomes argv[0]. It is inserted before the pointers are taken, since
    // changing words afterwards could leave them dangling.
    words.insert(words.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const fs::path out = capture_stem.string() + ".out", err = capture_stem.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A file, unlike a pipe, cannot fill up and block the child while the parent only waits.
    // Truncation removes the text of an earlier run of the same name.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself, and nonzero means there is no child to wait
    // for.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw ChainhostError("cannot start " + program.string(), false);
    int status = 0;
    // A signal can interrupt the wait and make it return -1, so it is repeated.
    while (waitpid(pid, &status, 0) < 0) {}
    Finished finished;
    // The clock stops before the captured output is read, so that reading is not charged to the
    // child.
    finished.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.out = read_text(out);
    finished.err = read_text(err);
    return finished;
}

void require_success(const Finished& f, const std::string& what) {
    if (f.status == 0) return;
    throw ChainhostError(what + " exited with status " + std::to_string(f.status) + ": " + f.err,
                         f.status == 2);
}

}  // namespace

ChainhostRunner::ChainhostRunner(fs::path chainhost, fs::path work_folder)
    : chainhost_(std::move(chainhost)), work_(std::move(work_folder)) {}

ChainhostRun ChainhostRunner::run(const std::string& name, const nlohmann::json& scenario) const {
    const fs::path file = work_ / (name + ".json");
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // child opens it.
    std::ofstream(file) << scenario.dump() << "\n";
    const fs::path out = work_ / (name + "-out");
    const Finished ran =
        run_program(chainhost_, {"run", file.string(), "--threads", "1", "--out", out.string()},
                    work_ / (name + "-run"));
    require_success(ran, "chainhost run " + file.string());
    // verify exits with status 1 over its tolerance: any error is measured here, not judged.
    Finished verified = run_program(chainhost_, {"verify", file.string(), "--threads", "1"},
                                    work_ / (name + "-verify"));
    // Only status 1 is accepted in this way; status 2, other codes and death by a signal still
    // throw.
    if (verified.status == 1) verified.status = 0;
    require_success(verified, "chainhost verify " + file.string());
    const std::string marker = "largest relative error ";
    const std::size_t at = verified.out.find(marker);
    if (at == std::string::npos) {
        throw ChainhostError(
            "chainhost verify printed no \"" + marker + "\" line:\n" + verified.out, false);
    }
    ChainhostRun result;
    result.seconds = ran.seconds;
    // stod reads the number after the marker and ignores what follows: "largest relative error
    // 1.23e-07 ..." gives 1.23e-07.
    result.largest_error = std::stod(verified.out.substr(at + marker.size()));
    return result;
}

}  // namespace peers
