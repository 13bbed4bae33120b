// How the installer shows a failure, how the user pauses or leaves, which requests to close are
// refused in which view and stage, and what the final close removes after a failed installation.
#include <shlobj.h>

#include "base/format.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_rules.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "sysutil/system_probes.h"

using namespace installer;
using install_rules::CloseAction;
using install_rules::CloseBoxAction;

namespace {

// Carries out what install_rules decides when something fails or the user wants to leave.
// OnSysCommand and OnClose pass view and stage to the rules and act on the answer: ask the page,
// pause, report, hide or end. Most ways out go through HideAndClose, which hides the window and
// starts a timer. The cleanup runs only in the kEnd branch of OnClose, just before the base class
// closes the dialog.
constexpr wchar_t kNoConnectionText[] =
    L"Setup cannot proceed due to an error.\nPlease contact member support for assistance.\nError details: 0x%08x %s";

// An empty result means the shell could not name the folder; the cleanup facts then carry no
// desktop folder.
std::wstring DesktopFolder()
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

}  // namespace

// Picks the channel by probing the interface's host first. A zero code reaches the page as empty
// text, while the message box still prints it as 0x00000000.
void CQuenloDlg::ShowInstallError(DWORD code, const std::wstring& message)
{
    if (!calls.checkConnection(GetPageBaseUrl())) {
        // Without the interface's host the error page cannot come: the system's box says it.
        Window().ShowMessageBox(base::Format(kNoConnectionText, code, message), Window().Title(), MB_ICONERROR | MB_OK);
        Window().Post(WM_CLOSE, 0, 0);
        return;
    }
    std::wstring ignored;
    NavigateErrorPage({code == 0 ? std::wstring() : base::Format(L"0x%08x", code), message}, ignored);
}

void CQuenloDlg::doCleanupBeforeExit()
{
    // The package files stay held after their check, so they are let go before the deletions that
    // may include them.
    heldPackage.Release();
    const TailData& tail = TailParserST::GetInstance()->Data();
    install_rules::CleanupFacts facts;
    facts.stage = stage;
    facts.record = folderRecord;
    facts.installFolder = installFolder;
    facts.mediaFolder = mediaFolder;
    facts.backendName = std::wstring(tail.BRAND_BACKEND_NAME.view());
    facts.sdlName = std::wstring(tail.SDL_NAME.view());
    // Stage 17 is the one the registry and shortcut steps fail with; at other stages the plan gets
    // an empty desktop folder.
    if (stage == 17) facts.desktopFolder = DesktopFolder();
    facts.bundleFolder = bundleFolder;
    const install_rules::CleanupPlan plan = install_rules::PlanCleanup(facts);
    for (const std::wstring& path : plan.deletions) {
        CLogger::Log(L"CQuenloDlg::doCleanupBeforeExit", __LINE__, false, L"Deleting %s", path);
        DeletePathSilently(path);
    }
    // This follows the deletions because RemoveDirectoryW takes only an empty folder: one that
    // still holds something stays, and nothing is logged for it.
    for (const std::wstring& folder : plan.emptyFolders) {
        if (RemoveDirectoryW(folder.c_str())) {
            CLogger::Log(L"CQuenloDlg::doCleanupBeforeExit", __LINE__, false, L"Deleted the folder %s this run made", folder);
        }
    }
    // An empty text in the plan means there is nothing of that kind to remove, hence the guard on
    // each single item.
    if (!plan.registryKey.empty()) RegDeleteKeyW(HKEY_CURRENT_USER, plan.registryKey.c_str());
    if (plan.removeRegistration) Utils::RemoveOldRegistration(tail.BRAND_NAME.c_str(), false);
    // The shell's delete takes no long-path prefix; the file call does.
    if (!plan.shortcut.empty()) DeleteFileW(plan.shortcut.c_str());
    // Files go first, since their folder can be removed only once it is empty.
    for (const std::wstring& file : plan.packageFiles) DeleteFileW(file.c_str());
    if (!plan.packageFolder.empty()) RemoveDirectoryW(plan.packageFolder.c_str());
}

// Does not destroy the window, so messages are still handled until the timer fires.
void CQuenloDlg::HideAndClose()
{
    Window().Show(SW_HIDE);
    closeTimer = Window().SetTimer(kTimerClose, kCloseDelayMs);
}

void CQuenloDlg::OpenNoDownloadPage()
{
    const std::wstring address(TailParserST::GetInstance()->Data().NDL_HOST_URL.view());
    if (!address.empty()) calls.openWebAddress(address, L"CQuenloDlg::OpenNoDownloadPage");
}

// The report reads its fields from the shared service object, so they are set before the send.
// Callers here pass "0" for leaving unseen, "1" at the start and "2" during the download.
void CQuenloDlg::ReportAbort(const wchar_t* abortingStage, const std::wstring& error)
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->AbortingStage = abortingStage;
    service->Error = error;
    service->DoReportExec(6);
}

// Sends errorText as it stands, so the caller fills it first.
void CQuenloDlg::ReportFailure()
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->Error = errorText;
    service->DoReportExec(7);
}

LRESULT CQuenloDlg::OnAbortInstallation(WPARAM, LPARAM)
{
    // The page asks the user; "AbortedCancel" resumes, "Quit" closes.
    if (stage == 1 || stage == 2) calls.suspendDownload(downloadNumber);
    return 0;
}

LRESULT CQuenloDlg::OnQuitByUser(WPARAM, LPARAM)
{
    CLogger::Log(L"CQuenloDlg::OnQuitByUser", __LINE__, false, L"OnQuitByUser: User closed installation window");
    Window().Post(WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CQuenloDlg::OnSysCommand(WPARAM command, LPARAM)
{
    // Windows uses the low four bits of the command itself: 0xF063 masked with 0xFFF0 gives
    // 0xF060, which is SC_CLOSE.
    if ((command & 0xFFF0) != SC_CLOSE) {
        UseDefaultProcessing();
        return 0;
    }
    std::wstring ignored;
    switch (install_rules::ForCloseBox(view, stage, closeGuard != 0)) {
    case CloseBoxAction::kAskPageOrLeave:
        // If the page cannot be called, nobody can ask the user, so the failure is reported and
        // the dialog leaves by itself.
        if (!CallPageFunction(L"CancelInstallation", {}, ignored)) {
            errorText = install_rules::CancelPromptFailureText(showMeReceived != 0, lastNavigationError);
            ReportFailure();
            HideAndClose();
        }
        break;
    case CloseBoxAction::kAskPage:
        CallPageFunction(L"CancelInstallation", {}, ignored);
        break;
    // The download is suspended before the question, so it does not run on while the user decides.
    case CloseBoxAction::kPauseAndAskPage:
        calls.suspendDownload(downloadNumber);
        CallPageFunction(L"CancelInstallation", {}, ignored);
        break;
    case CloseBoxAction::kHideAndClose:
        HideAndClose();
        break;
    case CloseBoxAction::kLeaveUnseen:
        ReportAbort(L"0");
        view = 4;
        OpenNoDownloadPage();
        HideAndClose();
        break;
    case CloseBoxAction::kDefault:
        UseDefaultProcessing();
        break;
    case CloseBoxAction::kIgnore:
        break;
    }
    return 0;
}

LRESULT CQuenloDlg::OnClose(WPARAM wParam, LPARAM lParam)
{
    switch (install_rules::ForCloseMessage(view, stage)) {
    case CloseAction::kEnd:
        doCleanupBeforeExit();
        return ui::CDialogBase::OnCloseMessage(wParam, lParam);
    case CloseAction::kLeaveAtStart:
        ReportAbort(L"1");
        OpenNoDownloadPage();
        HideAndClose();
        break;
    // Both flags are raised before the report and the hiding, and the percentage reached goes into
    // errorText for the report.
    case CloseAction::kAbandonDownload:
        downloadStop = 1;
        downloadAbandoned = 1;
        errorText = install_rules::AbortedDownloadText(ProgressPercent(progressDone, progressTotal));
        ReportAbort(L"2", errorText);
        OpenNoDownloadPage();
        HideAndClose();
        break;
    case CloseAction::kHideAndClose:
        HideAndClose();
        break;
    // The posted WM_CLOSE comes back through ForCloseMessage, which then sees view 4.
    case CloseAction::kEndWithNextMessage:
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
        break;
    // Returning without the base handler keeps the window open.
    case CloseAction::kDrop:
        break;
    }
    return 0;
}
