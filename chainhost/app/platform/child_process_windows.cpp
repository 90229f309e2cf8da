/*
 * Starts a program with CreateProcessW and waits for it to end. The arguments are joined into one
 * quoted command line, the three standard streams are opened as inheritable handles, and the child
 * is registered for interrupts while these are held off. The process handle stays open until the
 * exit status is read.
 */
#include <windows.h>

#include <stdexcept>

#include "chainhost/app/platform/child_process.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/quote_windows_argument.hpp"
#include "platform/utf8.hpp"

namespace chainhost::platform {
using ::platform::quote_windows_argument;
using ::platform::utf8_of;
using ::platform::wide_from_utf8;

namespace {

// Opens a file for the child to inherit, which the TRUE in the security attributes permits. An
// empty path means the null device; writing creates or empties the file, reading needs it to
// exist.
HANDLE inheritable(const std::filesystem::path& path, bool write) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring name = path.empty() ? std::wstring(L"NUL") : path.wstring();
    return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const ChildOutput& output) {
    // The program's name too: its C runtime reads it back as its argv[0].
    std::string line = quote_windows_argument(utf8_of(program));
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring command = wide_from_utf8(line);

    const HANDLE in = inheritable({}, false), out = inheritable(output.out, true),
                 err = inheritable(output.err, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag Windows ignores the three handles set below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD start_error = 0;
    {
        auto hold = hold_off_interrupts();
        // The program is named exactly: no search of the current folder or the PATH. Detached
        // from the console, so no console host starts beside it and keeps its files open after
        // it ends.
        started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                 DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
        // Read at once, since later calls such as CloseHandle may replace the thread's last error.
        start_error = GetLastError();
        if (started) stop_on_interrupt(reinterpret_cast<std::intptr_t>(process.hProcess));
    }
    // The child has its own inherited copies, so closing these does not cut off its streams.
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        throw std::runtime_error("cannot start " + utf8_of(program) + " (error " +
                                 std::to_string(start_error) + ")");
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Withdrawn while the handle is still open, as the registration holds that same handle.
    forget_child();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}

}  // namespace chainhost::platform
