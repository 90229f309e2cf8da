#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/quote_windows_argument.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// A stream handle of the child's: a file it writes, or the null device (an empty path). Opened
// not inheritable, so that no other child started meanwhile (from another thread) gets it.
struct StreamHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    StreamHandle(const std::filesystem::path& path, DWORD access, DWORD creation,
                 const std::string& name) {
        handle =
            CreateFileW(path.empty() ? L"NUL" : path.c_str(), access,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        path.empty() ? OPEN_EXISTING : creation, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + name + "'s standard stream (error " +
                                     std::to_string(GetLastError()) + ")");
        }
    }
    ~StreamHandle() { CloseHandle(handle); }
    StreamHandle(const StreamHandle&) = delete;
    StreamHandle& operator=(const StreamHandle&) = delete;
};

[[noreturn]] void cannot_start(const std::string& name, DWORD error) {
    throw std::runtime_error("cannot start " + name + " (error " + std::to_string(error) + ")");
}

// The attribute that lets the child inherit these handles and no other of this process's.
struct HandleListAttribute {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    // Kept here: the list points into it until CreateProcessW has run.
    std::vector<HANDLE> handles;
    HandleListAttribute(std::vector<HANDLE> only, const std::string& name)
        : handles(std::move(only)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            cannot_start(name, GetLastError());
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(list);
            cannot_start(name, error);
        }
    }
    ~HandleListAttribute() { DeleteProcThreadAttributeList(list); }
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;
};

// Starts the child with its three streams as the only handles it inherits. The handle list
// takes inheritable handles only, each once (the null device may stand for all three): they
// become inheritable here, and are closed as soon as the child has its own.
PROCESS_INFORMATION start_child(const ChildRequest& request, std::wstring& command,
                                const std::string& name) {
    const StreamHandle null_device({}, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, name);
    const DWORD creation = request.output.new_files_only ? CREATE_NEW : CREATE_ALWAYS;
    std::optional<StreamHandle> out, err;
    if (!request.output.out.empty()) out.emplace(request.output.out, GENERIC_WRITE, creation, name);
    if (!request.output.err.empty()) err.emplace(request.output.err, GENERIC_WRITE, creation, name);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.handle;
    startup.StartupInfo.hStdOutput = out ? out->handle : null_device.handle;
    startup.StartupInfo.hStdError = err ? err->handle : null_device.handle;
    std::vector<HANDLE> handles{startup.StartupInfo.hStdInput};
    for (const HANDLE handle : {startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError}) {
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) {
            handles.push_back(handle);
        }
    }
    for (const HANDLE handle : handles) {
        if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            cannot_start(name, GetLastError());
        }
    }
    const HandleListAttribute only(std::move(handles), name);
    startup.lpAttributeList = only.list;
    PROCESS_INFORMATION process{};
    // Detached from the console, so no console host starts beside it and keeps its files open
    // after it ends.
    if (!CreateProcessW(request.program.c_str(), command.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        request.working_folder.empty() ? nullptr : request.working_folder.c_str(),
                        &startup.StartupInfo, &process)) {
        cannot_start(name, GetLastError());
    }
    CloseHandle(process.hThread);
    return process;
}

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
    const PROCESS_INFORMATION process = start_child(request, command, name);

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
