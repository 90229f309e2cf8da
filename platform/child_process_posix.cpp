#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

extern char** environ;

namespace platform {
namespace {

// Spawn's settings, released however the start ends.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

void open_output(SpawnSettings& settings, int descriptor, const std::filesystem::path& path,
                 bool new_only) {
    if (path.empty()) {
        posix_spawn_file_actions_addopen(&settings.actions, descriptor, "/dev/null", O_WRONLY, 0);
        return;
    }
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (new_only ? O_EXCL : O_TRUNC);
    posix_spawn_file_actions_addopen(&settings.actions, descriptor, path.c_str(), flags, 0600);
}

// The child's status once it has ended; nothing while it runs (`block` false). -1 when it
// cannot be waited for (reaped elsewhere): an end that says neither exit nor signal.
std::optional<int> status_of(pid_t child, bool block) {
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {}
    if (done == 0) return std::nullopt;
    return done == child ? status : -1;
}

}  // namespace

ChildEnd run_child(const ChildRequest& request) {
    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    open_output(settings, 1, request.output.out, request.output.new_files_only);
    open_output(settings, 2, request.output.err, request.output.new_files_only);
    // Its three streams and nothing else: no descriptor this process holds (another thread's
    // files among them) stays open in the child.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
    if (!request.working_folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&settings.actions, request.working_folder.c_str());
    }
    // A program may block signals in its threads (chainhost waits for its interrupts in one of
    // its own); the child starts with none blocked and every one handled by default.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{request.program.string()};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error = posix_spawn(&child, request.program.c_str(), &settings.actions,
                                  &settings.attributes, argv.data(), environ);
    if (error != 0) {
        const std::string name = request.name.empty() ? utf8_of(request.program) : request.name;
        throw std::runtime_error("cannot start " + name + ": " + strerror(error));
    }

    ChildEnd end;
    std::optional<int> status;
    if (!request.time_limit && !request.should_stop) {
        status = status_of(child, true);
    } else {
        const auto deadline = std::chrono::steady_clock::now() +
                              request.time_limit.value_or(std::chrono::milliseconds::zero());
        for (auto pause = std::chrono::microseconds(100); !(status = status_of(child, false));
             pause = std::min(pause * 2, std::chrono::microseconds(5000))) {
            end.timed_out = request.time_limit && std::chrono::steady_clock::now() >= deadline;
            end.stopped = !end.timed_out && request.should_stop && request.should_stop();
            if (end.timed_out || end.stopped) {
                kill(child, SIGKILL);
                status_of(child, true);
                return end;
            }
            std::this_thread::sleep_for(pause);
        }
    }
    if (*status == -1) {
        end.killed_by = "an end that could not be waited for";
    } else if (WIFEXITED(*status)) {
        end.exited = true;
        end.code = WEXITSTATUS(*status);
    } else {
        const int signal_number = WTERMSIG(*status);
        const char* name = sigabbrev_np(signal_number);
        end.killed_by = "signal " + std::to_string(signal_number) +
                        (name ? std::string(" (SIG") + name + ")" : "");
    }
    return end;
}

}  // namespace platform
