#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

// What chainhost does when it is interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break or
// a closed console on Windows): stop the child it is waiting for, remove every file and folder
// this run created and has not committed, and exit with 128 + the signal number. Previous
// outputs are never touched: a commit holds interrupts off until it is complete.
namespace chainhost::platform {

// Installs the handling; called once by main before any other thread starts (the handling
// blocks the signals in every thread and waits for them in one of its own).
void install_interrupt_cleanup();

// Files and folders removed on an interrupt, the latest first.
void remove_on_interrupt(const std::filesystem::path& path);
void keep_on_interrupt(const std::filesystem::path& path);

// The child process waited for (a pid, or a process HANDLE on Windows), stopped on an interrupt.
void stop_on_interrupt(std::intptr_t child);
void forget_child();

// While held, an interrupt waits; used around a commit so that it is all or nothing.
std::unique_lock<std::recursive_mutex> hold_off_interrupts();

// The cleanup itself, run by the platform's handler: stops the child, removes the files.
void clean_up_after_interrupt() noexcept;
// The platform's part: ends the registered child.
void stop_child(std::intptr_t child) noexcept;

}  // namespace chainhost::platform
