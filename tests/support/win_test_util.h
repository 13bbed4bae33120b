// Helpers for the tests that run under Wine against the real system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testutil {

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring Join(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);
bool FileExists(const std::wstring& path);
std::vector<char> ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const void* data, size_t size);
bool WriteText(const std::wstring& path, const std::string& text);

// The folder of the running test program; the build puts its other programs beside it.
std::wstring ProgramFolder();

struct ProcessResult {
    bool started = false;
    bool finished = false;
    DWORD exitCode = 0;
};

// Runs a command line and waits for it (at most timeoutMs).
ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);

std::wstring Quote(const std::wstring& path);

// A shell folder of the user (a CSIDL), made when missing; empty when the system has none.
std::wstring ShellFolder(int csidl);
// The target of a shortcut, through the shell-link object (COM started on the thread); empty
// when it cannot be read.
std::wstring LinkTarget(const std::wstring& link);

}  // namespace testutil
