#pragma once

#include <cstddef>
#include <string>

namespace rxnscheck {

// A child process running one check names what killed it before it dies: the signal or
// exception, the faulting address, whether it was a read or a write, and which argument array
// the address belongs to (or whose end it is just past). The arrays are registered as checks
// build them.

// From now on a fatal signal (POSIX) or an unhandled exception (Windows) appends one line to
// `report_file` (UTF-8) and ends the process with that signal or exception code.
void install_crash_reporter(const std::string& report_file);

// Registers an argument array: `label` (a string literal or otherwise lasting) for the
// `bytes` from `begin`, which end at a page that faults. Entries are numbered from 1.
void watch_array(const char* label, const void* begin, std::size_t bytes, bool read_only);
// Forgets every array (they are about to be unmapped).
void forget_arrays();

// Where `address` lies, in the host's terms: "entry 5 of amounts, past its end (...)", "entry 0
// of amounts, before entry 1, where it starts", or empty.
std::string describe_address(const void* address, bool write);

}  // namespace rxnscheck
