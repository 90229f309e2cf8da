#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/child_process.hpp"
#include "platform/quote_windows_argument.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// A handle the child inherits: a file it writes or the null device (an empty path).
struct InheritedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    InheritedHandle(const std::filesystem::path& path, bool write, bool new_only,
                    const std::string& name) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const DWORD creation = path.empty() ? OPEN_EXISTING : new_only ? CREATE_NEW : CREATE_ALWAYS;
        handle =
            CreateFileW(path.empty() ? L"NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, creation,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + name + "'s standard stream (error " +
                                     std::to_string(GetLastError()) + ")");
        }
    }
    ~InheritedHandle() { CloseHandle(handle); }
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
};

// Asked this often whether to stop.
constexpr DWORD kPollMilliseconds = 5;

}  // namespace

ChildEnd run_child(const ChildRequest& request) {
    const std::string name = request.name.empty() ? utf8_of(request.program) : request.name;
    // The program's name too: its C runtime reads it back as its argv[0].
    std::string line = quote_windows_argument(utf8_of(request.program));
    for (const std::string& argument : request.arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    std::wstring command = wide_from_utf8(line);
    const bool new_only = request.output.new_files_only;
    const InheritedHandle in({}, false, false, name), out(request.output.out, true, new_only, name),
        err(request.output.err, true, new_only, name);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.handle;
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    // Detached from the console, so no console host starts beside it and keeps its files open
    // after it ends.
    if (!CreateProcessW(request.program.c_str(), command.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS, nullptr,
                        request.working_folder.empty() ? nullptr : request.working_folder.c_str(),
                        &startup, &process)) {
        throw std::runtime_error("cannot start " + name + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);

    ChildEnd end;
    const ULONGLONG deadline =
        GetTickCount64() + (request.time_limit ? ULONGLONG(request.time_limit->count()) : 0);
    for (;;) {
        DWORD slice = INFINITE;
        if (request.time_limit) {
            const ULONGLONG now = GetTickCount64();
            slice = now >= deadline ? 0 : DWORD(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        }
        if (request.should_stop) slice = (std::min)(slice, kPollMilliseconds);
        if (WaitForSingleObject(process.hProcess, slice) != WAIT_TIMEOUT) break;
        end.timed_out = request.time_limit && GetTickCount64() >= deadline;
        end.stopped = !end.timed_out && request.should_stop && request.should_stop();
        if (end.timed_out || end.stopped) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseHandle(process.hProcess);
            return end;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    // Exception codes have the two top bits set (0xC0000005 and the like).
    if ((code & 0xC0000000u) == 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        end.killed_by = text;
    } else {
        end.exited = true;
        end.code = int(code);
    }
    return end;
}

}  // namespace platform
