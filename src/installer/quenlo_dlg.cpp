/*
 * Runs the installer's window, whose content is web pages, through messages, timers and browser
 * events. The set-up reads the tail, starts unpacking the loading page and makes four browsers.
 * Once the loading page has been navigated to, the window appears and the start page loads behind
 * it. That page is brought forward when it reports ShowMe, or when a timer gives up waiting. Its
 * other actions mainly become posted messages, handled through the message map. Handlers share the
 * stage of the installation, the current view and the progress counters.
 */
#include "installer/quenlo_dlg.h"

#include <shlobj.h>
#include <stdlib.h>
#include <time.h>

#include <iterator>
#include <new>

#include "base/format.h"
#include "base/win_handles.h"
#include "app/one_instance.h"
#include "archive/install_async.h"
#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"
#include "download/download_engine.h"
#include "installer/dialog_messages.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "reporting/reporting_service_browser.h"
#include "resources/resource_ids.h"
#include "sysutil/system_probes.h"

using namespace installer;

namespace {

// Sent with the start page only, asking caches for a fresh copy. The line break at the end belongs
// to the header format.
constexpr wchar_t kPragmaHeader[] = L"Pragma: No-cache\r\n";

bool Unpack(const std::wstring& destination, const std::wstring& archive, HWND window, int number)
{
    return VSInstall::InstallAsync(destination, archive, window, number);
}
bool BrowserEmulation() { return SetBrowserEmulation(); }
void Resume(int downloadNumber) { ResumeDownload(downloadNumber); }

RECT ZeroRect() { return RECT{0, 0, 0, 0}; }

// The download and archive code post their own message numbers, while the map below uses the
// dialog's. If the two drift apart the build stops here, instead of messages being lost at run
// time.
static_assert(kMsgDownloadStarted == kDownloadStartMessage && kMsgDownloadProgress == kDownloadProgressMessage &&
              kMsgDownloadComplete == kDownloadCompleteMessage);
static_assert(kMsgUnzipStart == VSInstall::kUnzipStartMessage && kMsgUnzipStep == VSInstall::kUnzipStepMessage &&
              kMsgUnzipComplete == VSInstall::kUnzipCompleteMessage);

}  // namespace

// Built at compile time, so it is complete before any dynamic initialisation can use it. A handler
// that has no entry here or in the base class's map is not reached by a message.
constinit const ui::MessageMapEntry CQuenloDlg::messageEntries[] = {
    ui::OnMessage<&CQuenloDlg::OnTimer>(WM_TIMER),
    ui::OnMessage<&CQuenloDlg::OnSize>(WM_SIZE),
    ui::OnMessage<&CQuenloDlg::OnPaint>(WM_PAINT),
    ui::OnMessage<&CQuenloDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
    ui::OnCommand<&CQuenloDlg::OnButton2>(IDC_BUTTON2),
    // Unpacking and media extraction (install_unpack.cpp)
    ui::OnMessage<&CQuenloDlg::OnRunSetupProcess>(kMsgRunSetupProcess),
    ui::OnMessage<&CQuenloDlg::OnUnzipStart>(kMsgUnzipStart),
    ui::OnMessage<&CQuenloDlg::OnUnzipStep>(kMsgUnzipStep),
    ui::OnMessage<&CQuenloDlg::OnUnzipComplete>(kMsgUnzipComplete),
    ui::OnMessage<&CQuenloDlg::OnExtractBinBundle>(kMsgExtractBinBundle),
    ui::OnMessage<&CQuenloDlg::OnExtractMediaBundle>(kMsgExtractMediaBundle),
    ui::OnMessage<&CQuenloDlg::OnMediaTick>(kMsgMediaTick),
    ui::OnMessage<&CQuenloDlg::On7zaFinishedWithError>(kMsgMediaFailed),
    ui::OnMessage<&CQuenloDlg::OnFinalizeStep>(kMsgFinalizeStep),
    // Finalisation and launch (install_finish.cpp)
    ui::OnMessage<&CQuenloDlg::OnAppRegistryInit>(kMsgAppRegistryInit),
    ui::OnMessage<&CQuenloDlg::OnRegistrApplication>(kMsgRegisterApplication),
    ui::OnMessage<&CQuenloDlg::OnCreateDeskShortcut>(kMsgCreateShortcuts),
    ui::OnMessage<&CQuenloDlg::OnInstallFinished>(kMsgInstallFinished),
    ui::OnMessage<&CQuenloDlg::OnFinishInstallation>(kMsgFinishInstallation),
    ui::OnMessage<&CQuenloDlg::OnNavAgreement>(kMsgNavAgreement),
    ui::OnMessage<&CQuenloDlg::OnNavSupport>(kMsgNavSupport),
    ui::OnMessage<&CQuenloDlg::OnBringToFront>(kMsgBringToFront),
    ui::OnMessage<&CQuenloDlg::OnShowMe>(kMsgShowMe),
    ui::OnMessage<&CQuenloDlg::OnDestroy>(WM_DESTROY),
    // Request and download (install_request.cpp).
    ui::OnMessage<&CQuenloDlg::OnGoToInstallPage>(kMsgGoToInstall),
    ui::OnMessage<&CQuenloDlg::OnCheckRunningClient>(kMsgCheckRunningClient),
    ui::OnMessage<&CQuenloDlg::OnKillProcesses>(kMsgKillProcesses),
    ui::OnMessage<&CQuenloDlg::OnCheckDiskSpace>(kMsgStartDownload),
    ui::OnMessage<&CQuenloDlg::InitiateDownloadThreadDirect>(kMsgStartDirectDownload),
    ui::OnMessage<&CQuenloDlg::OnDownloadStart>(kMsgDownloadStarted),
    ui::OnMessage<&CQuenloDlg::OnDownloadProgress>(kMsgDownloadProgress),
    ui::OnMessage<&CQuenloDlg::OnDownloadComplete>(kMsgDownloadComplete),
    ui::OnMessage<&CQuenloDlg::OnBrowsePath>(kMsgBrowsePath),
    // Errors, abort and closing (install_closing.cpp).
    ui::OnMessage<&CQuenloDlg::OnAbortInstallation>(kMsgAbortInstallation),
    ui::OnMessage<&CQuenloDlg::OnQuitByUser>(kMsgQuit),
    ui::OnMessage<&CQuenloDlg::OnSysCommand>(WM_SYSCOMMAND),
    ui::OnMessage<&CQuenloDlg::OnClose>(WM_CLOSE),
};
const ui::MessageMap CQuenloDlg::messageMap{&ui::CDialogBase::messageMap, messageEntries, std::size(messageEntries)};

// The dialog starts with its own four controls as browsers. UseBrowsers can replace them before
// the window is created.
CQuenloDlg::CQuenloDlg()
    : ui::CDialogBase(IDD_QUENLO_DIALOG),
      calls{Unpack, BrowserEmulation, Resume},
      browsers_{&pageBrowser, &preloaderBrowser, &reportBrowserA, &reportBrowserB}
{
    resourceModule = GetModuleHandleW(nullptr);
    icon = LoadIconW(resourceModule, MAKEINTRESOURCEW(IDR_MAINFRAME));
    // Seeds the numbers used for the target on the next line and for the skipped ticks in
    // OnMediaTick, so it must come first.
    srand(static_cast<unsigned>(time(nullptr)));
    // Gives 30 to 59. The target is therefore above 0, and the media estimate spans about half a
    // minute to a minute at one poll a second.
    mediaTarget = rand() % 30 + 30;
}

CQuenloDlg::~CQuenloDlg()
{
    // The service must not keep channels that die with the dialog.
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // Detaches only if the service still points to this dialog's channel. If other channels have
    // been attached since, they are left in place.
    if (reportChannelA_ && service->reportingControl == reportChannelA_.get()) {
        service->AttachControls(nullptr, nullptr, service->mode);
    }
    // Browsers given by a binding are not owned and may outlive the dialog, so they must not keep
    // a pointer to it.
    for (ui::IBrowser* browser : browsers_) browser->SetEventSink(nullptr, 0);
    CloseMediaProcess();
}

// A null argument keeps the dialog's own control at that place. The dialog stores plain pointers,
// so given browsers must live at least as long as it does. Call this before CreateControls, which
// sets the event sinks and decides which controls to make.
void CQuenloDlg::UseBrowsers(ui::IBrowser* page, ui::IBrowser* preloader, ui::IBrowser* reportA, ui::IBrowser* reportB)
{
    ui::IBrowser* given[4] = {page, preloader, reportA, reportB};
    for (int i = 0; i < 4; ++i) {
        if (given[i] != nullptr) browsers_[i] = given[i];
    }
}

void CQuenloDlg::CreateControls()
{
    // This list, the controls below and browsers_ share one order: page, loading page, report A,
    // report B. The loop pairs them by index, so a change to one must be made to all.
    static const int ids[4] = {IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A, IDC_REPORT_BROWSER_B};
    CExplorer1* controls[4] = {&pageBrowser, &preloaderBrowser, &reportBrowserA, &reportBrowserB};
    // OLE for the controls and for the shell objects of the later steps, started here, after the
    // loading page's thread: loading it holds the loader lock that a starting thread needs.
    ole.Start();
    for (int i = 0; i < 4; ++i) {
        // The id passed here is the one OnBrowserEvent compares to tell which browser raised an
        // event.
        browsers_[i]->SetEventSink(this, ids[i]);
        // Controls replaced by another binding are not made.
        if (browsers_[i] == controls[i] && Handle() != nullptr) controls[i]->CreateInPlaceOf(Handle(), ids[i], this);
    }
}

BOOL CQuenloDlg::OnInitDialog()
{
    ui::CDialogBase::OnInitDialog();
    Window().ShowControl(IDC_BUTTON2, false);
    // Comes early because a second instance is turned away in there, before anything has been
    // unpacked or any browser made.
    InitFromTail();
    // Must precede CreateControls: a browser control takes up its emulation setting when it
    // starts.
    calls.setBrowserEmulation();

    // The loading page unpacks on its own thread while the four browser controls are made, the
    // slowest step of the start; its messages wait in the queue until this set-up has returned.
    // The icons wait too: nothing shows the window before this set-up has returned.
    bool unpacking = false;
    if (ExtractPreLoaderRes()) {
        // Number 0 marks the loading page, where the two later archives pass 1. The stage is still
        // 0 at this point, which is how the unpack handlers recognise it.
        unpacking = calls.installAsync(preloadFolder, preloadZipPath, Handle(), 0);
        if (!unpacking) {
            CLogger::Log(L"CQuenloDlg::OnInitDialog", __LINE__, false, L"InstallAsync() FAILED TO CREATE THREAD!!");
        }
    } else {
        CLogger::Log(L"CQuenloDlg::OnInitDialog", __LINE__, false, L"ExtractPreLoaderRes() returned FALSE!!!");
    }
    CreateControls();
    Window().SetIcon(icon, true);
    Window().SetIcon(icon, false);
    // With unpacking under way, OnUnzipComplete opens view 0 later. Otherwise it is opened right
    // here with no folder, so an empty page is loaded and the start goes on without waiting for a
    // message that will not come.
    if (unpacking) return TRUE;
    preloadFolder.clear();
    SetView(0);
    return TRUE;
}

BOOL CQuenloDlg::PreTranslateMessage(MSG* message)
{
    switch (message->message) {
    // Returning TRUE swallows the click, so the browser's context menu does not open over the
    // page.
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return TRUE;
    case WM_KEYDOWN:
        switch (message->wParam) {
        case 0x4E:  // N: a new window, with Ctrl
            // N without Ctrl passes on, so the letter can still be typed into a field of the page.
            if (Window().IsKeyDown(VK_CONTROL)) return TRUE;
            break;
        // Escape and Return would otherwise reach the dialog's standard handling, which takes them
        // for Cancel and the default button. F5 would reload the page and lose its state.
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_F5:
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // The page's own keys (Tab, Delete, arrows in its fields) go to the control that has them.
    if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) {
        IOleInPlaceActiveObject* active = pageBrowser.ActiveObject();
        // Applies only while the page is shown by the dialog's own control; a replacement from a
        // binding does not receive keys this way. S_OK means that the control used the key.
        if (active != nullptr && browsers_[0] == &pageBrowser && active->TranslateAccelerator(message) == S_OK) {
            return TRUE;
        }
    }
    return ui::CDialogBase::PreTranslateMessage(message);
}

bool CQuenloDlg::CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                                  std::wstring& result)
{
    return PageBrowser().CallPageFunction(name, arguments, result);
}

// Writes the archive held in the program's resources to the internet cache folder. The folder
// member may already be set when a later step fails, which is why OnInitDialog clears it on
// failure.
bool CQuenloDlg::ExtractPreLoaderRes()
{
    wchar_t folder[MAX_PATH] = L"";
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, FALSE)) folder[0] = L'\0';
    preloadFolder = folder;
    if (preloadFolder.empty()) return false;
    preloadZipPath = preloadFolder + L"\\preload.zip";

    // Each call depends on the one before it, so a missing resource ends as null bytes and size 0
    // and is caught by one test. Locked resource data belongs to the module and is not freed.
    HRSRC found = FindResourceW(resourceModule, MAKEINTRESOURCEW(IDR_PRELOADER_ARCHIVE), L"BIN");
    HGLOBAL loaded = found ? LoadResource(resourceModule, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(resourceModule, found) : 0;
    if (bytes == nullptr || size == 0) return false;

    // A copy from an earlier run is overwritten. The file is opened without sharing, so the handle
    // must be closed, as it is on return, before the unpacking thread can read the archive.
    base::FileHandle file(CreateFileW(preloadZipPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), bytes, size, &written, nullptr);
    // A short write, for example on a full disk, would leave a cut archive, so the byte count must
    // match too.
    return ok && written == size;
}

void CQuenloDlg::LoadPreloader()
{
    // Silent keeps the control from opening dialogs of its own, such as script error messages.
    PreloaderBrowser().PutSilent(true);
    PreloaderBrowser().Navigate(preloadFolder.empty() ? std::wstring(L"about:blank") : preloadFolder + L"\\preload.html");
}

void CQuenloDlg::LoadBrowser()
{
    PageBrowser().PutSilent(true);
    const std::wstring address = GetStartPageUrl();
    CLogger::Log(L"CQuenloDlg::LoadBrowser", __LINE__, false, L"About to browse to: %s", address);
    PageBrowser().Navigate(address, kPragmaHeader);
    // View 2 changes nothing on screen; it records that the start page is loading. OnSize goes on
    // sizing the loading page, since only views above 2 belong to the page.
    SetView(2);
}

void CQuenloDlg::FillClientArea(ui::IBrowser& browser) { browser.Place(Window().ClientRect()); }

// ---- hooks

void CQuenloDlg::InitReporting()
{
    // OnSize does not correct the window's shape unless this ratio is above 0. The cast matters:
    // 800 / 600 in whole numbers would be 1.
    aspectRatio = static_cast<double>(pageWidth) / pageHeight;
    AttachReportChannels(0);
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->DoReportExec(0);
    service->DoReportExec(1);
}

void CQuenloDlg::AttachReportChannels(int mode)
{
    using Channel = reporting::BrowserReportChannel<ui::IBrowser>;
    // The dialog owns both channels and the service receives plain pointers, hence the detaching
    // in the destructor.
    reportChannelA_.reset(new (std::nothrow) Channel(ReportBrowserA()));
    reportChannelB_.reset(new (std::nothrow) Channel(ReportBrowserB()));
    // Attaching makes both controls silent.
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->AttachControls(reportChannelA_.get(), reportChannelB_.get(), mode);
    service->Initialize();
}

std::wstring CQuenloDlg::GetStartPageUrl() { return Utils::GetStartPageUrl(PageDialog::Installer); }

std::wstring CQuenloDlg::GetPageBaseUrl()
{
    return Utils::GetPageBaseUrl(&TailParserST::GetInstance()->Data(), CrtRandomSource::Shared());
}

bool CQuenloDlg::NavigateErrorPage(const std::vector<std::wstring>& arguments, std::wstring& result)
{
    return CallPageFunction(L"NavigateInstallErrorPage", arguments, result);
}

void CQuenloDlg::SetView(int v)
{
    // A call that finds view 4 skips the layout below. OnTimer sets that value just before it
    // posts WM_CLOSE.
    const int before = view;
    previousView = view;
    view = v;
    if (before == 4) return;
    switch (v) {
    case 0:
        // An empty rectangle takes the controls out of sight without destroying them, so they can
        // load while the window is hidden.
        PreloaderBrowser().Place(ZeroRect());
        PageBrowser().Place(ZeroRect());
        Window().Show(SW_HIDE);
        LoadPreloader();
        break;
    case 1: {
        const RECT client{0, 0, pageWidth, pageHeight};
        // The page size is that of the client area, so the frame is added to get the size of the
        // window. Centring follows because it depends on that size.
        Window().Move(Window().CalcWindowRect(client));
        Window().Center();
        FillClientArea(PreloaderBrowser());
        Window().RestoreWindowState();
        // Calls SetView again with 2, so after this case the current view is 2 and the previous
        // one is 1.
        LoadBrowser();
        break;
    }
    case 3: {
        std::wstring width;
        std::wstring height;
        // The page's script is asked for its size under exactly these names. The return values are
        // not needed: after a failed call the strings are normally empty and count as 0 below.
        CallPageFunction(L"getPageWidth", {}, width);
        CallPageFunction(L"getPageHight", {}, height);
        const int w = _wtoi(width.c_str());
        const int h = _wtoi(height.c_str());
        // _wtoi gives 0 for empty text or text that is no number. Unless both values are above 0,
        // the earlier size is kept, so width and height change only as a pair.
        if (w > 0 && h > 0) {
            pageWidth = w;
            pageHeight = h;
        }
        // The page is placed before the loading page shrinks, so the window is not left without
        // content in between.
        FillClientArea(PageBrowser());
        PreloaderBrowser().Place(ZeroRect());
        Window().RestoreWindowState();
        Window().KillTimer(kTimerShowMe);
        break;
    }
    default:
        break;
    }
}

void CQuenloDlg::InitFromTail()
{
    const std::wstring path = Utils::GetTailFilePath();
    TailParserST* tail = TailParserST::GetInstance();
    // The instance check and the title below both read the brand from the parsed data, so parsing
    // comes first.
    tail->ParseTail(path);
    if (!OneInstanceST::Check(tail->Data().BRAND_NAME.str())) ExitAsSecondInstance();
    Window().SetTitle(tail->Data().BRAND_DISPLAY_NAME.str());
}

void CQuenloDlg::OnBnClickedButton2() {}

void CQuenloDlg::ExitAsSecondInstance() { app::EndAsSecondInstance(); }

std::wstring CQuenloDlg::GetProgressTextFunction() { return L"InstallProgressText"; }

std::wstring CQuenloDlg::GetProgressPercentFunction() { return L"InstallProgressPercent"; }

// ---- script actions

void CQuenloDlg::ExecuteAction(const std::wstring& action)
{
    // Looks for the name anywhere in the text, with case mattering, so an action may carry more
    // around it. If two names occur, the first in the order below wins. Steps are posted so that
    // the page's call can return before they run, as they call functions of the page themselves.
    auto has = [&action](const wchar_t* name) { return action.find(name) != std::wstring::npos; };
    if (has(L"ShowMe")) {
        // Set at once and not in the posted handler: if the waiting timer fires in between, it
        // must already see that the page has answered.
        showMeReceived = 1;
        Window().Post(kMsgShowMe, 0, 0);
    } else if (has(L"BrowsePath")) {
        Window().Post(kMsgBrowsePath, 0, 0);
    } else if (has(L"goToInstall")) {
        Window().Post(kMsgGoToInstall, 0, 0);
    } else if (has(L"AbortInstallation")) {
        Window().Post(kMsgAbortInstallation, 0, 0);
    } else if (has(L"Quit")) {
        Window().Post(kMsgQuit, 0, 0);
    } else if (has(L"AbortedCancel")) {
        // Resumes the download directly instead of through a message. If a running client had been
        // detected, that check is posted again.
        calls.resumeDownload(downloadNumber);
        if (runningClientDetected) Window().Post(kMsgCheckRunningClient, 0, 0);
    } else if (has(L"KillProcesses")) {
        Window().Post(kMsgKillProcesses, 0, 0);
    } else if (has(L"FinishInstallation")) {
        Window().Post(kMsgFinishInstallation, 0, 0);
    } else if (has(L"NavAgreement")) {
        Window().Post(kMsgNavAgreement, 0, 0);
    } else if (has(L"NavSupport")) {
        Window().Post(kMsgNavSupport, 0, 0);
    }
}

// ---- browser events

namespace {

struct BrowserEventEntry {
    int controlId;
    DISPID event;
    void (CQuenloDlg::*handler)(DISPPARAMS&);
};

// Maps browser and event to a handler. Pairs not listed are ignored, such as a navigation error of
// the loading page.
const BrowserEventEntry kBrowserEvents[] = {
    {IDC_PAGE_BROWSER, ui::kEventNavigateComplete2, &CQuenloDlg::NavigateComplete2Explorer1},
    {IDC_PRELOADER_BROWSER, ui::kEventNavigateComplete2, &CQuenloDlg::NavigateComplete2Explorer2},
    {IDC_REPORT_BROWSER_A, ui::kEventNavigateComplete2, &CQuenloDlg::NavigateComplete2Explorer3},
    {IDC_PAGE_BROWSER, ui::kEventNavigateError, &CQuenloDlg::NavigateErrorExplorer1},
    {IDC_PAGE_BROWSER, ui::kEventThirdPartyUrlBlocked, &CQuenloDlg::ThirdPartyUrlBlockedExplorer1},
};

}  // namespace

void CQuenloDlg::OnBrowserEvent(int controlId, DISPID event, DISPPARAMS& params)
{
    for (const BrowserEventEntry& entry : kBrowserEvents) {
        if (entry.controlId == controlId && entry.event == event) {
            (this->*entry.handler)(params);
            return;
        }
    }
}

void CQuenloDlg::NavigateComplete2Explorer1(DISPPARAMS&)
{
    // The wait for "ShowMe" starts with the first page only; later navigations leave it alone.
    if (showMeTimer == 0) showMeTimer = Window().SetTimer(kTimerShowMe, kShowMeWaitMs);
}

// The loading page, or the empty page in its place, has been navigated to: view 1 shows the window
// and starts the real page.
void CQuenloDlg::NavigateComplete2Explorer2(DISPPARAMS&) { SetView(1); }

void CQuenloDlg::NavigateComplete2Explorer3(DISPPARAMS&)
{
    // The report channel navigates at other times too. Only in stage 3 does its completion mean
    // that unpacking may begin.
    if (stage != 3) return;
    // The timer is the other way into the same step and would post it a second time.
    Window().KillTimer(kTimerAfterDownload);
    Window().Post(kMsgRunSetupProcess, 0, 0);
}

void CQuenloDlg::NavigateErrorExplorer1(DISPPARAMS& params)
{
    CLogger::Log(L"CQuenloDlg::NavigateErrorExplorer1", __LINE__, false, L"NavigateErrorExplorer1");
    // NavigateError(pDisp, URL, Frame, StatusCode, Cancel): the status is the fourth in script order.
    if (params.cArgs < 4 || params.rgvarg == nullptr) return;
    // Automation arguments are stored last to first. Of the five, Cancel is at 0 and StatusCode at
    // 5 - 4 = 1.
    lastNavigationError = ui::NavigationStatusText(params.rgvarg[params.cArgs - 4]);
}

void CQuenloDlg::ThirdPartyUrlBlockedExplorer1(DISPPARAMS&)
{
    CLogger::Log(L"CQuenloDlg::ThirdPartyUrlBlockedExplorer1", __LINE__, false, L"ThirdPartyUrlBlockedExplorer1");
}

// ---- message handlers

LRESULT CQuenloDlg::OnTimer(WPARAM id, LPARAM)
{
    if (id == kTimerShowMe) {
        // Windows timers repeat until killed, so those meant to fire once are killed first thing
        // here. The media poll, the finalising run and the progress timer keep running and are
        // stopped by the code that ends their step.
        Window().KillTimer(kTimerShowMe);
        if (!showMeReceived) {
            CLogger::Log(L"CQuenloDlg::OnTimer", __LINE__, false, L"Did not get \"ShowMe\" Timer expired!!!");
            // A page that does not report itself is shown anyway, so the loading page cannot stay
            // up for good.
            SetView(3);
        }
    } else if (id == kTimerMediaPoll) {
        PollMediaExtractor();
    } else if (id == kTimerFinalize) {
        Window().Post(kMsgFinalizeStep, 0, 0);
    } else if (id == kTimerProgress) {
        PushPercent(ProgressPercent(progressDone, progressTotal));
    } else if (id == kTimerAfterDownload) {
        Window().KillTimer(kTimerAfterDownload);
        Window().Post(kMsgRunSetupProcess, 0, 0);
    } else if (id == kTimerClose) {
        Window().KillTimer(kTimerClose);
        view = 4;
        Window().Post(WM_CLOSE, 0, 0);
    } else if (id == kTimerCloseGuard) {
        Window().KillTimer(kTimerCloseGuard);
        closeGuard = 0;
    }
    UseDefaultProcessing();
    return 0;
}

int CQuenloDlg::ProgressPercent(int done, int total)
{
    // The page takes 0 to 100; a total that is not known yet (0 or less) shows 0.
    if (total <= 0 || done <= 0) return 0;
    // Multiplying before dividing keeps the fraction: 3 of 8 gives 37, not 0. In a plain int the
    // product would overflow from 21,474,837 on.
    const long long percent = static_cast<long long>(done) * 100 / total;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

// The page's answer is dropped and a failed call is not treated as an error, so the display cannot
// stop the installation.
void CQuenloDlg::PushText(const std::wstring& text)
{
    std::wstring ignored;
    CallPageFunction(GetProgressTextFunction(), {text}, ignored);
}

void CQuenloDlg::PushPercent(int percent)
{
    std::wstring ignored;
    CallPageFunction(GetProgressPercentFunction(), {base::Format(L"%d", percent)}, ignored);
}

LRESULT CQuenloDlg::OnSize(WPARAM sizeType, LPARAM)
{
    if (aspectRatio > 0) {
        const RECT client = Window().ClientRect();
        const int w = client.right - client.left;
        const int h = client.bottom - client.top;
        int newW = w;
        int newH = h;
        // Positive when the client area is too wide, negative when it is too high. The tolerance
        // of 0.01 is needed because Move below causes another WM_SIZE, and rounding to whole
        // pixels would otherwise keep the window resizing itself. With a ratio of 1.5, a client
        // area of 1200 x 600 gives 0.5: a normal window grows to 1200 x 800, a maximised one
        // shrinks to 900 x 600.
        const double d = static_cast<double>(w) / h - aspectRatio;
        if (sizeType == SIZE_MAXIMIZED) {
            // A maximised window gives up its surplus.
            if (d > 0.01) {
                newW = static_cast<int>(aspectRatio * h);
            } else if (d < -0.01) {
                newH = static_cast<int>(w / aspectRatio);
            }
        } else {
            // A normal one grows its short side.
            if (d > 0.01) {
                newH = static_cast<int>(w / aspectRatio);
            } else if (d < -0.01) {
                newW = static_cast<int>(aspectRatio * h);
            }
        }
        const SIZE screen = Window().FullScreenSize();
        // Growing the short side may pass the edge of the screen. Width is limited first, then
        // height, and the height step only shrinks the width further, so both limits hold in the
        // end.
        if (newW > screen.cx) {
            newW = screen.cx;
            newH = static_cast<int>(newW / aspectRatio);
        }
        if (newH > screen.cy) {
            newH = screen.cy;
            newW = static_cast<int>(newH * aspectRatio);
        }
        if (newW != w || newH != h) {
            // The frame around a client area at 0,0 has negative left and top values. Converting
            // its corners to screen coordinates leaves the upper left corner where it is, and only
            // the right and bottom edges move.
            RECT r = Window().CalcWindowRect(RECT{0, 0, newW, newH});
            const POINT topLeft = Window().ClientToScreen(POINT{r.left, r.top});
            const POINT bottomRight = Window().ClientToScreen(POINT{r.right, r.bottom});
            Window().Move(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
        } else if (sizeType == SIZE_MAXIMIZED) {
            Window().Center();
        }
    }
    // WM_SIZE can arrive before the controls are made, so both must exist. Views up to 2 still
    // show the loading page.
    if (PageBrowser().Exists() && PreloaderBrowser().Exists()) FillClientArea(view > 2 ? PageBrowser() : PreloaderBrowser());
    return 0;
}

LRESULT CQuenloDlg::OnPaint(WPARAM, LPARAM)
{
    HWND window = Handle();
    if (window == nullptr || !IsIconic(window)) {
        UseDefaultProcessing();
        return 0;
    }
    // Minimised: draw the icon in the middle of the client area.
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint must both run, as they mark the area as painted; otherwise Windows
    // would keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT r;
    GetClientRect(window, &r);
    // Half of what the icon leaves free, rounded up: with a width of 99 and an icon of 32, (99 -
    // 32 + 1) / 2 = 34.
    const int x = (r.right - r.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (r.bottom - r.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon);
    EndPaint(window, &paint);
    return 0;
}

LRESULT CQuenloDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(icon); }

LRESULT CQuenloDlg::OnButton2(WPARAM, LPARAM)
{
    OnBnClickedButton2();
    return 0;
}

LRESULT CQuenloDlg::OnShowMe(WPARAM, LPARAM)
{
    SetView(3);
    return 0;
}

LRESULT CQuenloDlg::OnBringToFront(WPARAM, LPARAM)
{
    Window().RestoreWindowState();
    Window().Center();
    return 0;
}

LRESULT CQuenloDlg::OnDestroy(WPARAM, LPARAM)
{
    // The controls leave while the window they live in still exists.
    for (CExplorer1* control : {&pageBrowser, &preloaderBrowser, &reportBrowserA, &reportBrowserB}) control->Destroy();
    UseDefaultProcessing();
    return 0;
}
