#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

// What chainhost does when it is interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break or
// a closed console on Windows): stop the child it is waiting for, remove every file and folder
// this run created and has not committed, let go of the output folders it holds, and exit with
// 128 + the signal number, saying what became of the folders. A commit holds interrupts off
// while it moves files and looks for one between its moves: when one came, it puts the earlier
// outputs back and stops; otherwise it finishes, and an interrupt after that says the folder
// holds this run's new outputs.
namespace chainhost::platform {

class FolderLock;

// Installs the handling; called once by main before any other thread starts (the handling
// blocks the signals in every thread and waits for them in one of its own).
void install_interrupt_cleanup();

// Files and folders removed on an interrupt, the latest first.
void remove_on_interrupt(const std::filesystem::path& path);
void keep_on_interrupt(const std::filesystem::path& path);
// A folder lock let go of on an interrupt, in its place among the files: after the
// temporaries registered later, before the folder registered earlier.
void release_on_interrupt(FolderLock& lock);
void forget_on_interrupt(FolderLock& lock);
// A folder whose new outputs this run has committed: what an interrupt says from then on.
void note_committed(const std::filesystem::path& folder);

// Runs `program` with `arguments` (UTF-8), its output as `output` says, and waits for it. An
// interrupt meanwhile stops it: the waiting thread kills and reaps it, and the clean-up waits
// for that before it removes anything. Returns its exit status, or -1 when it did not exit
// normally. Throws std::runtime_error when it cannot be started.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const ::platform::ChildStreams& output = {});

// While held, an interrupt waits; used around a commit so that it is all or nothing.
std::unique_lock<std::recursive_mutex> hold_off_interrupts();

// The signal number of an interrupt that has come and is waiting for the hold to end, or 0.
int interrupt_pending();

// What the platform's handler does with an interrupt (a signal number; Ctrl-C is 2, Ctrl-Break
// 21, a closed console 1): waits for any hold to end, cleans up, says so, exits.
[[noreturn]] void interrupted(int signal);
// The same, from the thread that holds the hold and has seen interrupt_pending(): a commit
// that has undone itself, `undone` saying so.
[[noreturn]] void stop_for_interrupt(const std::string& undone);

// The platform's parts: names a signal; writes the line and exits.
std::string interrupt_name(int signal);
[[noreturn]] void exit_after_interrupt(int signal, const std::string& message) noexcept;

}  // namespace chainhost::platform
