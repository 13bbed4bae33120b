/*
 * Sets up the update dialog, starts the run and decides when it may close. InitUpdater prepares
 * the mode, tail, title and reporting. Once view 3 is reached, SetView posts the message that
 * starts the download or the unpacking, and later steps arrive through the message table, some of
 * them posted by timers. The fields view and updateStage tie this together: the close rules read
 * both, and a failed step records its stage before the error page appears.
 */
#include "updater/web_updater_dlg.h"

#include <stdlib.h>

#include <iterator>

#include "app/one_instance.h"
#include "archive/install_async.h"
#include "config/page_config.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "updater/update_rules.h"

using namespace installer;
using namespace updater;

namespace {

// Gives an empty string when the path is unusable: GetModuleFileNameW returns 0 on failure and
// MAX_PATH on truncation, and both end as length 0. Otherwise the file name is cut off after the
// last separator, so C:\Temp\Setup.exe, with its last backslash at index 7, keeps 8 characters.
std::wstring RunningProgramFolder()
{
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of(L"\\/");
    folder.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return folder;
}

}  // namespace

// OnDownloadProgress is not redeclared in this class, so kMsgUnzipStep goes to the inherited
// handler, while download progress has its own OnUpdateDownloadProgress.
constinit const ui::MessageMapEntry WebUpdaterDlg::messageEntries[] = {
    ui::OnMessage<&WebUpdaterDlg::OnSysCommand>(WM_SYSCOMMAND),
    ui::OnMessage<&WebUpdaterDlg::OnClose>(WM_CLOSE),
    ui::OnMessage<&WebUpdaterDlg::OnTimer>(WM_TIMER),
    // update_download.cpp
    ui::OnMessage<&WebUpdaterDlg::OnRunDownloadProcess>(kMsgRunDownloadProcess),
    ui::OnMessage<&WebUpdaterDlg::OnUpdateDownloadStart>(kMsgDownloadStarted),
    ui::OnMessage<&WebUpdaterDlg::OnUpdateDownloadProgress>(kMsgDownloadProgress),
    ui::OnMessage<&WebUpdaterDlg::OnDownloadComplete>(kMsgDownloadComplete),
    // update_unpack.cpp
    ui::OnMessage<&WebUpdaterDlg::OnRunUpdateProcess>(kMsgRunUpdateProcess),
    ui::OnMessage<&WebUpdaterDlg::OnUnzipStart>(kMsgUnzipStart),
    ui::OnMessage<&WebUpdaterDlg::OnDownloadProgress>(kMsgUnzipStep),
    ui::OnMessage<&WebUpdaterDlg::OnUnzipComplete>(kMsgUnzipComplete),
    ui::OnMessage<&WebUpdaterDlg::OnExtractBinBundle>(kMsgExtractBinBundle),
    ui::OnMessage<&WebUpdaterDlg::OnExtractMediaBundle>(kMsgExtractMediaBundle),
    ui::OnMessage<&WebUpdaterDlg::OnMediaTick>(kMsgUpdateMediaTick),
    ui::OnMessage<&WebUpdaterDlg::On7zaFinishedWithError>(kMsgMediaFailed),
    // update_finish.cpp
    ui::OnMessage<&WebUpdaterDlg::OnFinalizeUpdate>(kMsgFinalizeUpdate),
    ui::OnMessage<&WebUpdaterDlg::OnFinalizeProgress>(kMsgFinalizeProgress),
    ui::OnMessage<&WebUpdaterDlg::OnUpdateFinished>(kMsgUpdateFinished),
};
const ui::MessageMap WebUpdaterDlg::messageMap{&CQuenloDlg::messageMap, messageEntries, std::size(messageEntries)};

WebUpdaterDlg::WebUpdaterDlg() : programFolder(RunningProgramFolder())
{
    // The base seeded the generator; an update's media take longer than an installation's.
    mediaTicks = 0;
    mediaTarget = MediaTargetFromDraw(rand());
}

void WebUpdaterDlg::InitUpdater(bool blocked)
{
    pageWidth = 700;
    pageHeight = 196;
    blockedMode = blocked;
    // The tail has to be parsed first, since the instance check and the title take their brand
    // strings from it.
    const std::wstring path = Utils::GetTailFilePath();
    TailParserST* tail = TailParserST::GetInstance();
    if (blockedMode) {
        tail->ParseTail(path);
    } else {
        tail->ParseTailForUpdate(path);
    }
    if (!OneInstanceST::Check(tail->Data().BRAND_NAME.str())) ExitAsSecondInstance();
    Window().SetTitle(tail->Data().BRAND_DISPLAY_NAME.str());
    AttachReportChannels(2);
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->DoReportExec(0);
    service->DoReportExec(11);
    errorText.clear();
}

// ---- hooks

std::wstring WebUpdaterDlg::GetStartPageUrl() { return Utils::GetStartPageUrl(PageDialog::Updater); }

bool WebUpdaterDlg::NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result)
{
    return CallPageFunction(L"NavigateUpdateErrorPage", arguments, result);
}

void WebUpdaterDlg::SetView(int v)
{
    CQuenloDlg::SetView(v);
    // The update starts once, however often the page asks to be shown.
    if (v != 3 || updateRequested_) return;
    updateRequested_ = true;
    // Posting lets the view change return before the first step begins. InitUpdater must have run
    // by now, because blockedMode picks that step.
    Window().Post(blockedMode ? kMsgRunDownloadProcess : kMsgRunUpdateProcess, 0, 0);
}

void WebUpdaterDlg::InitFromTail() {}

std::wstring WebUpdaterDlg::GetProgressTextFunction() { return L"UpdateProgressText"; }

std::wstring WebUpdaterDlg::GetProgressPercentFunction() { return L"UpdateProgressPercent"; }

// Matches by case-sensitive substring and stops at the first hit, so an action holding both ShowMe
// and Quit posts only kMsgShowMe. An action with none of the names is ignored.
void WebUpdaterDlg::ExecuteAction(const std::wstring& action)
{
    auto has = [&action](const wchar_t* name) { return action.find(name) != std::wstring::npos; };
    // Unlike the installer, "ShowMe" leaves showMeReceived alone: timer 1 looks at the view.
    if (has(L"ShowMe")) {
        Window().Post(kMsgShowMe, 0, 0);
    } else if (has(L"Quit")) {
        Window().Post(kMsgQuit, 0, 0);
    } else if (has(L"NavSupport")) {
        Window().Post(kMsgNavSupport, 0, 0);
    }
}

// ---- frame

LRESULT WebUpdaterDlg::OnTimer(WPARAM id, LPARAM)
{
    // This replaces the installer's timer handling entirely.
    if (id == kTimerShowMe) {
        if (view > 2) return 0;
        CLogger::Log(L"WebUpdaterDlg::OnTimer", __LINE__, false, L"Did not get \"ShowMe\" Timer expired!!!");
        // Starts the update without the page's request. If that request still arrives,
        // updateRequested_ keeps SetView from posting the first step again.
        SetView(3);
        Window().KillTimer(kTimerShowMe);
        showMeTimer = 0;
    } else if (id == kTimerMediaPoll) {
        // The extractor is polled only in its own stage; in other stages the tick just advances
        // the estimate. After a failed poll neither the count nor the message goes out.
        if (updateStage == kStageMediaRunning && !PollUpdateExtractor()) return 0;
        ++mediaTicks;
        Window().Post(kMsgUpdateMediaTick, 0, 0);
    } else if (id == kTimerFinalize) {
        Window().Post(kMsgFinalizeProgress, 0, 0);
    } else if (id == kTimerClose) {
        // Windows timers repeat until killed, so this one is stopped to fire once. View 4 is set
        // before WM_CLOSE is posted because OnClose decides by the view.
        Window().KillTimer(kTimerClose);
        closeTimer = 0;
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
    }
    return 0;
}

LRESULT WebUpdaterDlg::OnSysCommand(WPARAM command, LPARAM)
{
    // Windows uses the low four bits of the command internally, so they are masked off before
    // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
    if ((command & 0xFFF0) != SC_CLOSE) {
        UseDefaultProcessing();
        return 0;
    }
    switch (CloseBoxRule(view, updateStage)) {
    case CloseBoxAction::CloseNow:
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
        break;
    case CloseBoxAction::Swallow:
        break;
    case CloseBoxAction::DefaultProcessing:
        UseDefaultProcessing();
        break;
    }
    return 0;
}

LRESULT WebUpdaterDlg::OnClose(WPARAM wParam, LPARAM lParam)
{
    switch (CloseRule(view, updateStage)) {
    case CloseAction::EndDialog:
        return OnCloseMessage(wParam, lParam);
    case CloseAction::Ignore:
        break;
    // The dialog does not end in this pass: the posted WM_CLOSE comes back here and the rule is
    // asked again with view 4.
    case CloseAction::CloseAgain:
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
        break;
    }
    return 0;
}

void WebUpdaterDlg::ReportUpdateFailure()
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->Error = errorText;
    service->DoReportExec(10);
}

void WebUpdaterDlg::FailStep(int stage, const std::wstring& text, DWORD code, const std::wstring& userText,
                             ReportOrder order)
{
    // Stage and text are set first because the close rules read updateStage and
    // ReportUpdateFailure copies errorText, whichever report order is chosen.
    updateStage = stage;
    errorText = text;
    Window().KillTimer(kTimerMediaPoll);
    mediaPollTimer = 0;
    if (order == ReportOrder::BeforeErrorPage) ReportUpdateFailure();
    ShowInstallError(code, userText);
    if (order == ReportOrder::AfterErrorPage) ReportUpdateFailure();
}
