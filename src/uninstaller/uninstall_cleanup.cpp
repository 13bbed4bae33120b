// The uninstaller's half of the self-delete cleanup: a copy of the program in a folder of this
// run's own, held open so that it is deleted once nothing uses it, started as the cleanup run.
#include <windows.h>

#include <cwchar>

#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "logging/logger.h"
#include "uninstaller/cleanup_copy.h"
#include "uninstaller/uninstall_rules.h"
#include "uninstaller/uninstaller_dlg.h"

namespace {

constexpr const wchar_t* kFunction = L"WebUninstallerDlg::doCleanupBeforeExit";
constexpr DWORD kStartWaitMs = 1000;

// A folder made by MakeCopyFolder, removed again (when empty) unless Keep is called.
class CopyFolder {
public:
    ~CopyFolder()
    {
        if (!path_.empty() && !kept_) RemoveDirectoryW(path_.c_str());
    }
    bool Make(const wchar_t* parent) { return uninstaller::MakeCopyFolder(parent, path_); }
    void Keep() { kept_ = true; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    bool kept_ = false;
};

// text into a buffer of kPathCapacity; false when it does not fit (it is never cut).
bool FitsPathBuffer(const std::wstring& text, wchar_t (&buffer)[uninstaller::kPathCapacity])
{
    if (text.size() >= uninstaller::kPathCapacity) return false;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

void WebUninstallerDlg::doCleanupBeforeExit()
{
    if (!doSelfDeletion) {
        CLogger::Log(kFunction, 350, false,
                     L"doCleanupBeforeExit - cancel execution of this method as doSelfDeletion was not marked!");
        return;
    }
    CLogger::Log(kFunction, 354, false, L"doCleanupBeforeExit - Starting cleanup flow!");

    const TailData& tail = TailParserST::GetInstance()->Data();
    const std::wstring backend = tail.BRAND_BACKEND_NAME.str();
    const std::wstring installPath = tail.installPath.str();
    // Both end up in the cleanup run's command line and name folders it deletes.
    if (const wchar_t* problem = uninstaller::BackendNameProblem(backend)) {
        CLogger::Log(kFunction, __LINE__, false,
                     L"doCleanupBeforeExit - no cleanup run: the back-end name \"%s\" is refused, %s", backend, problem);
        return;
    }
    if (!installPath.empty()) {
        if (const wchar_t* problem = uninstaller::InstallPathProblem(installPath)) {
            CLogger::Log(kFunction, __LINE__, false,
                         L"doCleanupBeforeExit - no cleanup run: the installation path \"%s\" is refused, %s",
                         installPath, problem);
            return;
        }
    }

    wchar_t temp[uninstaller::kPathCapacity] = {};
    const DWORD tempLength = GetTempPathW(uninstaller::kPathCapacity, temp);
    if (tempLength == 0 || tempLength >= uninstaller::kPathCapacity) {
        if (tempLength != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        CLogger::Log(kFunction, 366, true, L"doCleanupBeforeExit - Error while getting temp folder");
        return;
    }

    CopyFolder folder;
    wchar_t copy[uninstaller::kPathCapacity] = {};
    if (!folder.Make(temp) || !FitsPathBuffer(folder.path() + L"\\" + uninstaller::kCopyName, copy)) {
        CLogger::Log(kFunction, 372, false, L"doCleanupBeforeExit - Error while creating %s", uninstaller::kCopyName);
        return;
    }

    wchar_t module[uninstaller::kPathCapacity] = {};
    const DWORD moduleLength = GetModuleFileNameW(nullptr, module, uninstaller::kPathCapacity);
    if (moduleLength == 0 || moduleLength >= uninstaller::kPathCapacity) {
        if (moduleLength != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        CLogger::Log(kFunction, 379, true, L"doCleanupBeforeExit - Cannot find module name (myself)");
        return;
    }

    // The folder is new: a file already there was not made by this run.
    if (!CopyFileW(module, copy, TRUE)) {
        CLogger::Log(kFunction, 386, true, L"doCleanupBeforeExit - Cannot copy module to %s", uninstaller::kCopyName);
        DeleteFileW(copy);  // what a copy that broke off left
        return;
    }
    // No other handle may write, rename or delete the copy while this one is open; the system
    // deletes the file once its last user, the cleanup run, has ended.
    base::FileHandle held = uninstaller::HoldCopy(copy);
    if (!held) {
        CLogger::Log(kFunction, 396, true, L"doCleanupBeforeExit - Cannot open temp file %s", uninstaller::kCopyName);
        DeleteFileW(copy);
        return;
    }

    std::wstring line;
    if (!uninstaller::CleanupCommandLine(copy, GetCurrentProcessId(), backend, installPath, line)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        CLogger::Log(kFunction, 417, true, L"doCleanupBeforeExit - Failed to execute %s", uninstaller::kCopyName);
        return;
    }
    CLogger::Log(kFunction, 412, false, L"doCleanupBeforeExit - About to execute: %s", line);

    wchar_t commandLine[uninstaller::kCommandLineCapacity] = {};
    std::wmemcpy(commandLine, line.c_str(), line.size() + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The run starts in the copy's folder: a current folder inside the media folder would keep
    // that folder from being deleted.
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, HIGH_PRIORITY_CLASS, nullptr,
                       folder.path().c_str(), &startup, &started)) {
        Sleep(kStartWaitMs);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        folder.Keep();
    } else {
        CLogger::Log(kFunction, 417, true, L"doCleanupBeforeExit - Failed to execute %s", line);
    }
}
