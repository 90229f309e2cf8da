/*
 * Starts a program with posix_spawn and waits for it to end. The redirections and signal settings
 * are prepared as spawn attributes, the child is registered for interrupts while these are held
 * off, and the registration is dropped once waitpid has collected it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "chainhost/app/platform/child_process.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"

extern char** environ;

namespace chainhost::platform {
using ::platform::utf8_of;

int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const ChildOutput& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_NOFOLLOW makes the open fail when the last part of the output path is a symbolic link,
    // rather than truncate the file it leads to.
    const int write_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    posix_spawn_file_actions_addopen(
        &actions, 1, output.out.empty() ? "/dev/null" : output.out.c_str(), write_flags, 0600);
    posix_spawn_file_actions_addopen(
        &actions, 2, output.err.empty() ? "/dev/null" : output.err.c_str(), write_flags, 0600);
    // chainhost blocks its interrupt signals in every thread; the child starts with none
    // blocked and the default handling.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into the strings of `words`, which therefore must not grow or change
    // until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawned = 0;
    {
        // Registered before an interrupt can see a half-started child.
        auto hold = hold_off_interrupts();
        spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (spawned == 0) stop_on_interrupt(pid);
    }
    // Released before the check, so the throw below leaks neither.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno.
        throw std::runtime_error("cannot start " + utf8_of(program) + ": " +
                                 std::strerror(spawned));
    }
    int status = 0;
    // A signal handled in this process can cut the wait short with EINTR while the child still
    // runs, so the wait starts again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    forget_child();
    // A child that calls exit(3) gives 3; one killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace chainhost::platform
