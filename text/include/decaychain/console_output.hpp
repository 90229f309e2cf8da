#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

// How chainhost's and rxnscheck's text reaches a Windows console. The programs keep all text
// in UTF-8; a console shown bytes decodes them in its own code page ("é" as "Ã©"), so where a
// standard stream is a console its text goes out as UTF-16 through WriteConsoleW. Files and
// pipes get the UTF-8 bytes unchanged, and on other systems nothing changes.
namespace decaychain {

enum class StreamTarget {
    bytes,    // a file, a pipe, the null device, any stream on POSIX: written as it is
    console,  // a Windows console: written as UTF-16
};

// What the stream of this native handle (a Windows HANDLE; ignored elsewhere) is.
StreamTarget stream_target(void* native_handle);

// The length of the longest start of `bytes` that does not end inside a UTF-8 sequence: what
// can be converted now, the rest waiting for the bytes that complete it.
std::size_t complete_utf8_prefix(std::string_view bytes);

#ifdef _WIN32
// A stream buffer that writes UTF-8 text to the console of `handle` as UTF-16, a line at a
// time (and at every flush).
std::unique_ptr<std::streambuf> console_buffer(void* handle);
#endif

// Makes std::cout and std::cerr write through console_buffer where they are a console; does
// nothing where they are not, or off Windows. Called once, first thing in main.
void use_console_text();

}  // namespace decaychain
