// The installer's error display, pause, quit and close handling, and what the final close
// removes, in virtual time against real folders of the prefix.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/dialog_fixture.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using namespace installer;
using dlgtest::DialogTest;
using Call = fakes::FakeBrowser::Call;

// Drives the installer's dialog through a fake window, page and outside world, and checks what
// each way of leaving it does at each stage. A Send is handled at once, a Post or a page action
// waits for Pump, and timers move only with Advance, so each test decides how far a close gets. A
// close that hides the window leaves the dialog running until the close timer fires, and the
// WM_CLOSE that meets view 4 ends it. The cleanup suites start at that last step and look at which
// folders, shortcut and registry key remain.
class InstallClosingTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ShowInterface();
        // Many tests below assert that the window gets hidden, which proves something only if it
        // was visible before.
        window.visible = true;
    }
    // Hidden at once, closed 4 seconds later.
    void ExpectHiddenAndClosedLater()
    {
        EXPECT_FALSE(window.visible);
        EXPECT_FALSE(dlg.ModalLoopEnded());
        // Stopping one millisecond short and then adding it pins the delay exactly: a timer that
        // is shorter or longer fails one of the two checks on the modal loop.
        window.Advance(kCloseDelayMs - 1);
        EXPECT_FALSE(dlg.ModalLoopEnded());
        window.Advance(1);
        EXPECT_EQ(4, dlg.view);
        EXPECT_TRUE(dlg.ModalLoopEnded());
    }
};

TEST_F(InstallClosingTest, AnErrorIsShownOnTheErrorPageWhileTheHostAnswers)
{
    // The code reaches the page as eight hexadecimal digits: 573003 is 0x8be4b and so becomes
    // 0x0008be4b. A code of 0 becomes an empty argument, and the text is still passed.
    dlg.ShowInstallError(573003, L"Unable to extract resources");
    dlg.ShowInstallError(0, L"no code");
    EXPECT_EQ((std::vector<Call>{{L"NavigateInstallErrorPage", {L"0x0008be4b", L"Unable to extract resources"}},
                                 {L"NavigateInstallErrorPage", {L"", L"no code"}}}),
              PageCallsNamed(L"NavigateInstallErrorPage"));
    // The connection is asked about again for each error, so one that drops between two errors is
    // noticed at the second.
    EXPECT_EQ((std::vector<std::wstring>{L"http://127.0.0.1:9/pages/", L"http://127.0.0.1:9/pages/"}),
              outside.connectionAsked);
    EXPECT_TRUE(window.messageBoxes.empty());
    // Nothing is queued, so no WM_CLOSE follows: an error shown on the page leaves the window
    // open.
    EXPECT_EQ(0u, window.PendingPosts());
}

TEST_F(InstallClosingTest, WithoutConnectionTheSystemBoxShowsTheErrorAndTheWindowCloses)
{
    outside.connected = false;
    // Stage 12 is one of those at which WM_CLOSE hides the window and arms the timer (see
    // CloseMessageTest); at a stage such as 5 the same message would change nothing.
    dlg.stage = 12;
    dlg.ShowInstallError(573003, L"Unable to extract resources");
    ASSERT_EQ(1u, window.messageBoxes.size());
    EXPECT_EQ(L"Setup cannot proceed due to an error.\nPlease contact member support for assistance.\n"
              L"Error details: 0x0008be4b Unable to extract resources",
              window.messageBoxes[0]);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR | MB_OK), window.messageBoxTypes[0]);
    EXPECT_TRUE(PageCallsNamed(L"NavigateInstallErrorPage").empty());
    // The close is posted rather than carried out inside ShowInstallError, so the window is still
    // there while the box is up and goes only when the queue is handled.
    window.Pump();
    EXPECT_EQ(static_cast<UINT>(WM_CLOSE), window.DeliveredMessages().back());
    ExpectHiddenAndClosedLater();
}

// One row for the close box: the stage and guard to set, then the expected page calls, the numbers
// of the suspended downloads, whether the window hides and whether the command goes on to the
// system's default handling. With all of these empty or false the click is swallowed.
struct CloseBoxCase {
    const char* what;
    UINT stage;
    bool guard;
    std::vector<std::wstring> pageCalls;
    std::vector<int> suspended;
    bool hides;
    bool defaulted;
};
// Found by googletest through its argument type; a failing row is then named by its text instead
// of by the bytes of the struct.
void PrintTo(const CloseBoxCase& c, std::ostream* out) { *out << c.what; }

class CloseBoxTest : public InstallClosingTest, public testing::WithParamInterface<CloseBoxCase> {};

TEST_P(CloseBoxTest, OnTheVisibleInterfaceByStageAndGuard)
{
    const CloseBoxCase& c = GetParam();
    dlg.stage = c.stage;
    dlg.closeGuard = c.guard ? 1 : 0;
    // Not 0, so that the {1} expected in the downloading row shows that the dialog passes on its
    // own current number.
    dlg.downloadNumber = 1;
    // SC_CLOSE is 0xF060 and arrives here as 0xF062. Windows uses the low four bits itself, so the
    // handler has to ignore them before it compares.
    window.Send(WM_SYSCOMMAND, SC_CLOSE | 0x2);  // the low four bits do not matter
    EXPECT_EQ(c.pageCalls, PageCallTexts());
    EXPECT_EQ(c.suspended, outside.suspended);
    EXPECT_EQ(!c.hides, window.visible);
    EXPECT_EQ(c.hides, window.TimerArmed(kTimerClose));
    EXPECT_EQ(c.defaulted, !window.defaultProcessed.empty());
    // In no row does the close box itself count as a quit: it asks the page or closes silently,
    // and the report and the no-download page are left to the quit handling.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(outside.opened.empty());
}

// Unguarded stages 0 to 2 ask the page, and stage 2 also suspends the download while the user
// decides. Stages 4 and 18 hide at once, 10 and 13 swallow the click, and 7 leaves it to the
// system. Stages 7 and 18 answer a WM_CLOSE differently, see CloseMessageTest.
INSTANTIATE_TEST_SUITE_P(
    Stages, CloseBoxTest,
    testing::Values(CloseBoxCase{"start page", 0, false, {L"CancelInstallation()"}, {}, false, false},
                    CloseBoxCase{"requested, guarded", 1, true, {}, {}, false, false},
                    CloseBoxCase{"requested", 1, false, {L"CancelInstallation()"}, {}, false, false},
                    CloseBoxCase{"downloading, guarded", 2, true, {}, {}, false, false},
                    CloseBoxCase{"downloading", 2, false, {L"CancelInstallation()"}, {1}, false, false},
                    CloseBoxCase{"download failed", 4, false, {}, {}, true, false},
                    CloseBoxCase{"finished", 18, false, {}, {}, true, false},
                    CloseBoxCase{"package unpacked", 7, false, {}, {}, false, true},
                    CloseBoxCase{"program unpacking", 10, false, {}, {}, false, false},
                    CloseBoxCase{"media extraction", 13, false, {}, {}, false, false}));

TEST_F(InstallClosingTest, OtherSystemCommandsAreTheSystems)
{
    window.Send(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_EQ(std::vector<UINT>{WM_SYSCOMMAND}, window.defaultProcessed);
    EXPECT_TRUE(window.visible);
}

TEST_F(InstallClosingTest, TheGuardEndsAMinuteAfterTheRequest)
{
    testutil::TempDir folder;
    ChooseFolder(folder.Join(L"Glimmer"));
    RequestInstallation();
    // The first click comes one millisecond before the guard runs out and must not reach the page;
    // the second comes exactly at its end and must.
    window.Advance(kCloseGuardMs - 1);
    window.Send(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_TRUE(PageCallsNamed(L"CancelInstallation").empty());
    window.Advance(1);
    window.Send(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(1u, PageCallsNamed(L"CancelInstallation").size());
    // A single entry, for download number 0, also shows that the guarded click suspended nothing.
    EXPECT_EQ(std::vector<int>{0}, outside.suspended);
}

TEST_F(InstallClosingTest, ThePageThatCannotAskOnTheStartPageLetsTheUserLeave)
{
    // Without this function the page cannot ask whether to cancel. The dialog then has to close by
    // itself, or the user could not get out of the start page.
    page.Undefine(L"CancelInstallation");
    // These two fields supply the end of the report: no _ShowMe_ received, and 404 as the last
    // navigation error.
    dlg.showMeReceived = 0;
    dlg.lastNavigationError = L"404";
    window.Send(WM_SYSCOMMAND, SC_CLOSE);
    ASSERT_EQ(1u, ReportsOf(7).size());
    EXPECT_EQ(L"Failed to prompt Exit pop-up message, JS call failed on page, terminated by user. "
              L"No _ShowMe_ intercepted, last navigation error: 404",
              ReportsOf(7)[0][L"Error"]);
    ExpectHiddenAndClosedLater();
}

class CloseBoxUnseenTest : public InstallClosingTest, public testing::WithParamInterface<int> {};

TEST_P(CloseBoxUnseenTest, BeforeTheInterfaceWasShownTheUserLeaves)
{
    // SetUp has already shown the interface, so the view is put back to one from before that; the
    // window stays visible so that hiding it can be seen.
    dlg.view = GetParam();
    window.Send(WM_SYSCOMMAND, SC_CLOSE);
    ASSERT_EQ(1u, ReportsOf(6).size());
    // AbortingStage is a number of its own for the report, not a copy of the dialog's stage: 0
    // before the interface was shown, 1 on the start page, 2 during the download.
    EXPECT_EQ(L"0", ReportsOf(6)[0][L"AbortingStage"]);
    // The view is 4 as soon as the user leaves, but the dialog goes on running until the timer's
    // close.
    EXPECT_EQ(4, dlg.view);
    EXPECT_EQ(std::vector<std::wstring>{L"http://127.0.0.1:9/no-download"}, outside.opened);
    ExpectHiddenAndClosedLater();
}

INSTANTIATE_TEST_SUITE_P(Views, CloseBoxUnseenTest, testing::Values(0, 1, 2));

TEST_F(InstallClosingTest, QuitOnTheStartPageReportsItAndOpensTheNoDownloadPage)
{
    testutil::LogTail log;
    dlg.ExecuteAction(L"Quit");
    window.Pump();
    ASSERT_EQ(1u, ReportsOf(6).size());
    EXPECT_EQ(L"1", ReportsOf(6)[0][L"AbortingStage"]);
    EXPECT_EQ(std::vector<std::wstring>{L"http://127.0.0.1:9/no-download"}, outside.opened);
    ExpectHiddenAndClosedLater();
    bool logged = false;
    for (const std::wstring& e : log.Entries()) {
        // Both parts have to be in the same entry: the method's name alone could come from another
        // line of that method.
        logged = logged || (e.find(L"CQuenloDlg::OnQuitByUser") != std::wstring::npos &&
                            e.find(L"OnQuitByUser: User closed installation window") != std::wstring::npos);
    }
    EXPECT_TRUE(logged);
}

TEST_F(InstallClosingTest, WithoutANoDownloadPageNothingIsOpened)
{
    TailParserST::GetInstance()->Data().NDL_HOST_URL = L"";
    window.Send(WM_CLOSE);
    EXPECT_TRUE(outside.opened.empty());
    // The quit is reported even when there is no page to open, so the report must not depend on
    // opening one.
    EXPECT_EQ(1u, ReportsOf(6).size());
}

TEST_F(InstallClosingTest, QuitDuringTheDownloadAbandonsIt)
{
    testutil::TempDir folder;
    ChooseFolder(folder.Join(L"Glimmer"));
    RequestInstallation();
    window.Post(kMsgDownloadStarted, 0, 2000);
    // 917 of 2000 is 45.85 percent, and the report below expects 45%: the share is cut off, not
    // rounded.
    window.Post(kMsgDownloadProgress, 0, 917);
    window.Pump();
    dlg.ExecuteAction(L"Quit");
    window.Pump();
    EXPECT_EQ(1, dlg.downloadStop);
    // The flag is read through the pointer that the started download was given, which shows that
    // the stop reaches the download and not just the dialog's own field.
    EXPECT_EQ(1, *outside.downloads[0].stopFlag);
    EXPECT_EQ(1, dlg.downloadAbandoned);
    ASSERT_EQ(1u, ReportsOf(6).size());
    EXPECT_EQ(L"2", ReportsOf(6)[0][L"AbortingStage"]);
    EXPECT_EQ(L"Aborted during Downloading, download status: : 45%", ReportsOf(6)[0][L"Error"]);
    EXPECT_EQ(std::vector<std::wstring>{L"http://127.0.0.1:9/no-download"}, outside.opened);
    ExpectHiddenAndClosedLater();
}

TEST_F(InstallClosingTest, PauseDuringTheDownloadAndGoOn)
{
    for (UINT stage : {0u, 1u, 2u, 3u}) {
        dlg.stage = stage;
        // The number equals the stage, so the list of suspended downloads reads as the list of
        // stages that suspend: 1 and 2, but not 0 or 3.
        dlg.downloadNumber = static_cast<int>(stage);
        dlg.ExecuteAction(L"AbortInstallation");
        window.Pump();
    }
    EXPECT_EQ((std::vector<int>{1, 2}), outside.suspended);
    // No Pump is needed, as this action resumes directly. The loop left the number at 3, and 3 is
    // resumed although it was never suspended: the dialog uses its current number and keeps no
    // list.
    dlg.ExecuteAction(L"AbortedCancel");
    EXPECT_EQ(std::vector<int>{3}, outside.resumed);
}

// What a WM_CLOSE does at a stage. The two flags exclude each other, and with both false the
// message is ignored.
struct CloseCase {
    UINT stage;
    bool hides;       // hide and close
    bool endsAtOnce;  // view 4, the next WM_CLOSE ends the dialog
};
void PrintTo(const CloseCase& c, std::ostream* out) { *out << "stage " << c.stage; }

class CloseMessageTest : public InstallClosingTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseMessageTest, ByStage)
{
    const CloseCase& c = GetParam();
    dlg.stage = c.stage;
    // Posted and pumped instead of sent, so that a further message posted by the handler is
    // delivered before the checks.
    window.Post(WM_CLOSE, 0, 0);
    window.Pump();
    EXPECT_EQ(c.hides, !window.visible);
    EXPECT_EQ(c.hides, window.TimerArmed(kTimerClose));
    EXPECT_EQ(c.endsAtOnce, dlg.ModalLoopEnded());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(outside.opened.empty());
}

// Stages 4, 8, 12, 16 and 17 hide the window and wait for the timer. Stages 7 and 18 end the
// dialog without hiding it or arming the timer. At 1, 3, 5, 13 and 15 the window stays and the
// loop goes on.
INSTANTIATE_TEST_SUITE_P(Stages, CloseMessageTest,
                         testing::Values(CloseCase{4, true, false}, CloseCase{8, true, false}, CloseCase{12, true, false},
                                         CloseCase{16, true, false}, CloseCase{17, true, false},
                                         CloseCase{7, false, true}, CloseCase{18, false, true},
                                         CloseCase{1, false, false}, CloseCase{3, false, false},
                                         CloseCase{5, false, false}, CloseCase{13, false, false},
                                         CloseCase{15, false, false}));

// A failed installation's final close, against real folders: the picked folder with the user's
// own file, the program folder and the media folder of this run.
class CleanupTest : public InstallClosingTest {
protected:
    void SetUp() override
    {
        InstallClosingTest::SetUp();
        wchar_t appData[MAX_PATH] = L"";
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)));
        // The process id keeps this run's media folder and registry key apart from those of a real
        // installation or of another test process.
        backend_ = L"CleanupBE" + std::to_wstring(GetCurrentProcessId());
        TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME = backend_;
        TailParserST::GetInstance()->Data().SDL_NAME = L"glimmer_client";  // its desktop shortcut: glimmer.lnk
        media_ = std::wstring(appData) + L"\\" + backend_ + L"\\";
    }
    void TearDown() override
    {
        // Several stages leave the media folder behind on purpose. The next test in this process
        // uses the same name, would find the folder there before its request, and its cleanup
        // would then spare it as an earlier installation's.
        testutil::RemoveTree(media_);
        InstallClosingTest::TearDown();
    }
    // Requests the installation into folder, then plays what the unpacking does: the program
    // folder, the media folder and a file in each.
    void InstallInto(const std::wstring& folder)
    {
        ChooseFolder(folder);
        // The request has to come before the folders are made: folders that exist by then count as
        // an earlier installation's and survive the cleanup, while those made afterwards belong to
        // this run. A test that wants old folders creates them before calling this helper.
        RequestInstallation();
        dlg.installFolder = folder + L"\\";
        dlg.mediaFolder = media_;
        // The results are ignored because some tests have made these folders already.
        // CreateDirectoryW makes one level at a time, so the outer folder comes first.
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\bin").c_str(), nullptr);
        testutil::WriteText(folder + L"\\bin\\client.exe", "x");
        CreateDirectoryW(media_.c_str(), nullptr);
        testutil::WriteText(media_ + L"media.bin", "x");
    }
    void FinalClose(UINT stage)
    {
        dlg.stage = stage;
        // View 4 skips the hiding and the timer, so this one WM_CLOSE ends the dialog and does the
        // cleanup. The stage set above decides what is removed.
        dlg.view = 4;
        window.Send(WM_CLOSE);
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(dlg.ModalLoopEnded());
    }
    std::wstring backend_;
    std::wstring media_;
};

class CleanupByStageTest : public CleanupTest, public testing::WithParamInterface<UINT> {};

TEST_P(CleanupByStageTest, APickedFolderWithTheUsersFileSurvivesAFailedInstallation)
{
    const UINT stage = GetParam();
    testutil::TempDir documents;  // stands for the user's Documents folder
    testutil::WriteText(documents.Join(L"letter.txt"), "mine");
    // Marks the folder as picked by the user. It exists before the request and holds a file of the
    // user's, so only what this run added may go.
    dlg.customFolderChosen = 1;
    InstallInto(documents.path());
    FinalClose(stage);
    const bool failed = stage == 12 || stage == 16 || stage == 17;
    EXPECT_TRUE(testutil::FileExists(documents.Join(L"letter.txt")));
    // Comparing with the flag checks both directions: bin goes after a failure and stays at stages
    // 0, 4 and 18.
    EXPECT_EQ(failed, !testutil::FileExists(documents.Join(L"bin")));
    // Stage 12 counts as a failure for the program folder but leaves the media folder; that one
    // goes at 16 and 17.
    EXPECT_EQ(stage == 16 || stage == 17, !testutil::FileExists(media_));
}

TEST_P(CleanupByStageTest, AFolderOfThisRunGoesWholeAndOnlyAfterAFailure)
{
    const UINT stage = GetParam();
    testutil::TempDir parent;
    // Only the parent exists at this point, so the folder itself is made by this run and may be
    // removed whole, while the parent must stay.
    const std::wstring folder = parent.Join(L"Glimmer");
    InstallInto(folder);
    FinalClose(stage);
    const bool failed = stage == 12 || stage == 16 || stage == 17;
    EXPECT_EQ(failed, !testutil::FileExists(folder));
    EXPECT_EQ(stage == 16 || stage == 17, !testutil::FileExists(media_));
    EXPECT_TRUE(testutil::FileExists(parent.path()));
}

INSTANTIATE_TEST_SUITE_P(Stages, CleanupByStageTest, testing::Values(0u, 4u, 12u, 16u, 17u, 18u));

TEST_F(CleanupTest, AnEarlierInstallationsFoldersStay)
{
    testutil::TempDir parent;
    const std::wstring folder = parent.Join(L"Glimmer");
    // Made before the request, which is all that sets this test apart from the one where the
    // folder goes whole.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\bin").c_str(), nullptr);
    CreateDirectoryW(media_.c_str(), nullptr);
    InstallInto(folder);
    // Stage 16 would remove both folders if they were this run's. Here even the files this run
    // wrote into them stay.
    FinalClose(16);
    EXPECT_TRUE(testutil::FileExists(folder + L"\\bin\\client.exe"));
    EXPECT_TRUE(testutil::FileExists(media_ + L"media.bin"));
}

TEST_F(CleanupTest, ALateFailureAlsoRemovesTheRegistrationAndTheDesktopShortcut)
{
    wchar_t desktop[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    const std::wstring shortcut = std::wstring(desktop) + L"\\glimmer.lnk";
    // Plain text is enough, as the cleanup goes by the shortcut's name: glimmer, the part of
    // glimmer_client before the underscore.
    ASSERT_TRUE(testutil::WriteText(shortcut, "link"));
    const std::wstring key = L"SOFTWARE\\" + backend_;
    HKEY created = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_CURRENT_USER, key.c_str(), &created));
    // Only the key's existence matters. A handle left open would keep the key from going away
    // completely when it is deleted.
    RegCloseKey(created);

    testutil::TempDir parent;
    InstallInto(parent.Join(L"Glimmer"));
    FinalClose(17);
    EXPECT_FALSE(testutil::FileExists(shortcut));
    HKEY opened = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyW(HKEY_CURRENT_USER, key.c_str(), &opened));
    if (opened) RegCloseKey(opened);
    EXPECT_FALSE(testutil::FileExists(parent.Join(L"Glimmer")));
}

TEST_F(CleanupTest, BeforeTheChoiceWasReadNothingIsRemoved)
{
    // An earlier installation's shortcut stays when this run failed on the user's choice.
    wchar_t desktop[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    const std::wstring shortcut = std::wstring(desktop) + L"\\glimmer.lnk";
    ASSERT_TRUE(testutil::WriteText(shortcut, "link"));
    // With an empty list the user's choice cannot be read, and the installation fails at stage 17
    // before it has made anything.
    page.Define(L"GetUserParams", L"[]");
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    ASSERT_EQ(17u, dlg.stage);
    // The same stage removes the shortcut in the test above, so the stage alone does not decide:
    // the choice must have been read as well.
    FinalClose(17);
    EXPECT_TRUE(testutil::FileExists(shortcut));
    // The cleanup was meant to leave this file, so the test removes it from the real desktop
    // itself.
    DeleteFileW(shortcut.c_str());
}

TEST(OpenWebAddress, APathOrProgramFromThePageIsLoggedAndNotOpened)
{
    testutil::LogTail log;
    for (const wchar_t* address : {L"C:\\windows\\notepad.exe", L"file:///C:/windows/notepad.exe", L"notepad",
                                   L"\\\\127.0.0.1\\share\\x.exe", L"javascript:alert(1)"}) {
        // The second argument names the caller and turns up in the log line, which is how the
        // refusals are found below.
        EXPECT_FALSE(Utils::OpenWebAddress(address, L"CQuenloDlg::OnNavSupport")) << testing::PrintToString(std::wstring(address));
    }
    int refused = 0;
    for (const std::wstring& e : log.Entries()) {
        if (e.find(L"CQuenloDlg::OnNavSupport") != std::wstring::npos &&
            e.find(L"Not a web address, not opened: ") != std::wstring::npos) {
            ++refused;
        }
    }
    // One line for each of the five addresses: a local path, a file URL, a bare program name, a
    // network share and a script.
    EXPECT_EQ(5, refused);
}

}  // namespace
