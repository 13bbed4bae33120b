/*
 * Drives the installer dialog through start-up, sizing, input, timers, script actions and
 * reporting, mostly against a fake window, fake browsers and a clock moved by hand. Script actions
 * and timers mostly post messages, which wait until Pump or Advance runs, so tests look at the
 * state before and after that step. The view number carries the flow: 0 hidden, 1 the loading
 * page, 2 the interface navigating, 3 the interface shown, 4 closing. Tests that call Initialize
 * delete the archive it wrote themselves. The last test repeats the loading page's part on a real
 * window with real controls.
 */
#include "installer/quenlo_dlg.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "config/tail_data.h"
#include "installer/dialog_messages.h"
#include "installer/dialog_fixture.h"
#include "reporting/reporting_service.h"
#include "resources/resource_ids.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"
#include "ui/fresh_process.h"

namespace {

using fakes::FakeBrowser;
using fakes::FakeWindow;
using namespace installer;

using dlgtest::DialogRig;
using dlgtest::FakeDlg;

constexpr const wchar_t* kStartUrl = FakeDlg::kStartPage;

// The rig as the set-up finds it: the program's resources, the unpacking left to the test.
void PrepareSetUp(DialogRig& r, HMODULE resources)
{
    // With the fake unpacker silent, a test posts kMsgUnzipComplete itself and so chooses both the
    // moment and the result.
    r.outside.postUnpackMessages = false;
    r.dlg.resourceModule = resources;
}

std::vector<std::string> Without(std::vector<std::string> list, const std::string& prefix)
{
    // remove_if keeps the order of what stays, which the comparison with an ordered list depends
    // on. rfind with position 0 can match at the very start only, so it means "starts with".
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }),
               list.end());
    return list;
}

using dlgtest::Logged;

// The rig with the resources of Quenlo.exe. The fixture is itself a DialogRig, so tests use dlg,
// window and the browsers as members. Tests that need a fresh dialog for a table row build a
// DialogRig of their own, and call PrepareSetUp on it when they go through Initialize.
class QuenloDlgTest : public dlgtest::DialogTest {
protected:
    void SetUp() override
    {
        // Mapped as a data file, the program gives access to its resources without any of its code
        // being run.
        quenloExe_ = LoadLibraryExW((testutil::ProgramFolder() + L"\\Quenlo.exe").c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE);
        // A fatal failure here makes the test body be skipped, but TearDown still runs, hence the
        // null check there.
        ASSERT_NE(nullptr, quenloExe_);
        PrepareSetUp(*this, quenloExe_);
        // The browsers write into the window's record, so Operations() gives one sequence for all
        // of them and the order between window and browser steps can be compared.
        for (FakeBrowser* b : {&page, &preloader, &reportA, &reportB}) b->journal = &window;
        // 800 by 600 differs from the dialog's default of 750 by 590, so a test can tell a size
        // read from the page from one that was left alone.
        page.Define(L"getPageWidth", L"800");
        page.Define(L"getPageHight", L"600");
    }
    void TearDown() override
    {
        if (quenloExe_) FreeLibrary(quenloExe_);
    }

    // From the set-up to view 2: the loading page unpacked and shown, the interface navigating.
    void StartToView2()
    {
        dlg.Initialize();
        // wParam is the number of the extraction, lParam its result: 1 for unpacked, 0 for failed.
        window.Post(kMsgUnzipComplete, 0, 1);
        window.Pump();
        preloader.CompleteNavigation();
        window.Pump();
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on
        // from the wrong view.
        ASSERT_EQ(2, dlg.view);
    }

    // Owned by the fixture from SetUp to TearDown. dlg.resourceModule refers to the same module,
    // so it has to stay loaded while the dialog takes resources from it.
    HMODULE quenloExe_ = nullptr;
};

TEST_F(QuenloDlgTest, InitialSetUpRunsItsStepsInOrderAndWaitsForTheLoadingPage)
{
    dlg.Initialize();
    // The icons are set once the unpacking runs: nothing shows the window before that.
    EXPECT_EQ((std::vector<std::string>{"control 1002 hide", "InitFromTail", "emulation", "installAsync 0",
                                        "seticon big", "seticon small"}),
              window.Operations());
    EXPECT_EQ(dlg.icon, window.icons[true]);
    EXPECT_EQ(dlg.icon, window.icons[false]);
    EXPECT_EQ(IDC_PAGE_BROWSER, page.controlId);
    EXPECT_EQ(IDC_PRELOADER_BROWSER, preloader.controlId);
    EXPECT_EQ(IDC_REPORT_BROWSER_A, reportA.controlId);
    EXPECT_EQ(IDC_REPORT_BROWSER_B, reportB.controlId);

    // The archive written is the program's resource, byte for byte, and handed to the unpacker.
    ASSERT_FALSE(dlg.preloadFolder.empty());
    EXPECT_EQ(dlg.preloadFolder + L"\\preload.zip", dlg.preloadZipPath);
    ASSERT_EQ(1u, outside.unpacks.size());
    EXPECT_EQ(dlg.preloadFolder, outside.unpacks[0].destination);
    EXPECT_EQ(dlg.preloadZipPath, outside.unpacks[0].archive);
    // The expected bytes come straight from the module, independent of the dialog's own
    // extraction. The pointer LockResource gives stays valid while the module is loaded and needs
    // no release.
    HRSRC found = FindResourceW(quenloExe_, MAKEINTRESOURCEW(IDR_PRELOADER_ARCHIVE), L"BIN");
    ASSERT_NE(nullptr, found);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(quenloExe_, found)));
    const std::vector<char> resource(bytes, bytes + SizeofResource(quenloExe_, found));
    EXPECT_EQ(resource, testutil::ReadBytes(dlg.preloadZipPath));
    DeleteFileW(dlg.preloadZipPath.c_str());
}

TEST_F(QuenloDlgTest, StartUpFromTheLoadingPageToTheVisibleInterface)
{
    testutil::LogTail log;
    dlg.Initialize();
    window.ClearRecords();

    // 4036 of extraction 0 in stage 0: view 0, the loading page navigates in the hidden window.
    window.Post(kMsgUnzipComplete, 0, 1);
    window.Pump();
    EXPECT_EQ(0, dlg.view);
    EXPECT_EQ((std::vector<std::string>{"preloader place 0 0 0 0", "page place 0 0 0 0", "show 0", "preloader silent",
                                        "preloader navigate " +
                                            std::string(dlg.preloadFolder.begin(), dlg.preloadFolder.end()) +
                                            "\\preload.html"}),
              window.Operations());
    EXPECT_EQ(L"", preloader.navigations.back().headers);

    // Its completion: view 1 at the interface's size, then the interface navigates with no caching.
    window.ClearRecords();
    preloader.CompleteNavigation();
    // The outer rectangle is the 750 by 590 client area at 0, 0 widened by the fake frame, 3 at
    // the left, right and bottom and 26 at the top: 0 - 26 = -26 and 590 + 3 = 593.
    EXPECT_EQ((std::vector<std::string>{"move -3 -26 753 593", "preloader place 0 0 750 590", "center",
                                        "preloader place 0 0 750 590", "restore", "page silent",
                                        "page navigate http://127.0.0.1:9/install/?config=abc"}),
              window.Operations());
    ASSERT_EQ(1u, page.navigations.size());
    EXPECT_EQ(L"Pragma: No-cache\r\n", page.navigations[0].headers);
    EXPECT_FALSE(page.navigations[0].withPostData);
    // No Pump was needed to get here: the completion handler shows view 1, starts the interface's
    // navigation and moves on to view 2 in one go.
    EXPECT_EQ(2, dlg.view);
    EXPECT_EQ(1, dlg.previousView);
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::LoadBrowser", std::wstring(L"About to browse to: ") + kStartUrl));

    // The interface arrives and calls "ShowMe": view 3 with the page's size.
    page.CompleteNavigation();
    EXPECT_TRUE(window.TimerArmed(kTimerShowMe));
    EXPECT_EQ(kShowMeWaitMs, window.TimerInterval(kTimerShowMe));
    window.Advance(2000);
    window.ClearRecords();
    dlg.ExecuteAction(L"ShowMe");
    EXPECT_EQ(1, dlg.showMeReceived);
    EXPECT_EQ(2, dlg.view);  // only posted so far
    window.Pump();
    EXPECT_EQ(3, dlg.view);
    // The page is asked for its size before it is placed, yet the placing fills the present client
    // area of 750 by 590. The 800 by 600 just read is only stored, in pageWidth and pageHeight.
    EXPECT_EQ((std::vector<std::string>{"page call getPageWidth", "page call getPageHight", "page place 0 0 750 590",
                                        "preloader place 0 0 0 0", "restore", "killtimer 1"}),
              window.Operations());
    EXPECT_EQ(800, dlg.pageWidth);
    EXPECT_EQ(600, dlg.pageHeight);
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
    window.Advance(20000);
    // The two calls are the width and height queries of the first showing. The 20 seconds cover
    // the whole wait, so a timer still running would have expired and logged its line by now.
    EXPECT_EQ(2u, page.calls.size());
    EXPECT_FALSE(Logged(log, L"CQuenloDlg::OnTimer", L"Did not get \"ShowMe\" Timer expired!!!"));
    DeleteFileW(dlg.preloadZipPath.c_str());
}

TEST_F(QuenloDlgTest, WithoutShowMeTheInterfaceIsShownSevenSecondsAfterItsFirstNavigation)
{
    testutil::LogTail log;
    StartToView2();
    // The height function is still defined, but the test expects 590 below: when the width is
    // missing, both defaults stay.
    page.Undefine(L"getPageWidth");  // a page without its size keeps the default
    page.CompleteNavigation();
    window.Advance(3000);
    page.CompleteNavigation();  // a second completion does not restart the wait
    // 3000 + 3999 is 6999, one millisecond short of the wait as counted from the first completion.
    // Counted from the second, the wait would still have 3001 to go.
    window.Advance(3999);
    EXPECT_EQ(2, dlg.view);
    window.Advance(1);
    EXPECT_EQ(3, dlg.view);
    EXPECT_EQ(7000u, window.Now());
    EXPECT_EQ(750, dlg.pageWidth);
    EXPECT_EQ(590, dlg.pageHeight);
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnTimer", L"Did not get \"ShowMe\" Timer expired!!!"));

    // Later navigations (frames, page routes) never arm the wait again.
    page.CompleteNavigation();
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
    DeleteFileW(dlg.preloadZipPath.c_str());
}

TEST_F(QuenloDlgTest, ShowMeBeforeTheFirstNavigationShowsAtOnceAndTheLaterTimerOnlyEnds)
{
    testutil::LogTail log;
    StartToView2();
    dlg.ExecuteAction(L"ShowMe");
    window.Pump();
    EXPECT_EQ(3, dlg.view);
    // The first completion arms the timer whatever the view is, even though the interface is
    // already visible. Expiry therefore has to look at what has happened since the start.
    page.CompleteNavigation();
    EXPECT_TRUE(window.TimerArmed(kTimerShowMe));
    // Showing view 3 queries the page's size, so an unchanged number of calls proves that the
    // expiry did not show the interface a second time.
    const size_t calls = page.calls.size();
    window.Advance(7000);
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
    EXPECT_EQ(calls, page.calls.size());
    EXPECT_FALSE(Logged(log, L"CQuenloDlg::OnTimer", L"Did not get \"ShowMe\" Timer expired!!!"));
    DeleteFileW(dlg.preloadZipPath.c_str());
}

TEST_F(QuenloDlgTest, WithoutTheLoadingPageTheBlankPageLeadsTheSameWay)
{
    struct Case {
        const char* what;
        bool resource;
        bool threadStarts;
        LPARAM unzipResult;  // posted 4036; -1 when none comes
        const wchar_t* function;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"archive not unpacked", true, true, 0, L"CQuenloDlg::OnUnzipComplete", L"OnUnzipComplete Error!!!"},
        {"thread not started", true, false, -1, L"CQuenloDlg::OnInitDialog", L"InstallAsync() FAILED TO CREATE THREAD!!"},
        {"no resource", false, true, -1, L"CQuenloDlg::OnInitDialog", L"ExtractPreLoaderRes() returned FALSE!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        // The test program has no such archive among its resources, so handing over its module
        // makes the extraction step fail before any unpacking.
        PrepareSetUp(r, c.resource ? quenloExe_ : GetModuleHandleW(nullptr));
        // This answer tells the dialog whether the unpacking thread was started. If it was not, no
        // kMsgUnzipComplete will come, and the dialog has to go on to the blank page by itself.
        r.outside.unpackAnswers = {c.threadStarts};
        FakeWindow& w = r.window;
        FakeBrowser& pre = r.preloader;
        FakeDlg& d = r.dlg;
        testutil::LogTail log;
        d.Initialize();
        const std::wstring zip = d.preloadZipPath;
        if (c.unzipResult >= 0) w.Post(kMsgUnzipComplete, 0, c.unzipResult);
        w.Pump();
        EXPECT_EQ(0, d.view);
        // The emptied folder goes with the blank page in all three cases, where the normal start
        // navigates to preload.html inside that folder.
        EXPECT_EQ(L"", d.preloadFolder);
        ASSERT_EQ(1u, pre.navigations.size());
        EXPECT_EQ(L"about:blank", pre.navigations[0].url);
        EXPECT_TRUE(Logged(log, c.function, c.line));
        // The icons are there before the window is first hidden or shown.
        const std::vector<std::string> ops = w.Operations();
        const auto firstShow = std::find_if(ops.begin(), ops.end(), [](const std::string& op) {
            return op.rfind("show ", 0) == 0 || op == "restore";
        });
        // If the icon had not been set, find would give end() and the comparison would fail too,
        // so this checks both presence and order.
        EXPECT_LT(std::find(ops.begin(), ops.end(), "seticon small"), firstShow);
        // The window is shown all the same once the blank page is there.
        pre.CompleteNavigation();
        EXPECT_EQ(2, d.view);
        EXPECT_TRUE(w.visible);
        if (!zip.empty()) DeleteFileW(zip.c_str());
    }
}

// OLE comes up with the controls, whatever binds the browsers, for the shell objects the later
// steps make (shortcuts), and goes with the dialog. On a thread of its own, where nothing has
// started COM yet.
TEST_F(QuenloDlgTest, TheSetUpStartsOleForTheLaterStepsAndTheDialogEndsIt)
{
    // Making a shell link serves as the probe: CoCreateInstance fails on a thread where COM has
    // not been started.
    auto shellLinkMade = [] {
        IShellLinkW* link = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                            reinterpret_cast<void**>(&link));
        if (link != nullptr) link->Release();
        return SUCCEEDED(hr);
    };
    // The lambda captures by reference. That holds because join follows at once, so the captured
    // objects outlive the thread.
    std::thread([&] {
        EXPECT_FALSE(shellLinkMade());
        {
            // The rig has a block of its own so that the dialog is destroyed before the last
            // probe, on the same thread that started OLE. Starting and ending must pair up per
            // thread.
            DialogRig r;
            PrepareSetUp(r, quenloExe_);
            FakeDlg& d = r.dlg;
            d.Initialize();
            EXPECT_TRUE(shellLinkMade());
            if (!d.preloadZipPath.empty()) DeleteFileW(d.preloadZipPath.c_str());
        }
        EXPECT_FALSE(shellLinkMade());
    }).join();
}

TEST_F(QuenloDlgTest, SizeChangesKeepTheRatioAndTheScreen)
{
    struct Case {
        const char* what;
        // Decides which side gives way. A restored window grows on the side that is too short, a
        // maximised one shrinks on the side that is too long.
        WPARAM type;
        LONG w, h;        // client size the change gives
        LONG wantW, wantH;  // client size afterwards
        bool moved, centred;
    };
    // The ratio 750 / 590 is about 1.2712. At 1000 by 590 the height becomes 1000 / 1.2712, cut to
    // 786. At 755 by 590 the ratio is 1.2797, off by 0.0085, which is tolerated. At 1600 the
    // height would have to be 1258, more than the screen's 1000, so the height stops at 1000 and
    // the width follows with 1271.
    const Case cases[] = {
        {"normal, too wide: taller", SIZE_RESTORED, 1000, 590, 1000, 786, true, false},
        {"normal, ratio kept", SIZE_RESTORED, 750, 590, 750, 590, false, false},
        {"normal, within 0.01", SIZE_RESTORED, 755, 590, 755, 590, false, false},
        // 750/590 × 590 is 749.999… in floating point: truncated, as every value is.
        {"normal, too tall: wider", SIZE_RESTORED, 600, 590, 749, 590, true, false},
        {"maximised, too wide: narrower", SIZE_MAXIMIZED, 1400, 900, 1144, 900, true, false},
        {"maximised, too tall: lower", SIZE_MAXIMIZED, 1000, 900, 1000, 786, true, false},
        {"maximised, ratio kept: centred", SIZE_MAXIMIZED, 750, 590, 750, 590, false, true},
        {"normal, beyond the screen", SIZE_RESTORED, 1600, 590, 1271, 1000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg.aspectRatio = 750.0 / 590.0;
        dlg.view = 3;
        window.fullScreen = SIZE{1280, 1000};
        window.client = RECT{0, 0, c.w, c.h};
        window.clientOrigin = POINT{40, 50};
        window.ClearRecords();
        page.places.clear();
        window.Send(WM_SIZE, c.type, MAKELPARAM(c.w, c.h));
        EXPECT_EQ(c.wantW, window.client.right);
        EXPECT_EQ(c.wantH, window.client.bottom);
        // Placements of the page stand in the same record as the window's moves. They are taken
        // out here and checked separately below, so their number does not matter.
        const std::vector<std::string> ops = Without(window.Operations(), "page place");
        const std::string move = "move " + std::to_string(40 - 3) + " " + std::to_string(50 - 26) + " " +
                                 std::to_string(40 + c.wantW + 3) + " " + std::to_string(50 + c.wantH + 3);
        std::vector<std::string> expected;
        if (c.moved) expected.push_back(move);
        if (c.centred) expected.push_back("center");
        EXPECT_EQ(expected, ops);
        // The last placement is the one that counts: moving the window can bring a further size
        // change, and the browser has to end up matching the final client area.
        ASSERT_FALSE(page.places.empty());
        EXPECT_EQ(c.wantW, page.places.back().right);
        EXPECT_EQ(c.wantH, page.places.back().bottom);
    }
}

TEST_F(QuenloDlgTest, SizeChangesFillTheClientWithTheBrowserOfTheView)
{
    window.client = RECT{0, 0, 640, 480};
    for (int v : {0, 1, 2, 3}) {
        dlg.view = v;
        page.places.clear();
        preloader.places.clear();
        window.Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
        // The loading page stays in front up to and including view 2, where the interface is still
        // navigating behind it.
        FakeBrowser& filled = v > 2 ? page : preloader;
        FakeBrowser& other = v > 2 ? preloader : page;
        ASSERT_EQ(1u, filled.places.size()) << v;
        EXPECT_EQ(640, filled.places[0].right);
        EXPECT_TRUE(other.places.empty());
    }
    // Without both controls there is nothing to place.
    preloader.exists = false;
    page.places.clear();
    window.Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
    EXPECT_TRUE(page.places.empty());
}

TEST_F(QuenloDlgTest, KeysAndMouseButtonsThatWouldLeaveOrReloadThePageAreSwallowed)
{
    struct Case {
        UINT message;
        WPARAM key;
        bool ctrl;
        bool reaches;
    };
    // Key presses are what gets stopped: the release of F5 and the WM_CHAR of Return pass, and 'N'
    // is held back with Ctrl but not alone. For the right mouse button both press and release are
    // held back.
    const Case cases[] = {
        {WM_KEYDOWN, VK_F5, false, false},    {WM_KEYDOWN, VK_ESCAPE, false, false}, {WM_KEYDOWN, VK_RETURN, false, false},
        {WM_KEYDOWN, 'N', true, false},       {WM_KEYDOWN, 'N', false, true},       {WM_KEYDOWN, VK_F6, false, true},
        {WM_KEYUP, VK_F5, false, true},       {WM_KEYDOWN, VK_TAB, true, true},     {WM_RBUTTONDOWN, 0, false, false},
        {WM_RBUTTONUP, 0, false, false},      {WM_LBUTTONDOWN, 0, false, true},     {WM_CHAR, VK_RETURN, false, true},
    };
    for (const Case& c : cases) {
        // A key message does not carry the state of Ctrl, so it is set for every row, which also
        // undoes the row before.
        window.SetKeyDown(VK_CONTROL, c.ctrl);
        EXPECT_EQ(c.reaches, window.Input(c.message, c.key, 0)) << c.message << " " << c.key << " " << c.ctrl;
    }
}

TEST_F(QuenloDlgTest, ScriptActionsPostTheirMessagesByFirstMatchingName)
{
    struct Case {
        const wchar_t* action;
        std::vector<UINT> posted;
    };
    // The order of the names in the dialog's list decides, not their position in the text:
    // "NavSupportQuit" begins with NavSupport, but Quit is tried earlier.
    const std::vector<Case> cases = {
        {L"ShowMe", {kMsgShowMe}},
        {L"BrowsePath", {kMsgBrowsePath}},
        {L"goToInstall", {kMsgGoToInstall}},
        {L"AbortInstallation", {kMsgAbortInstallation}},
        {L"Quit", {kMsgQuit}},
        {L"KillProcesses", {kMsgKillProcesses}},
        {L"FinishInstallation", {kMsgFinishInstallation}},
        {L"NavAgreement", {kMsgNavAgreement}},
        {L"NavSupport", {kMsgNavSupport}},
        {L"xxShowMeyy", {kMsgShowMe}},     // a substring is enough
        {L"Quit+ShowMe", {kMsgShowMe}},    // the earlier name in the list wins
        {L"NavSupportQuit", {kMsgQuit}},
        {L"showme", {}},                   // names are case-sensitive
        {L"", {}},
        {L"AbortedCancel", {}},            // no running client reported
    };
    for (const Case& c : cases) {
        DialogRig r;
        FakeWindow& w = r.window;
        FakeDlg& d = r.dlg;
        d.ExecuteAction(c.action);
        std::vector<UINT> got;
        // Without a target the posted messages are recorded but not handled, so no handler can act
        // on them or add messages of its own to the list.
        w.SetTarget(nullptr);
        w.Pump();
        got = w.DeliveredMessages();
        EXPECT_EQ(c.posted, got) << testing::PrintToString(std::wstring(c.action));
        // The counter goes up inside ExecuteAction, before any message is handled, and for ShowMe
        // alone. The rig is new in every round, so it starts from 0.
        EXPECT_EQ(c.posted == std::vector<UINT>{kMsgShowMe} ? 1 : 0, d.showMeReceived);
    }
}

TEST_F(QuenloDlgTest, AbortedCancelResumesTheDownloadAtOnceAndChecksTheClientOnlyWhenReported)
{
    dlg.downloadNumber = 1;
    // The resume is a direct call and has happened when ExecuteAction returns. The client check is
    // a posted message and becomes visible after Pump.
    dlg.ExecuteAction(L"AbortedCancel");
    EXPECT_EQ(std::vector<int>{1}, outside.resumed);
    EXPECT_EQ(0u, window.PendingPosts());
    dlg.runningClientDetected = 1;
    dlg.ExecuteAction(L"AbortedCancel");
    EXPECT_EQ((std::vector<int>{1, 1}), outside.resumed);
    window.SetTarget(nullptr);
    window.Pump();
    EXPECT_EQ(std::vector<UINT>{kMsgCheckRunningClient}, window.DeliveredMessages());
}

TEST_F(QuenloDlgTest, ViewChangesAfterClosingAreStoredButNotShown)
{
    dlg.view = 4;
    // The view being left decides: coming from 4, the new number and the previous one are stored,
    // but the window and the browsers are not touched.
    dlg.SetView(0);
    EXPECT_EQ(0, dlg.view);
    EXPECT_EQ(4, dlg.previousView);
    EXPECT_TRUE(window.Operations().empty());
    EXPECT_TRUE(preloader.navigations.empty());
    // The stored view is 0 by now, so the same call does its full work. The block covers the one
    // change out of view 4, not the changes after it.
    dlg.SetView(0);
    EXPECT_EQ(1u, preloader.navigations.size());
    EXPECT_FALSE(window.Operations().empty());
}

TEST_F(QuenloDlgTest, BrowserEventsOfTheOtherControls)
{
    dlg.Initialize();
    DeleteFileW(dlg.preloadZipPath.c_str());
    testutil::LogTail log;
    VARIANT code;
    VariantInit(&code);
    // The error code can arrive as a number or as a string; both must end up as text in
    // lastNavigationError.
    code.vt = VT_I4;
    code.lVal = 404;
    page.FailNavigation(code);
    EXPECT_EQ(L"404", dlg.lastNavigationError);
    code.vt = VT_BSTR;
    code.bstrVal = SysAllocString(L"status text");
    page.FailNavigation(code);
    // The test owns the BSTR and frees it here, before the next check. The dialog must therefore
    // hold a copy of the text, not the pointer it was given.
    VariantClear(&code);
    EXPECT_EQ(L"status text", dlg.lastNavigationError);
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::NavigateErrorExplorer1", L"NavigateErrorExplorer1"));
    page.BlockThirdPartyUrl();
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::ThirdPartyUrlBlockedExplorer1", L"ThirdPartyUrlBlockedExplorer1"));

    // The first report channel's completion starts the unpacking early, but only once downloaded.
    window.SetTarget(nullptr);
    window.SetTimer(kTimerAfterDownload, 4000);
    // Stage 3, the one that does start the unpacking, is left out here and tried at the end. The
    // neighbours 2 and 4 show that the stage must match exactly.
    for (UINT stage : {0u, 2u, 4u}) {
        dlg.stage = stage;
        reportA.CompleteNavigation();
    }
    reportB.CompleteNavigation();
    preloader.FailNavigation(VARIANT{});
    window.Pump();
    EXPECT_TRUE(window.DeliveredMessages().empty());
    EXPECT_TRUE(window.TimerArmed(kTimerAfterDownload));
    EXPECT_EQ(L"status text", dlg.lastNavigationError);
    dlg.stage = 3;
    reportA.CompleteNavigation();
    window.Pump();
    // The timer would post the same kMsgRunSetupProcess when it expires, so it has to be stopped
    // here or the set-up process would be requested twice.
    EXPECT_FALSE(window.TimerArmed(kTimerAfterDownload));
    EXPECT_EQ(std::vector<UINT>{kMsgRunSetupProcess}, window.DeliveredMessages());
}

TEST_F(QuenloDlgTest, TimersOfTheDialog)
{
    // Nothing handles the messages the timers post yet: the record shows what was posted.
    window.SetTarget(&dlg);
    dlg.closeGuard = 1;
    window.SetTimer(kTimerAfterDownload, 4000);
    window.SetTimer(kTimerCloseGuard, 60000);
    window.SetTimer(kTimerFinalize, 333);
    window.Advance(1000);
    // A 333 ms timer expires at 333, 666 and 999 within the first 1000 ms, hence three pairs of
    // WM_TIMER and the message it posts.
    EXPECT_EQ((std::vector<UINT>{WM_TIMER, kMsgFinalizeStep, WM_TIMER, kMsgFinalizeStep, WM_TIMER, kMsgFinalizeStep}),
              window.DeliveredMessages());
    // This timer repeats until somebody stops it, unlike the two others, which end themselves on
    // expiry. It is stopped here to keep its ticks out of the records that follow.
    window.KillTimer(kTimerFinalize);
    window.ClearRecords();
    window.Advance(3000);
    EXPECT_EQ((std::vector<UINT>{WM_TIMER, kMsgRunSetupProcess}), window.DeliveredMessages());
    EXPECT_FALSE(window.TimerArmed(kTimerAfterDownload));
    // 4000 ms have passed, so this leads to 59999, the last moment at which the guard must still
    // be set.
    window.Advance(55999);
    EXPECT_EQ(1, dlg.closeGuard);
    window.Advance(1);
    EXPECT_EQ(0, dlg.closeGuard);
    EXPECT_FALSE(window.TimerArmed(kTimerCloseGuard));

    // The delayed close: view 4, then WM_CLOSE.
    window.ClearRecords();
    window.SetTimer(kTimerClose, 4000);
    window.Advance(4000);
    EXPECT_EQ(4, dlg.view);
    // (WM_NULL: ending the loop wakes it.)
    EXPECT_EQ((std::vector<UINT>{WM_TIMER, WM_CLOSE, WM_NULL}), window.DeliveredMessages());
    EXPECT_TRUE(dlg.ModalLoopEnded());
    EXPECT_FALSE(window.TimerArmed(kTimerClose));
}

TEST_F(QuenloDlgTest, ProgressTimerPushesTheTruncatedPercentage)
{
    struct Case {
        int done, total;
        const wchar_t* pushed;
    };
    // 2000000000 times 100 does not fit into 32 bits, so the percentage needs a wider calculation:
    // 95.2, cut to 95. A total of 0 must not be divided by, and a count above the total is held at
    // 100.
    const Case cases[] = {
        {0, 1, L"0"}, {1, 3, L"33"}, {2, 3, L"66"}, {50, 50, L"100"},
        {2000000000, 2100000000, L"95"},  // no overflow on large downloads
        {5, 0, L"0"},                    // total not known yet
        {7, 5, L"100"},                  // more than announced
    };
    page.Define(L"InstallProgressPercent", L"");
    for (const Case& c : cases) {
        dlg.progressDone = c.done;
        dlg.progressTotal = c.total;
        window.Send(WM_TIMER, kTimerProgress);
        EXPECT_EQ((FakeBrowser::Call{L"InstallProgressPercent", {c.pushed}}), page.calls.back()) << c.done << "/" << c.total;
    }
}

TEST_F(QuenloDlgTest, InitReportingKeepsTheRatioAndReportsTheStartThroughTheTwoHiddenControls)
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // A start value other than the expected 0, so that the check below proves the host was really
    // given the mode.
    host.gatheredMode = -1;
    dlg.pageWidth = 800;
    dlg.pageHeight = 500;
    dlg.InitReporting();
    // The ratio comes from the page size set above, 800 / 500 = 1.6, and it is what later size
    // changes are held to. The page size must therefore be known before this call.
    EXPECT_DOUBLE_EQ(1.6, dlg.aspectRatio);
    EXPECT_TRUE(reportA.silent);
    EXPECT_TRUE(reportB.silent);
    EXPECT_EQ(0, service->mode);
    EXPECT_EQ(0, host.gatheredMode);
    // Event 0 goes to the log collector only; event 1 to both.
    ASSERT_EQ(1u, reportA.navigations.size());
    EXPECT_EQ(L"http://127.0.0.1:9/report", reportA.navigations[0].url);
    EXPECT_EQ(CReportinServiceST::kFormHeader, reportA.navigations[0].headers);
    EXPECT_TRUE(reportA.navigations[0].withPostData);
    ASSERT_EQ(2u, reportB.navigations.size());
    EXPECT_EQ(L"http://127.0.0.1:9/collect", reportB.navigations[1].url);
    EXPECT_EQ(CReportinServiceST::kJsonHeader, reportB.navigations[1].headers);
    EXPECT_TRUE(page.navigations.empty());
}

TEST_F(QuenloDlgTest, ReportChannelsLeaveTheServiceWithTheDialog)
{
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    {
        // The service is a singleton and outlives the dialog. The dialog's end has to take its two
        // controls out again, or a later report would go to controls whose dialog is gone.
        FakeDlg other;
        FakeWindow w;
        other.Attach(&w);
        other.UseBrowsers(&page, &preloader, &reportA, &reportB);
        other.InitReporting();
        EXPECT_NE(nullptr, service->reportingControl);
    }
    EXPECT_EQ(nullptr, service->reportingControl);
    EXPECT_EQ(nullptr, service->logCollectorControl);
}

TEST_F(QuenloDlgTest, InstallerHooksAnswerWithItsOwnNames)
{
    EXPECT_EQ(L"InstallProgressText", dlg.GetProgressTextFunction());
    EXPECT_EQ(L"InstallProgressPercent", dlg.GetProgressPercentFunction());
    page.Define(L"NavigateInstallErrorPage", L"ok");
    std::wstring result;
    // The error code and the text reach the page in this order, and the page's answer comes back
    // through result, apart from the success flag.
    EXPECT_TRUE(dlg.NavigateErrorPage({L"0x0008be4b", L"Unable to extract resources"}, result));
    EXPECT_EQ(L"ok", result);
    EXPECT_EQ((FakeBrowser::Call{L"NavigateInstallErrorPage", {L"0x0008be4b", L"Unable to extract resources"}}),
              page.calls.back());
    // Only the range is pinned, both ends included, so the dialog is free to pick another target
    // each time. A target of at least 30 also keeps the percentage calculation away from a
    // division by 0.
    EXPECT_GE(dlg.mediaTarget, 30);
    EXPECT_LE(dlg.mediaTarget, 59);
}

}  // namespace

namespace {

// The dialog on its real window with the real controls: the loading page shown at the interface's
// size, covering the client area.
TEST(QuenloDlgOnScreen, LoadingPageViewShowsTheWindowAtThePageSize)
{
    // When InFreshProcess answers false, the test returns here without having checked anything
    // itself.
    if (!testutil::InFreshProcess()) return;
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    HMODULE quenloExe = LoadLibraryExW((testutil::ProgramFolder() + L"\\Quenlo.exe").c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, quenloExe);
    {
        // The block makes the dialog and its controls go away before the module with the template
        // is freed and before OleUninitialize ends OLE on this thread.
        FakeWindow journal;
        FakeDlg dlg;
        dlg.journal = &journal;
        dlgtest::Outside outside;
        outside.window = &journal;
        // The unpacking thread is reported as not started, so the dialog takes the way without a
        // loading page and no archive has to be unpacked.
        outside.unpackAnswers = {false};
        dlg.calls = dlgtest::StandInCalls(outside);
        dlgtest::RigHost host;
        CReportinServiceST::GetInstance()->SetHost(&host);
        testutil::LogTail log;
        ASSERT_TRUE(dlg.CreateFromTemplate(nullptr, quenloExe));
        HWND window = dlg.Handle();
        EXPECT_EQ(0, dlg.view);
        EXPECT_FALSE(IsWindowVisible(window));
        for (int id : {IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A, IDC_REPORT_BROWSER_B}) {
            EXPECT_NE(nullptr, GetDlgItem(window, id)) << id;
        }
        EXPECT_TRUE(dlg.PageBrowser().Exists());
        EXPECT_TRUE(dlg.PreloaderBrowser().Exists());
        // Sets the ratio from the default page size, 750 / 590. The size change at the end of this
        // test relies on it.
        dlg.InitReporting();

        // What the loading page's completion does.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        // The handler is called directly instead of waiting for the real browser's event, which
        // keeps the test independent of loading times. The empty argument list is enough here.
        dlg.NavigateComplete2Explorer2(none);
        EXPECT_EQ(2, dlg.view);
        EXPECT_TRUE(IsWindowVisible(window));
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(750, client.right);
        EXPECT_EQ(590, client.bottom);
        RECT preloader{};
        GetWindowRect(GetDlgItem(window, IDC_PRELOADER_BROWSER), &preloader);
        // GetWindowRect gives screen coordinates. Mapped as two points into the window's client
        // coordinates, the rectangle can be compared with the client area directly.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&preloader), 2);
        EXPECT_TRUE(EqualRect(&client, &preloader));
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::LoadBrowser", std::wstring(L"About to browse to: ") + kStartUrl));
        EXPECT_EQ(std::wstring::npos, log.Text().find(L"CExplorer1::"));

        // A size change of the real window keeps the ratio, and the window stays where it is.
        dlg.view = 3;
        // The client area's top left corner in screen coordinates, noted before the move for the
        // comparison afterwards.
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        // CalcWindowRect widens a client area at 0, 0 by the real frame. Shifting the result by
        // the old origin makes the new client area start exactly where the old one did, so any
        // difference later comes from the dialog.
        RECT wide = dlg.Window().CalcWindowRect(RECT{0, 0, 1000, 590});
        OffsetRect(&wide, origin.x, origin.y);
        dlg.Window().Move(wide);
        // No message loop runs in between, so the correction from 590 to 1000 / 1.2712, cut to
        // 786, must already have happened during Move.
        GetClientRect(window, &client);
        EXPECT_EQ(1000, client.right);
        EXPECT_EQ(786, client.bottom);
        POINT now{0, 0};
        ClientToScreen(window, &now);
        EXPECT_EQ(origin.x, now.x);
        EXPECT_EQ(origin.y, now.y);
        RECT pageRect{};
        GetWindowRect(GetDlgItem(window, IDC_PAGE_BROWSER), &pageRect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pageRect), 2);
        // View 3 was set above, so it is the interface's control, not the loading page's, that has
        // to fill the corrected area.
        EXPECT_TRUE(EqualRect(&client, &pageRect));
        // The host is a local of this block while the service lives on, so the service has to let
        // go of it before the block ends.
        CReportinServiceST::GetInstance()->SetHost(nullptr);
    }
    FreeLibrary(quenloExe);
    OleUninitialize();
}

}  // namespace
