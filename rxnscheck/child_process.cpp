/*
 * Starts this same executable again as a child, with its output sent to files, and turns the way
 * it ended into a ChildEnd. run_self has one body for Windows and one for POSIX; both wire up the
 * standard streams, start the child and wait up to the limit, and on a timeout they kill it and
 * wait again, so that it has ended before they return. A child that cannot be started is an
 * exception, while a timeout, an exit code or a crash is told in the result. child_stem and
 * constants_arguments only build text, for file names and for the child's command line.
 */
#include "rxnscheck/child_process.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/program_path.hpp"
#include "platform/quote_windows_argument.hpp"
#include "platform/utf8.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace rxnscheck {

#ifdef _WIN32
namespace {

// A handle the child inherits: a file it writes (created empty) or the null device it reads.
struct InheritedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    InheritedHandle(const std::wstring& path, bool write) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Throwing here skips the destructor, so an invalid handle is never closed.
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open a child process's standard stream (error " +
                                     std::to_string(GetLastError()) + ")");
        }
    }
    // Closes the parent's handle only; the child holds inherited ones of its own.
    ~InheritedHandle() { CloseHandle(handle); }
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
};

}  // namespace

ChildEnd run_self(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                  const ChildOutputFiles& output, const std::filesystem::path& working_folder) {
    const std::filesystem::path program = platform::program_path();
    // Windows passes one command line, not a list, so each argument is quoted separately; the
    // program's path comes first because the child reads it as argument 0.
    std::string line = platform::quote_windows_argument(platform::utf8_of(program));
    for (const std::string& argument : arguments) {
        line += ' ';
        line += platform::quote_windows_argument(argument);
    }
    std::wstring command = platform::wide_from_utf8(line);
    const InheritedHandle in(L"NUL", false), out(output.out.wstring(), true),
        err(output.err.wstring(), true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.handle;
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer; the TRUE lets the
    // child inherit the stream handles.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        working_folder.empty() ? nullptr : working_folder.c_str(), &startup,
                        &process)) {
        throw std::runtime_error("cannot start a child process (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    ChildEnd end;
    if (WaitForSingleObject(process.hProcess, DWORD(limit.count())) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only requests the end, so this second wait is what makes sure the child
        // is gone.
        WaitForSingleObject(process.hProcess, INFINITE);
        end.timed_out = true;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Exception codes have the two top bits set (0xC0000005 and the like).
        if ((code & 0xC0000000u) == 0xC0000000u) {
            char text[32];
            snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
            end.killed_by = text;
        } else {
            end.exited = true;
            end.code = int(code);
        }
    }
    CloseHandle(process.hProcess);
    return end;
}
#else
ChildEnd run_self(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                  const ChildOutputFiles& output, const std::filesystem::path& working_folder) {
    // An absolute path, so the change of folder below does not affect which program is started.
    const std::string program = "/proc/self/exe";
    std::vector<std::string> all{"rxnscheck"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    // argv points into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    // New files only: a name planted in the temporary folder (a link elsewhere) is refused.
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    posix_spawn_file_actions_addopen(&streams, 1, output.out.c_str(), create, 0600);
    posix_spawn_file_actions_addopen(&streams, 2, output.err.c_str(), create, 0600);
    // File actions run in the order they were added: relative output paths are opened from the
    // parent's folder, before the child moves to its own.
    if (!working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&streams, working_folder.c_str());
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &streams, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    // posix_spawn returns its error number instead of setting errno.
    if (error)
        throw std::runtime_error(std::string("cannot start a child process: ") + strerror(error));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    ChildEnd end;
    // The pause doubles from 100 us (200, 400, up to 3200) and then stays at 5000, so a short
    // child is noticed quickly and a long one costs few wake-ups.
    for (auto pause = std::chrono::microseconds(100);;
         pause = std::min(pause * 2, std::chrono::microseconds(5000))) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, which would otherwise remain as a zombie.
            waitpid(child, &status, 0);
            end.timed_out = true;
            return end;
        }
        std::this_thread::sleep_for(pause);
    }
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        // The abbreviation comes without its prefix, or null for an unknown number: 11 gives
        // "signal 11 (SIGSEGV)" on Linux.
        const char* name = sigabbrev_np(signal_number);
        end.killed_by = "signal " + std::to_string(signal_number) +
                        (name ? std::string(" (SIG") + name + ")" : "");
    }
    return end;
}
#endif

std::string child_stem(const std::string& prefix) {
    static int serial = 0;
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const long id = getpid();
#endif
    // The serial is raised before use: prefix "run-" in process 4321 gives "run-4321-1", then
    // "run-4321-2".
    return prefix + std::to_string(id) + "-" + std::to_string(++serial);
}

std::vector<std::string> constants_arguments(const std::vector<double>& constants) {
    std::vector<std::string> arguments;
    if (constants.empty()) return arguments;
    arguments.push_back("--constants");
    for (double c : constants) {
        // The longest %.17g text of a finite double is 24 characters, so 40 cannot cut one short;
        // 0.1 becomes 0.10000000000000001.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", c);
        arguments.push_back(text);
    }
    return arguments;
}

}  // namespace rxnscheck
