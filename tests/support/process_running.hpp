#pragma once

// Whether a process of this id runs: for the tests that a child process was not left behind.
// A process that has ended and been waited for no longer counts (a zombie on POSIX still
// would, so one that was killed but never reaped shows as running).
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace testsupport {

inline bool process_running(long pid) {
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    return kill(pid_t(pid), 0) == 0;
#endif
}

}  // namespace testsupport
