#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "chainhost/app/platform/interrupt_cleanup.hpp"

namespace chainhost::platform {

void stop_child(std::intptr_t child) noexcept {
    ::kill(pid_t(child), SIGKILL);
    int status = 0;
    ::waitpid(pid_t(child), &status, 0);
}

void install_interrupt_cleanup() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    // Blocked here, so in every thread started later; only the waiter below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        clean_up_after_interrupt();
        const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        char line[160];
        const int length = std::snprintf(
            line, sizeof line,
            "\nchainhost: stopped by %s; this run's files are removed, earlier outputs untouched\n",
            name);
        if (length > 0) (void)!::write(2, line, std::size_t(length));
        ::_exit(128 + signal);
    }).detach();
}

}  // namespace chainhost::platform
