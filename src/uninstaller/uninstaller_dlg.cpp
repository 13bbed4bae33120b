/*
 * Routes the uninstaller dialog's messages and decides when it may close; the removal steps
 * themselves are handlers in uninstall_steps.cpp. An action named by the page becomes a posted
 * message, which the map leads to a handler. Timers 5 and 7 count up the progress and post its
 * tick; timer 7 also polls the two processes in deleterProcesses and, once both are done, hands
 * over to timer 6, which posts the finish message. view and uninstallStage, put to the rules of
 * uninstall_rules, settle what an attempt to close does.
 */
#include "uninstaller/uninstaller_dlg.h"

#include <iterator>
#include <new>

#include "config/page_config.h"
#include "installer/dialog_messages.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "reporting/reporting_service_browser.h"
#include "sysutil/file_process_utils.h"
#include "uninstaller/uninstall_rules.h"

using namespace installer;

namespace {

constexpr int kPageWidth = 700;
constexpr int kPageHeight = 570;
constexpr int kReportingModeUninstaller = 1;

void DeleteFolders(const std::wstring& backendName, const std::wstring& installPath, PROCESS_INFORMATION* records)
{
    Utils::DeleteBinAndMediaFolders(backendName, installPath, records);
}

}  // namespace

constinit const ui::MessageMapEntry WebUninstallerDlg::messageEntries[] = {
    ui::OnMessage<&WebUninstallerDlg::OnTimer>(WM_TIMER),
    ui::OnMessage<&WebUninstallerDlg::OnSysCommand>(WM_SYSCOMMAND),
    ui::OnMessage<&WebUninstallerDlg::OnClose>(WM_CLOSE),
    // Steps (uninstall_steps.cpp).
    ui::OnMessage<&WebUninstallerDlg::OnGoToUnInstallPage>(kMsgGoToUnInstall),
    ui::OnMessage<&WebUninstallerDlg::OnStartUninstall>(kMsgStartUninstall),
    ui::OnMessage<&WebUninstallerDlg::OnRemoveDeskShortcut>(kMsgRemoveShortcuts),
    ui::OnMessage<&WebUninstallerDlg::OnUnRegisterApp>(kMsgUnregisterApp),
    ui::OnMessage<&WebUninstallerDlg::OnRemoveRegistryData>(kMsgRemoveRegistryData),
    ui::OnMessage<&WebUninstallerDlg::OnDeleteInstalledFolders>(kMsgDeleteInstalledFolders),
    ui::OnMessage<&WebUninstallerDlg::OnUninstallProgressTick>(kMsgUninstallProgressTick),
    ui::OnMessage<&WebUninstallerDlg::OnFFUninstallProg>(kMsgFinishUninstallProgress),
    ui::OnMessage<&WebUninstallerDlg::OnQuitByUser>(kMsgQuit),
};
// The link to the base map lets messages with no entry above, such as the kMsgShowMe posted by
// ExecuteAction, still reach the installer dialog's handlers.
const ui::MessageMap WebUninstallerDlg::messageMap{&CQuenloDlg::messageMap, messageEntries, std::size(messageEntries)};

WebUninstallerDlg::WebUninstallerDlg(IRandomSource& random)
    : uninstallCalls{Utils::DetectRunningClient, DeleteFolders}, random_(random)
{
    // For a draw of zero or more the target lies in 20..49: a draw of 47 gives 17 + 20 = 37.
    progressTarget = random_.Next() % 30 + 20;
}

WebUninstallerDlg::~WebUninstallerDlg()
{
    // These are the handles of processes the poll has not seen end. PollDeleters nulls what it
    // closes, so nothing is closed twice. Closing a handle does not end its process: a deletion
    // still running carries on after the dialog.
    for (PROCESS_INFORMATION& record : deleterProcesses) {
        if (record.hProcess != nullptr) CloseHandle(record.hProcess);
        record.hProcess = nullptr;
    }
}

// ---- hooks

void WebUninstallerDlg::InitReporting()
{
    pageWidth = kPageWidth;
    pageHeight = kPageHeight;
    using Channel = reporting::BrowserReportChannel<ui::IBrowser>;
    // With nothrow, a failed allocation leaves the channel null instead of throwing.
    reportChannelA_.reset(new (std::nothrow) Channel(ReportBrowserA()));
    reportChannelB_.reset(new (std::nothrow) Channel(ReportBrowserB()));
    // Attaching makes both controls silent.
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // The service gets plain pointers while the dialog keeps ownership, so the channels must live
    // as long as the service may use them.
    service->AttachControls(reportChannelA_.get(), reportChannelB_.get(), kReportingModeUninstaller);
    service->Initialize();
    service->DoReportExec(0);
    // The cast keeps the division out of integers: 700 / 570 would give 1 instead of about 1.228.
    aspectRatio = static_cast<double>(kPageWidth) / kPageHeight;
}

std::wstring WebUninstallerDlg::GetStartPageUrl() { return Utils::GetStartPageUrl(PageDialog::Uninstaller); }

bool WebUninstallerDlg::NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result)
{
    return CallPageFunction(L"NavigateUnInstallErrorPage", arguments, result);
}

std::wstring WebUninstallerDlg::GetProgressTextFunction() { return L"UnInstallProgressText"; }

std::wstring WebUninstallerDlg::GetProgressPercentFunction() { return L"UnInstallProgressPercent"; }

// Each step is posted rather than called, so the page's call returns before the step runs from the
// message loop.
void WebUninstallerDlg::ExecuteAction(const std::wstring& action)
{
    switch (uninstaller::ActionFor(action)) {
    case uninstaller::Action::ShowMe:
        // Set before the post, so the flag already stands when the message is handled.
        showMeReceived = 1;
        Window().Post(kMsgShowMe, 0, 0);
        break;
    case uninstaller::Action::Quit:
        Window().Post(kMsgQuit, 0, 0);
        break;
    case uninstaller::Action::GoToUnInstall:
        Window().Post(kMsgGoToUnInstall, 0, 0);
        break;
    case uninstaller::Action::NavSupport:
        Window().Post(kMsgNavSupport, 0, 0);
        break;
    // Nothing is posted for these two: a request to abort an installation has no effect in the
    // uninstaller.
    case uninstaller::Action::AbortInstallation:
    case uninstaller::Action::None:
        break;
    }
}

// For page functions whose outcome does not matter: both the result text and the success flag are
// dropped, so callers do not learn of a failed call.
void WebUninstallerDlg::CallPage(const wchar_t* function, const std::vector<std::wstring>& arguments)
{
    std::wstring ignored;
    CallPageFunction(function, arguments, ignored);
}

// ---- timers and closing

LRESULT WebUninstallerDlg::OnTimer(WPARAM id, LPARAM lParam)
{
    if (id == kTimerUninstallTick) {
        ++progressCount;
        Window().Post(kMsgUninstallProgressTick, 0, 0);
    } else if (id == kTimerDeleterPoll) {
        ++progressCount;
        // The poll timer is stopped as soon as both deletions are done, and the finish follows 250
        // ms later through timer 6. Until then each poll also moves the progress.
        if (PollDeleters()) {
            Window().KillTimer(kTimerDeleterPoll);
            deleterPollTimer = 0;
            finishTimer = Window().SetTimer(kTimerFinish, 250);
        } else {
            Window().Post(kMsgUninstallProgressTick, 0, 0);
        }
    } else if (id == kTimerFinish) {
        Window().Post(kMsgFinishUninstallProgress, 0, 0);
    } else {
        // The installer's own handling would read 5 and 7 as its finalisation and media
        // timers and run installer steps here: only the timers this dialog does not own go on.
        return CQuenloDlg::OnTimer(id, lParam);
    }
    UseDefaultProcessing();
    return 0;
}

// A slot with a null handle counts as done, whether its process has ended or was never started.
// With neither started, the first poll already returns true.
bool WebUninstallerDlg::PollDeleters()
{
    int done = 0;
    for (PROCESS_INFORMATION& record : deleterProcesses) {
        if (record.hProcess == nullptr) {
            ++done;
            continue;
        }
        // A timeout of 0 only asks for the state; a real wait would freeze the window.
        switch (WaitForSingleObject(record.hProcess, 0)) {
        case WAIT_OBJECT_0:
            // The pid has to be read here, while the handle is still open.
            CLogger::Log(L"WebUninstallerDlg::OnTimer", 124, false, L"Deleter process has completed (pid: %d (0x%p))",
                         static_cast<int>(GetProcessId(record.hProcess)), static_cast<void*>(record.hProcess));
            CloseHandle(record.hProcess);
            if (record.hThread != nullptr) CloseHandle(record.hThread);
            // The null marks the slot as done for the next poll and keeps the destructor from
            // closing the handle again.
            record.hProcess = nullptr;
            record.hThread = nullptr;
            ++done;
            break;
        case WAIT_TIMEOUT:
            break;
        // A failed wait counts as done; otherwise the poll could go on for good and the finish
        // would not be reached.
        default:
            CLogger::Log(L"WebUninstallerDlg::OnTimer", 135, false, L"Unable to determined Deleter status");
            record.hProcess = nullptr;
            ++done;
            break;
        }
    }
    return done == 2;
}

LRESULT WebUninstallerDlg::OnSysCommand(WPARAM command, LPARAM)
{
    // The system uses the low four bits of the command itself, so they are masked off: 0xF063
    // becomes 0xF060, which is SC_CLOSE.
    if ((command & 0xFFF0) != SC_CLOSE) {
        // Moving, minimising and the other system commands are carried out by the default
        // handling, so they must be passed on.
        UseDefaultProcessing();
        return 0;
    }
    switch (uninstaller::SysCloseRule(view, uninstallStage)) {
    case uninstaller::SysCloseAnswer::Swallow:
        // Returning without default processing is what drops the request: no WM_CLOSE follows from
        // it.
        return 0;
    case uninstaller::SysCloseAnswer::CloseThenDefault:
        // view changes before the post, so that OnClose judges the coming WM_CLOSE by view 4.
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
        break;
    case uninstaller::SysCloseAnswer::Default:
        break;
    }
    UseDefaultProcessing();
    return 0;
}

LRESULT WebUninstallerDlg::OnClose(WPARAM wParam, LPARAM lParam)
{
    // A close that was already under way (the close box's own WM_CLOSE, then the posted one)
    // must not start a second cleanup run.
    if (ModalLoopEnded()) return 0;
    switch (uninstaller::CloseRule(view, uninstallStage)) {
    case uninstaller::CloseAnswer::CloseWithCleanup:
        // The flag is set and the cleanup started before the base class closes the dialog.
        doSelfDeletion = true;
        doCleanupBeforeExit();
        return ui::CDialogBase::OnCloseMessage(wParam, lParam);
    case uninstaller::CloseAnswer::Close:
        return ui::CDialogBase::OnCloseMessage(wParam, lParam);
    // The window stays open; only the wish for self-deletion is remembered.
    case uninstaller::CloseAnswer::MarkOnly:
        doSelfDeletion = true;
        return 0;
    case uninstaller::CloseAnswer::CloseThroughView4:
        // The posted WM_CLOSE comes back to this handler and is then judged by view 4.
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
        return 0;
    case uninstaller::CloseAnswer::Ignore:
        return 0;
    }
    return 0;
}
