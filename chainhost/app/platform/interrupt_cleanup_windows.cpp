#include <windows.h>

#include <cstdio>

#include "chainhost/app/platform/interrupt_cleanup.hpp"

namespace chainhost::platform {
namespace {

// Console events as the signal numbers of the C runtime: Ctrl-C is SIGINT (2), Ctrl-Break
// SIGBREAK (21), a closed console, log-off or shut-down the hang-up they are (1).
BOOL WINAPI on_console_event(DWORD event) {
    interrupted(event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 1);
}

}  // namespace

std::string interrupt_name(int signal) {
    return signal == 2 ? "Ctrl-C" : signal == 21 ? "Ctrl-Break" : "the console closing";
}

void exit_after_interrupt(int signal, const std::string& message) noexcept {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    ExitProcess(UINT(128 + signal));
}

void install_interrupt_cleanup() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace chainhost::platform
