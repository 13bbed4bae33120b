// Running the real program (or another program of the build) from a test, under Wine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/win_test_util.h"

namespace testutil {

// A copy of Quenlo.exe in a folder of its own with a tail.ini beside it, which the copy reads in
// place of its own tail. The folder is a new temporary one unless one is given.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& tail, const std::wstring& folder = std::wstring());
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    const std::wstring& Exe() const { return exe_; }
    const std::wstring& Folder() const { return folder_; }
    bool ok() const { return ok_; }

private:
    std::wstring folder_, exe_;
    bool ownFolder_;
    bool ok_ = false;
};

// A started process; ended hard when the object goes and the process is still running.
class Running {
public:
    Running() = default;
    explicit Running(const std::wstring& commandLine) { Start(commandLine); }
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Start(const std::wstring& commandLine);
    bool started() const { return info_.hProcess != nullptr; }
    HANDLE process() const { return info_.hProcess; }
    DWORD processId() const { return info_.dwProcessId; }
    // The thread that runs the program's entry: its id is the ThID of the program's own entries.
    DWORD mainThreadId() const { return info_.dwThreadId; }
    bool Alive() const { return started() && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or kStillRunning when the process has not ended within ms.
    DWORD Wait(DWORD ms) const;
    void Kill();

    static constexpr DWORD kStillRunning = 0xFFFFFFFF;

private:
    PROCESS_INFORMATION info_{};
};

// The dialog window (class #32770) of a process, once it exists; null when the process ends first
// or none appears within ms.
HWND WaitForDialog(const Running& process, DWORD ms = 20000);

std::wstring WindowTitle(HWND window);

// Polls condition every 50 ms until it holds or ms have passed.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (condition()) return true;
        Sleep(50);
    }
    return condition();
}

// One log entry taken apart.
struct LogEntry {
    std::wstring text;      // the whole entry, as written
    DWORD threadId = 0;
    std::wstring function;
    std::wstring category;  // "[Installer]", "[Deleter]", ...
    std::wstring message;
    bool whole = false;     // the entry has the shape the logger writes
};

std::vector<LogEntry> ParseEntries(const std::wstring& logText);

}  // namespace testutil
