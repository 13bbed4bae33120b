// The single-instance guard: one installer, uninstaller or updater window per logon session.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

class OneInstanceST {
public:
    // True when this process is the first instance; it then owns the guard until it ends.
    // Otherwise the window whose title holds text is brought back (when it takes input) and
    // false is returned. Only the first call of a process asks the system; later calls give
    // the first answer again.
    static bool Check(const std::wstring& text);

    virtual ~OneInstanceST() = default;

    OneInstanceST(const OneInstanceST&) = delete;
    OneInstanceST& operator=(const OneInstanceST&) = delete;

private:
    OneInstanceST() = default;

    base::KernelHandle mutex_;
    bool checked_ = false;
    bool first_ = false;
};

namespace app {

constexpr const wchar_t* kInstanceMutexName = L"MorvathInstaller";

// Walks the top-level windows and restores the first one whose title holds text, unless it is
// disabled (busy with a modal box); the walk ends at that window either way.
void RestoreWindowWithTitle(const std::wstring& text);

// What a dialog's ExitAsSecondInstance does: ends the process at once with exit code 1,
// writing nothing more.
[[noreturn]] void EndAsSecondInstance();

}  // namespace app
