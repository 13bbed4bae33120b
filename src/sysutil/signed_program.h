// Starting a program that arrived in a downloaded package, only when its code signature holds.
// The file is held open, with a share mode that lets nobody write, rename or delete it, from
// before the check until the process has been made: the program started is the file checked,
// not one that another process put in its place meanwhile.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace Utils {

// WinVerifyTrust with the generic Authenticode policy, no user interface, the whole chain
// checked; through an open handle of the file when one is given. ERROR_SUCCESS when trusted.
LONG VerifyCodeSignature(const std::wstring& path, HANDLE file = INVALID_HANDLE_VALUE);

// The first check of a process sets up what every later one reuses: the trust provider, the
// system's root store and the default chain engine (under Wine about 0.3 s, against 15 ms for a
// check after it). This does that set-up ahead, on a thread of its own, once per process (true
// when this call started it); the checks themselves stay as they are.
bool PrepareSignatureChecks();

class HeldProgram {
public:
    // Opens the program for reading, sharing nothing but reading. False when it cannot be
    // opened (missing, or already open for writing elsewhere), when its path does not fit a
    // 260-unit buffer or holds a double quote: such a path is refused rather than cut or split.
    bool Open(const std::wstring& path);
    // The signature check of the held file; the result of VerifyCodeSignature.
    LONG Verify() const;
    // Creates the process: the program's quoted path and then arguments (each with its leading
    // blank), no inherited handles, the caller's environment and folder. The record is the
    // caller's. The hold ends with this object, not here.
    bool Start(const std::wstring& arguments, DWORD creationFlags, PROCESS_INFORMATION* started) const;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    base::FileHandle file_;
};

enum class SignedStart { Started, NotOpened, NotTrusted, NotCreated };

// Opens, verifies, creates the process, then lets go of the file. The system error of a failure
// is the thread's last error afterwards.
SignedStart StartSignedProgram(const std::wstring& path, const std::wstring& arguments, DWORD creationFlags,
                               PROCESS_INFORMATION* started);

enum class ProcessState { Running, Ended, Unknown };
// Whether a started process has ended, without waiting; its exit code when it has. Unknown when
// the process cannot be asked (no handle, or the wait or the exit code failed).
ProcessState TestProcess(HANDLE process, DWORD* exitCode);

}  // namespace Utils
