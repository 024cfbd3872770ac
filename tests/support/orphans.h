#pragma once
// Lets a test see whether a process that the code under test started, and that outlived
// its parent, has been ended: this test process becomes the reaper of orphaned
// descendants, so it can wait for them.

#include <QtGlobal>
#include <chrono>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Windows has no reaping: anyone may wait for a process by its id.
inline bool adopt_orphans() { return true; }

// True when `pid`, which runs until it is ended by force, is gone within `limit`.
inline bool ended_by_sigkill(qint64 pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (pid <= 0) return false;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // gone already
    const bool ended = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}
#else
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

inline bool adopt_orphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// True when the adopted descendant `pid` ends by SIGKILL within `limit`.
inline bool ended_by_sigkill(qint64 pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (pid <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        const pid_t reaped = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (reaped == pid) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        // ECHILD: not adopted yet (its parent may only just have died).
        if (reaped < 0 && errno != ECHILD && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
#endif
