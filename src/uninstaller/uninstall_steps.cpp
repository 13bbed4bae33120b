// The removal chain of the uninstaller: 4079 → 4042 → 4066 → 4067 → 4068 → 4069, the
// simulated percentage (4045, 4058) and the user's own close (4078). No step stops the
// chain: failures are logged and the next step follows.
#include <shlobj.h>

#include "base/format.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "sysutil/command_lines.h"
#include "sysutil/file_process_utils.h"
#include "uninstaller/uninstall_rules.h"
#include "uninstaller/uninstaller_dlg.h"

using namespace installer;

namespace {

// The period in milliseconds of both the progress tick and the poll of the deletion processes.
constexpr UINT kTickMs = 1000;
constexpr const wchar_t* kStageWord = L"P5UNINSTALL";

// Returns a reference, so the installation path OnGoToUnInstallPage stores here is the one that
// OnDeleteInstalledFolders and doCleanupBeforeExit read later.
TailData& Tail() { return TailParserST::GetInstance()->Data(); }

// The three folders that hold the client's shortcuts, with the lines that name them.
struct ShortcutFolder {
    int csidl;
    int deleteLine;
    // Formatted with the link's path and then the error code, so it needs a %s followed by a %d.
    // folderText is logged without arguments.
    const wchar_t* deleteText;
    int folderLine;
    const wchar_t* folderText;
};

constexpr ShortcutFolder kShortcutFolders[] = {
    {CSIDL_DESKTOPDIRECTORY, 554,
     L"OnRemoveDeskShortcut() - Unable to delete the Application Desktop Shortcut - %s, ErrorCode: %d ", 559,
     L"OnRemoveDeskShortcut() - Unable to delete the Application Desktop Shortcut, failed to retrieve the Desktop "
     L"folder path"},
    {CSIDL_STARTMENU, 576,
     L"OnRemoveDeskShortcut() - Unable to delete the Application Start Menu shortcut - %s, ErrorCode: %d ", 581,
     L"OnRemoveDeskShortcut() - Unable to delete the Application Start Menu shortcut, failed to retrieve the Start "
     L"Menu folder path"},
    {CSIDL_PROGRAMS, 598, L"OnRemoveDeskShortcut() - Unable to delete the Quick Menu shortcut - %s, ErrorCode: %d ",
     603, L"OnRemoveDeskShortcut() - Unable to delete the Quick Menu shortcut, failed to retrieve the Quick folder path"},
};

// BINPATH as the installation path: without the double quotes the folder deletion would drop
// anyway, and only when it is an absolute local path that fits its field.
bool AcceptInstallPath(const wchar_t* value, std::wstring& path)
{
    constexpr const wchar_t* kFunction = L"WebUninstallerDlg::OnGoToUnInstallPage";
    // The quotes go first, because a quoted "C:\Games" would fail the drive test. path is
    // overwritten even when the value is then refused, so the caller may use it only after true.
    path = sysutil::WithoutDoubleQuotes(value);
    // The capacity counts the terminator, hence the >= below and the capacity less one as the
    // longest length in the log.
    constexpr std::size_t kCapacity = decltype(TailData::installPath)::kCapacity;
    if (path.size() >= kCapacity) {
        CLogger::Log(kFunction, __LINE__, false,
                     L"OnGoToUnInstallPage - installation path refused, it is longer than %d characters",
                     static_cast<int>(kCapacity - 1));
        return false;
    }
    if (const wchar_t* problem = uninstaller::InstallPathProblem(path)) {
        CLogger::Log(kFunction, __LINE__, false, L"OnGoToUnInstallPage - installation path refused, %s: %s", problem,
                     path);
        return false;
    }
    return true;
}

}  // namespace

LRESULT WebUninstallerDlg::OnGoToUnInstallPage(WPARAM, LPARAM)
{
    constexpr const wchar_t* kFunction = L"WebUninstallerDlg::OnGoToUnInstallPage";
    // Only the reason page confirms: a second confirmation during the removal would start the
    // chain again, report event 9 twice and lose the first deletion processes' handles.
    if (uninstallStage != 0) return 0;
    // Leaves the stage at 0, so the user can close the client and confirm again.
    if (uninstallCalls.detectRunningClient()) {
        CallPage(L"DetectedUnInstallRunning");
        return 0;
    }
    // From here on a further confirmation returns at the stage test above.
    uninstallStage = 1;

    std::wstring reason;
    // Asked before the page moves on to the progress view, and stored before OnStartUninstall
    // sends the event that carries it.
    CallPageFunction(L"GetUserReason", {}, reason);
    CReportinServiceST::GetInstance()->uninstallReason = reason;

    std::unique_ptr<wchar_t[]> value;
    std::wstring path;
    if (Utils::ReadInitString(L"BINPATH", &value) && value && AcceptInstallPath(value.get(), path)) {
        Tail().installPath = path;
        CLogger::Log(kFunction, 460, false, L"OnGoToUnInstallPage - saving installation path: %s", path);
    } else {
        // Clears any path the tail data held before. The later steps accept an empty path, and the
        // cleanup run then still gets the back-end name.
        Tail().installPath = L"";
        CLogger::Log(kFunction, 465, false, L"OnGoToUnInstallPage - Cannot save installation path!");
    }

    // Windows does not delete the file of a running program, so the client has to end before the
    // folders are removed.
    Utils::TerminateClientProcesses();
    CallPage(L"NavigateUnInstallProgress");
    CallPage(L"UnInstallProgressText", {kStageWord});
    CallPage(L"UnInstallProgressPercent", {L"0"});
    // Posted rather than called, as are the later steps, so the message loop gets a turn between
    // them.
    Window().Post(kMsgStartUninstall, 0, 0);
    return 0;
}

LRESULT WebUninstallerDlg::OnStartUninstall(WPARAM, LPARAM)
{
    // While the stage is 3, CloseRule ignores a close in views 2 and 3, and SysCloseRule swallows
    // the close box in view 3.
    uninstallStage = 3;
    uninstallTickTimer = Window().SetTimer(kTimerUninstallTick, kTickMs);
    // The reason stored by 4079 goes out with this event.
    CReportinServiceST::GetInstance()->DoReportExec(9);
    Window().Post(kMsgRemoveShortcuts, 0, 0);
    return 0;
}

LRESULT WebUninstallerDlg::OnRemoveDeskShortcut(WPARAM, LPARAM)
{
    constexpr const wchar_t* kFunction = L"WebUninstallerDlg::OnRemoveDeskShortcut";
    const std::wstring name = uninstaller::ShortcutFileName(Tail().SDL_NAME.view());
    for (const ShortcutFolder& folder : kShortcutFolders) {
        wchar_t path[MAX_PATH] = {};
        // A null token means the current user's folders. S_FALSE, the answer for a folder that
        // does not exist, counts as a failure here too.
        if (SHGetFolderPathW(nullptr, folder.csidl, nullptr, 0, path) != S_OK) {
            CLogger::Log(kFunction, folder.folderLine, false, folder.folderText);
            continue;
        }
        const std::wstring link = std::wstring(path) + L"\\" + name;
        // A shortcut the user has already deleted also lands here, with error 2 (file not found),
        // so this log line need not mean that one was left behind.
        if (!DeleteFileW(link.c_str())) {
            // The error code is read while the arguments are built, before the logger runs and
            // could change it.
            CLogger::Log(kFunction, folder.deleteLine, false, folder.deleteText, link, static_cast<int>(GetLastError()));
        }
    }
    Window().Post(kMsgUnregisterApp, 0, 0);
    return 0;
}

LRESULT WebUninstallerDlg::OnUnRegisterApp(WPARAM, LPARAM)
{
    if (!Utils::RemoveOldRegistration(Tail().BRAND_NAME.c_str(), false)) {
        CLogger::Log(L"WebUninstallerDlg::OnUnRegisterApp", 614, false,
                     L"OnUnRegisterApp() - Unable to remove application from the Uninstall list");
    }
    Window().Post(kMsgRemoveRegistryData, 0, 0);
    return 0;
}

LRESULT WebUninstallerDlg::OnRemoveRegistryData(WPARAM, LPARAM)
{
    constexpr const wchar_t* kFunction = L"WebUninstallerDlg::OnRemoveRegistryData";
    const std::wstring backend = Tail().BRAND_BACKEND_NAME.str();
    // An empty, one- or two-character name skips both keys, so it is never put into a key path
    // that gets deleted.
    if (backend.size() > 2) {
        // RegDeleteKeyW returns its error code directly. It fails on a key that still has subkeys,
        // and a key that is already gone is logged as a failure as well.
        if (RegDeleteKeyW(HKEY_CURRENT_USER, base::Format(kInitKeyFormat, backend).c_str()) != ERROR_SUCCESS) {
            CLogger::Log(kFunction, 632, false, L"OnRemoveRegistryData() - Failed to remove Registry data for INIT");
        }
        if (RegDeleteKeyW(HKEY_CURRENT_USER, base::Format(kSdlKeyFormat, backend).c_str()) != ERROR_SUCCESS) {
            CLogger::Log(kFunction, 638, false, L"OnRemoveRegistryData() - Failed to remove Registry data for SDL");
        }
    }
    Window().Post(kMsgDeleteInstalledFolders, 0, 0);
    return 0;
}

LRESULT WebUninstallerDlg::OnDeleteInstalledFolders(WPARAM, LPARAM)
{
    // The random ticks end here; the percentage is carried on by OnFFUninstallProg.
    Window().KillTimer(kTimerUninstallTick);
    uninstallTickTimer = 0;
    const std::wstring backend = Tail().BRAND_BACKEND_NAME.str();
    // The name becomes a folder under the application data that is deleted with all it holds:
    // "..", a separator or a blank there would delete something else.
    if (const wchar_t* problem = uninstaller::BackendNameProblem(backend)) {
        CLogger::Log(L"WebUninstallerDlg::OnDeleteInstalledFolders", __LINE__, false,
                     L"OnDeleteInstalledFolders - no folder is deleted: the back-end name \"%s\" is refused, %s",
                     backend, problem);
    } else {
        // The path is empty when BINPATH was missing or refused. deleterProcesses is handed over
        // to take the handles of the started deletion processes.
        uninstallCalls.deleteBinAndMediaFolders(backend, Tail().installPath.str(), deleterProcesses);
    }
    // Set after a refused name too, so the poll runs whether or not a deletion was started.
    deleterPollTimer = Window().SetTimer(kTimerDeleterPoll, kTickMs);
    return 0;
}

LRESULT WebUninstallerDlg::OnUninstallProgressTick(WPARAM, LPARAM)
{
    const bool counting = progressCount < progressTarget;
    // A number is drawn only while counting. With 30 of 120, a draw of 5 sends 25 and a draw of 8
    // sends nothing; at 120 the answer is 99 whatever the draw. The count itself is not advanced
    // here.
    const uninstaller::TickAnswer answer =
        uninstaller::ProgressTick(progressCount, progressTarget, counting ? random_.Next() : 1);
    if (answer.send) PushPercent(answer.percent);
    return 0;
}

LRESULT WebUninstallerDlg::OnFFUninstallProg(WPARAM, LPARAM)
{
    // Each tick closes part of the gap: 60 of 100 goes to 71 and then 79. The tick that reaches
    // the target still returns here, so the finish below comes one tick later.
    if (progressCount < progressTarget) {
        progressCount = uninstaller::FinishStep(progressCount, progressTarget);
        PushPercent(uninstaller::SimulatedPercent(progressCount, progressTarget));
        return 0;
    }
    // Stopped first, so that the finish is not run again by another tick.
    Window().KillTimer(kTimerFinish);
    finishTimer = 0;
    // Sent as a fixed number because SimulatedPercent gives 0 for a target of 0, a case that comes
    // straight here.
    PushPercent(100);
    // Ends the refusal to close: from now on CloseRule answers MarkOnly in views 2 and 3 and
    // CloseWithCleanup in the others.
    uninstallStage = 4;
    CLogger::Log(L"WebUninstallerDlg::OnFFUninstallProg", 685, false,
                 L"UnInstallation OnUninstallationFinish(): status from Setup: Success!");
    CallPage(L"NavigateUnInstallFinish");
    return 0;
}

LRESULT WebUninstallerDlg::OnQuitByUser(WPARAM, LPARAM)
{
    CLogger::Log(L"WebUninstallerDlg::OnQuitByUser", 725, false, L"OnQuitByUser: User closed uninstallation window");
    // Must be set before the message is handled: in view 2 or 3 CloseRule could answer
    // CloseThroughView4 again, and the dialog would not end.
    view = 4;
    Window().Post(WM_CLOSE, 0, 0);
    return 0;
}
