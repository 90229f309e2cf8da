/*
 * Receives SIGINT, SIGTERM and SIGHUP with sigwait on a thread of its own, so the clean-up runs as
 * ordinary code that may lock and allocate, as a signal handler could not.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "chainhost/app/platform/interrupt_cleanup.hpp"

namespace chainhost::platform {

std::string interrupt_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

void exit_after_interrupt(int signal, const std::string& message) noexcept {
    (void)!::write(2, message.data(), message.size());
    ::_exit(128 + signal);
}

void install_interrupt_cleanup() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    // Blocked here, so in every thread started later; only the waiter below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Copies the set, since the detached thread outlives this function's locals.
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {}
        interrupted(signal);
    }).detach();
}

}  // namespace chainhost::platform
