// The installer's request and download steps in virtual time: from "goToInstall" to the package
// on disk, and each way it can fail.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/dialog_fixture.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using namespace installer;
using dlgtest::DialogTest;
using Call = fakes::FakeBrowser::Call;

using testutil::ShellFolder;

// True when a single log entry has the function's name, between spaces, before its " data: " mark
// and the message after it. A missing name gives npos, the largest size_t, so the "< data" test
// rejects it as well. The message only has to start after a space: an entry that goes on with more
// text still matches.
bool Logged(const testutil::LogTail& tail, const std::wstring& function, const std::wstring& message)
{
    for (const std::wstring& e : tail.Entries()) {
        const size_t data = e.find(L" data: ");
        if (data == std::wstring::npos) continue;
        if (e.find(L" " + function + L" ") < data && e.find(L" " + message, data) != std::wstring::npos) return true;
    }
    return false;
}

// Each test begins with the interface shown and a folder chosen inside a temporary one, so that
// "goToInstall" can go straight through to the download. The base SetUp has to run first, as the
// other steps work on the dialog and the page it prepares. Tests that want another answer from the
// page or another outside world change it after this.
class InstallRequestTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        outside.postUnpackMessages = false;  // the unpacking is not these tests' step
        ShowInterface();
        ChooseFolder(folder_.Join(L"Glimmer"));
    }
    testutil::TempDir folder_;
};

TEST_F(InstallRequestTest, FromTheRequestToThePackageOnDisk)
{
    testutil::LogTail log;
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();

    // The choice is read and the progress page shown; the client check, the free space and the
    // download start follow at once.
    EXPECT_EQ(folder_.Join(L"Glimmer"), TailParserST::GetInstance()->Data().installPath.view());
    // The text, the percent and DisableCancel appear twice in the sequence. The comparison is
    // exact, so dropping either round, or moving a call, fails here.
    EXPECT_EQ((std::vector<std::wstring>{L"GetUserParams()", L"NavigateInstallProgress()", L"InstallProgressText(P2DOWNLOAD)",
                                         L"InstallProgressPercent(0)", L"DisableCancel()",
                                         L"InstallProgressText(P2DOWNLOAD)", L"InstallProgressPercent(0)",
                                         L"DisableCancel()"}),
              PageCallTexts());
    // The steps are chained by messages, so this list is also the order of the checks: a running
    // client is looked for before the download start.
    EXPECT_EQ((std::vector<UINT>{kMsgGoToInstall, kMsgCheckRunningClient, kMsgStartDownload}), window.DeliveredMessages());
    EXPECT_EQ(2u, dlg.stage);
    EXPECT_EQ(1, dlg.closeGuard);
    EXPECT_EQ(kCloseGuardMs, window.TimerInterval(kTimerCloseGuard));
    ASSERT_EQ(1u, outside.downloads.size());
    // Held by reference and read again after the download has ended. That works because this test
    // starts a single download; adding another entry could move this one.
    const auto& download = outside.downloads[0];
    EXPECT_EQ(L"http://127.0.0.1:9/first/bundle.zip", download.address);
    // The brand is put directly in front of "bundle.zip", with no separator, in the user's
    // documents folder.
    EXPECT_EQ(ShellFolder(CSIDL_PERSONAL) + L"\\" + brand + L"bundle.zip", download.path);
    EXPECT_EQ(dlg.downloadPath, download.path);
    // The download gets the address of the dialog's own flag, not a copy, so the dialog has to
    // outlive the download that watches it.
    EXPECT_EQ(&dlg.downloadStop, download.stopFlag);
    // Number 0 is the attempt from the first address; the retry from the direct one carries 1.
    EXPECT_EQ(0, download.number);
    // The signature checks of the package's programs are set up while it downloads.
    EXPECT_EQ(1, outside.checksPrepared);
    ASSERT_EQ(1u, ReportsOf(2).size());
    EXPECT_EQ(L"http://127.0.0.1:9/first/bundle.zip", ReportsOf(2)[0][L"setupUrl"]);
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::InitiateDownloadThread",
                       L"InitiateDownloadThread: Setup to download: http://127.0.0.1:9/first/bundle.zip"));

    // The thread's messages: the progress is pushed twice a second, whatever the thread posts.
    ClearCalls();
    window.Post(kMsgDownloadStarted, 0, 1000);
    window.Pump();
    EXPECT_EQ((std::vector<std::wstring>{L"InstallProgressText(P2DOWNLOAD)", L"InstallProgressPercent(0)"}), PageCallTexts());
    EXPECT_EQ(1000, dlg.progressTotal);
    EXPECT_EQ(kProgressIntervalMs, window.TimerInterval(kTimerProgress));
    ClearCalls();
    // Four posts, one page call: the handler just stores the value, and the timer pushes the
    // latest, 400 of 1000, as 40.
    for (LPARAM done : {100, 200, 333, 400}) window.Post(kMsgDownloadProgress, 0, done);
    window.Advance(500);
    EXPECT_EQ((std::vector<std::wstring>{L"InstallProgressPercent(40)"}), PageCallTexts());
    // 999 of 1000 is 99.9 % and is cut to 99, so the page does not see 100 before the end message
    // arrives.
    window.Post(kMsgDownloadProgress, 0, 999);
    window.Advance(500);
    EXPECT_EQ(L"InstallProgressPercent(99)", PageCallTexts().back());

    // The end: event 3, 100 %, and 4 seconds later the unpacking.
    DownloadStatus status = GetDownloadStatus();
    // The duration goes into the status before the end message is posted, because event 3 takes
    // its downloadTime from there. Reading the status, changing one field and writing it back
    // keeps the other fields as they were.
    status.duration = 12;
    SetDownloadStatus(status);
    ClearCalls();
    window.ClearRecords();
    // The end message carries its result in lParam: 1 for success, a negative value such as -3 for
    // failure.
    window.Post(kMsgDownloadComplete, 0, 1);
    window.Pump();
    EXPECT_EQ(3u, dlg.stage);
    EXPECT_EQ((std::vector<std::wstring>{L"InstallProgressPercent(100)"}), PageCallTexts());
    EXPECT_FALSE(window.TimerArmed(kTimerProgress));
    EXPECT_FALSE(window.TimerArmed(kTimerCloseGuard));
    EXPECT_EQ(0, dlg.closeGuard);
    ASSERT_EQ(1u, ReportsOf(3).size());
    EXPECT_EQ(L"12", ReportsOf(3)[0][L"downloadTime"]);
    EXPECT_EQ(L"0", ReportsOf(3)[0][L"isDirect"]);
    EXPECT_EQ(dlg.downloadPath, download.path);
    // One millisecond short of the delay nothing new may be delivered; the next millisecond brings
    // the unpacking message. Virtual time makes this boundary exact.
    window.Advance(kAfterDownloadDelayMs - 1);
    EXPECT_EQ((std::vector<UINT>{kMsgDownloadComplete}), window.DeliveredMessages());
    window.Advance(1);
    EXPECT_EQ(kMsgRunSetupProcess, window.DeliveredMessages().back());
    EXPECT_TRUE(ReportsOf(7).empty());
}

TEST_F(InstallRequestTest, TheFirstAddressFailingIsRetriedOnceFromTheDirectOne)
{
    RequestInstallation();
    const std::wstring path = dlg.downloadPath;
    testutil::LogTail log;
    window.Post(kMsgDownloadStarted, 0, 1000);
    window.Post(kMsgDownloadProgress, 0, 250);
    window.Pump();
    ClearCalls();
    // In stage 2 with download number 0, a failure leads to the second address instead of the
    // error page. The stage stays 2 and the number becomes 1, which is what stops a third attempt.
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    // The retry starts the page's progress again, without the cancel calls of the first start.
    EXPECT_EQ((std::vector<std::wstring>{L"InstallProgressText(P2DOWNLOAD)", L"InstallProgressPercent(0)"}), PageCallTexts());
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnDownloadComplete", L"Failed download bundle, trying the direct linkl"));
    ASSERT_EQ(2u, outside.downloads.size());
    EXPECT_EQ(TailParserST::GetInstance()->RebuildSetupUrl(), outside.downloads[1].address);
    // The retry writes to the same file as the first attempt; only the address and the number
    // differ.
    EXPECT_EQ(path, outside.downloads[1].path);
    EXPECT_EQ(1, outside.downloads[1].number);
    EXPECT_EQ(2u, dlg.stage);
    EXPECT_EQ(1, dlg.downloadNumber);
    EXPECT_EQ(1u, ReportsOf(2).size());  // the retry is not reported as a new download
    EXPECT_TRUE(ReportsOf(7).empty());
    EXPECT_TRUE(PageCallsNamed(L"NavigateInstallErrorPage").empty());

    // It answers: the package on disk comes from the direct address (and from the engine's
    // fallback file when it had to use one).
    DownloadStatus status = GetDownloadStatus();
    // With this flag set the dialog takes fallbackPath over as its downloadPath, so the later
    // steps look for the package where it really is.
    status.usedCacheFolder = true;
    status.fallbackPath = L"C:\\cache\\Glimmerbundle.zip";
    SetDownloadStatus(status);
    window.Post(kMsgDownloadComplete, 0, 1);
    window.Pump();
    EXPECT_EQ(3u, dlg.stage);
    EXPECT_EQ(L"1", ReportsOf(3)[0][L"isDirect"]);
    EXPECT_EQ(L"C:\\cache\\Glimmerbundle.zip", dlg.downloadPath);
}

TEST_F(InstallRequestTest, BothAddressesFailingShowTheDownloadError)
{
    RequestInstallation();
    // This first failure uses up the retry. The messages that follow belong to the second attempt,
    // whose failure is final.
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    window.Post(kMsgDownloadStarted, 0, 1000);
    window.Post(kMsgDownloadProgress, 0, 420);
    window.Pump();
    DownloadStatus status = GetDownloadStatus();
    status.duration = 31;
    status.address = L"http://127.0.0.1:9/direct/x/bundle.zip";
    status.errorText = L"[attempt 8 failed]";
    SetDownloadStatus(status);
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    EXPECT_EQ(4u, dlg.stage);
    // The seconds, the address and the closing bracketed text come from the status set above. The
    // percent is the dialog's own progress, 420 of 1000. The string is compared whole, its odd
    // spacing and doubled colon included.
    const std::wstring text = L" lParam = -3, Downloading installation package file has failed after 31 seconds, from "
                              L"URL: http://127.0.0.1:9/direct/x/bundle.zip, download status: : 42%[attempt 8 failed]";
    EXPECT_EQ(text, dlg.errorText);
    // The page gets a short sentence and the code as eight hexadecimal digits; the long text with
    // its details goes into the report.
    EXPECT_EQ((std::vector<Call>{{L"NavigateInstallErrorPage", {L"0x0008be5c", L"Downloading installation package file has failed"}}}),
              PageCallsNamed(L"NavigateInstallErrorPage"));
    EXPECT_EQ(std::vector<std::wstring>{L"http://127.0.0.1:9/pages/"}, outside.connectionAsked);
    ASSERT_EQ(1u, ReportsOf(7).size());
    EXPECT_EQ(text, ReportsOf(7)[0][L"Error"]);
    EXPECT_EQ(2u, outside.downloads.size());

    // A late end message in a final stage changes nothing, and neither does one after the
    // package arrived.
    window.ClearRecords();
    // Stage 4 is final, so neither result may add a report, change the stage or arm the timer that
    // leads to the unpacking.
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Post(kMsgDownloadComplete, 0, 1);
    window.Pump();
    EXPECT_EQ(4u, dlg.stage);
    EXPECT_EQ(1u, ReportsOf(7).size());
    EXPECT_TRUE(ReportsOf(3).empty());
    EXPECT_FALSE(window.TimerArmed(kTimerAfterDownload));
}

TEST_F(InstallRequestTest, AnAttemptThatContinuesAPartialFileShowsThePercentItStartsFrom)
{
    RequestInstallation();
    DownloadStatus status = GetDownloadStatus();
    // The offset must be in the status before the start message, since the handler reads it then:
    // 600 of 1000 gives 60 % before any progress is posted.
    status.startOffset = 600;
    SetDownloadStatus(status);
    ClearCalls();
    window.Post(kMsgDownloadStarted, 0, 1000);
    window.Pump();
    EXPECT_EQ((std::vector<std::wstring>{L"InstallProgressText(P2DOWNLOAD)", L"InstallProgressPercent(60)"}), PageCallTexts());
    EXPECT_EQ(600, dlg.progressDone);
    EXPECT_EQ(1000, dlg.progressTotal);
}

TEST_F(InstallRequestTest, AProxyThatWantsALoginIsNamedToTheUserAndThePartialFileIsGivenUp)
{
    RequestInstallation();
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    const std::wstring record = dlg.downloadPath + L".resume";
    // Asserted, because if the file had never been written, its absence at the end would prove
    // nothing.
    ASSERT_TRUE(testutil::WriteText(record, "left by the engine"));
    DownloadStatus status = GetDownloadStatus();
    status.errorText = L"||_OpenURL HTTP response failure: 407";
    // This flag goes with the 407 in the error text. The page's sentence then names the proxy,
    // while the reported text begins as it does for any other failed download.
    status.proxyAuthenticationAsked = true;
    SetDownloadStatus(status);
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    EXPECT_EQ(4u, dlg.stage);
    EXPECT_EQ((std::vector<Call>{{L"NavigateInstallErrorPage",
                                  {L"0x0008be5c", L"Downloading installation package file has failed: the proxy server "
                                                  L"asks for a login (HTTP 407)"}}}),
              PageCallsNamed(L"NavigateInstallErrorPage"));
    // The reported text keeps its form.
    EXPECT_EQ(0u, dlg.errorText.find(L" lParam = -3, Downloading installation package file has failed after "));
    EXPECT_FALSE(testutil::FileExists(record));
}

TEST_F(InstallRequestTest, ALateEndMessageAfterTheDownloadLeavesTheLaterStepsAlone)
{
    RequestInstallation();
    window.Post(kMsgDownloadComplete, 0, 1);
    window.Pump();
    ASSERT_EQ(3u, dlg.stage);
    // Counted after the one valid end message, so that any page call made for the late ones shows
    // up as a difference.
    const size_t calls = page.calls.size();
    for (UINT stage : {3u, 10u}) {
        // Set directly, without running the steps between. A valid end of the download stops the
        // progress timer, so handling a late one the same way would freeze the progress of the
        // unpacking, which uses the same timer.
        dlg.stage = stage;
        window.SetTimer(kTimerProgress, 500);  // the program unpacking's own progress timer
        window.Post(kMsgDownloadComplete, 0, -3);
        window.Post(kMsgDownloadComplete, 0, 1);
        window.Pump();
        EXPECT_EQ(stage, dlg.stage);
        EXPECT_TRUE(window.TimerArmed(kTimerProgress));
    }
    EXPECT_EQ(calls, page.calls.size());
    EXPECT_EQ(1u, ReportsOf(3).size());
    EXPECT_EQ(1u, outside.downloads.size());
}

TEST_F(InstallRequestTest, ADownloadTheUserLeftStopsEverything)
{
    RequestInstallation();
    // From here on the user has given up the download, though its thread can still post its end
    // message.
    dlg.downloadAbandoned = 1;
    // Neither a success (no report, no unpacking) nor a failure (no retry, no error page) of it
    // goes on.
    window.Post(kMsgDownloadComplete, 0, 1);
    window.Pump();
    EXPECT_TRUE(ReportsOf(3).empty());
    EXPECT_FALSE(window.TimerArmed(kTimerAfterDownload));
    testutil::LogTail log;
    window.Post(kMsgDownloadComplete, 0, -3);
    // Ten seconds is longer than the delay before the unpacking, so a timer armed by mistake would
    // have fired by now.
    window.Advance(10000);
    EXPECT_EQ(4u, dlg.stage);
    EXPECT_EQ(1u, outside.downloads.size());
    EXPECT_TRUE(ReportsOf(7).empty());
    EXPECT_TRUE(PageCallsNamed(L"NavigateInstallErrorPage").empty());
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnDownloadComplete", L"OnDownloadComplete: Warning - User aborted download!"));
    EXPECT_NE(kMsgRunSetupProcess, window.DeliveredMessages().back());

    // Once the window is closing the failure closes it.
    dlg.stage = 2;
    // View 4 is the closing state. The stage is put back to 2 first, because in the final stage 4
    // reached above the end message would be ignored.
    dlg.view = 4;
    window.ClearRecords();
    window.Post(kMsgDownloadComplete, 0, -2);
    window.Pump();
    EXPECT_EQ((std::vector<UINT>{kMsgDownloadComplete, WM_CLOSE, WM_NULL}), window.DeliveredMessages());
    EXPECT_TRUE(dlg.ModalLoopEnded());
}

// One row of the failures that come before a download runs: what the page answers and whether the
// thread starts, then the stage, code and text expected. The same text must reach the dialog, the
// page and the report.
struct EarlyFailure {
    const char* what;
    const wchar_t* selection;  // null: the page's GetUserParams is missing
    bool threadStarts;
    UINT stage;
    const wchar_t* code;
    const wchar_t* message;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// It names a failing row instead of dumping its bytes.
void PrintTo(const EarlyFailure& c, std::ostream* out) { *out << c.what; }

class EarlyFailureTest : public InstallRequestTest, public testing::WithParamInterface<EarlyFailure> {};

TEST_P(EarlyFailureTest, EndsInItsStageWithTheErrorPageAndTheReport)
{
    const EarlyFailure& c = GetParam();
    // Takes the place of the choice made in SetUp, which has already run for this row.
    if (c.selection) {
        page.Define(L"GetUserParams", c.selection);
    } else {
        page.Undefine(L"GetUserParams");
    }
    outside.downloadStarts = c.threadStarts;
    // The value is 8, the number at the end of the last row's message. It matters only there, as
    // the other rows fail before a thread is asked for.
    outside.downloadError = ERROR_NOT_ENOUGH_MEMORY;
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    EXPECT_EQ(c.stage, dlg.stage);
    EXPECT_EQ(c.message, dlg.errorText);
    EXPECT_EQ((std::vector<Call>{{L"NavigateInstallErrorPage", {c.code, c.message}}}),
              PageCallsNamed(L"NavigateInstallErrorPage"));
    ASSERT_EQ(1u, ReportsOf(7).size());
    EXPECT_EQ(c.message, ReportsOf(7)[0][L"Error"]);
    EXPECT_TRUE(ReportsOf(2).empty());
    // A final stage is never left: a second request does nothing.
    ClearCalls();
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    EXPECT_EQ(c.stage, dlg.stage);
    EXPECT_TRUE(page.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyFailureTest,
    testing::Values(
        EarlyFailure{"no GetUserParams", nullptr, true, 17, L"0x0008be52", L"Failed to get user selection"},
        EarlyFailure{"not an object", L"[1]", true, 17, L"0x0008be52", L"Failed to get user selection"},
        EarlyFailure{"a network share", L"{\"defaultInstallPath\":\"\\\\\\\\srv\\\\share\"}", true, 17,
                     L"0x0008be52", L"Failed to get user selection"},
        EarlyFailure{"a drive root", L"{\"defaultInstallPath\":\"C:\\\\\"}", true, 17, L"0x0008be52",
                     L"Failed to get user selection"},
        EarlyFailure{"thread not started", L"{\"defaultInstallPath\":\"C:\\\\Games\\\\Glimmer\"}", false, 4,
                     L"0x0008be5d", L"Unable to initiate DownloadAsync Thread. Error code from system = 8"}));

TEST_F(InstallRequestTest, TheRetrysThreadNotStartingEndsTheSameWay)
{
    RequestInstallation();
    // Switched off after the request, so the first download has started normally and it is the
    // retry that meets error 5.
    outside.downloadStarts = false;
    outside.downloadError = 5;
    window.Post(kMsgDownloadComplete, 0, -3);
    window.Pump();
    EXPECT_EQ(4u, dlg.stage);
    EXPECT_EQ((std::vector<Call>{{L"NavigateInstallErrorPage",
                                  {L"0x0008be5d", L"Unable to initiate DownloadAsync Thread. Error code from system = 5"}}}),
              PageCallsNamed(L"NavigateInstallErrorPage"));
}

TEST_F(InstallRequestTest, ARunningClientWaitsForThePage)
{
    // With a client running the request stops in stage 1, before any download, until the page
    // answers.
    outside.clientRunning = true;
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    EXPECT_EQ(1u, dlg.stage);
    EXPECT_EQ(1, dlg.runningClientDetected);
    EXPECT_EQ(1u, PageCallsNamed(L"DetectedInstallRunning").size());
    EXPECT_TRUE(outside.downloads.empty());

    // "Try again" with the client still running asks the page again; once it is gone the
    // installation goes on.
    dlg.ExecuteAction(L"AbortedCancel");
    window.Pump();
    EXPECT_EQ(2u, PageCallsNamed(L"DetectedInstallRunning").size());
    outside.clientRunning = false;
    // The same action asks the page again or goes on, depending on whether the client is still
    // found.
    dlg.ExecuteAction(L"AbortedCancel");
    window.Pump();
    EXPECT_EQ(2u, dlg.stage);
    EXPECT_EQ(0, dlg.runningClientDetected);
    EXPECT_EQ(1u, outside.downloads.size());

    // A later "AbortedCancel" (the end of a pause) only resumes the download.
    dlg.ExecuteAction(L"AbortedCancel");
    window.Pump();
    EXPECT_EQ(1u, outside.downloads.size());
    // Every "AbortedCancel" resumes, the two sent before a download existed included: two above
    // and this one make three.
    EXPECT_EQ(3u, outside.resumed.size());
}

TEST_F(InstallRequestTest, KillProcessesEndsTheClientAndGoesOn)
{
    outside.clientRunning = true;
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    dlg.ExecuteAction(L"KillProcesses");
    window.Pump();
    EXPECT_EQ(1, outside.terminated);
    EXPECT_EQ(0, dlg.runningClientDetected);
    EXPECT_EQ(2u, dlg.stage);
    // Outside the request (stage 1) the page's answer starts nothing.
    dlg.ExecuteAction(L"KillProcesses");
    window.Pump();
    EXPECT_EQ(1u, outside.downloads.size());
}

TEST_F(InstallRequestTest, NotEnoughRoomAsksToRetryOrGiveUp)
{
    // The install folder and the roaming folder are on the prefix's one drive; the user frees one
    // MiB before pressing Retry.
    const std::wstring volume = L"C:\\";
    // One MiB short of the 1500 asked for. The first check finds 1499 and fails; the second finds
    // exactly 1500 and passes, so the limit itself is enough.
    outside.freeMiB[volume] = 1499;
    outside.freedPerAsk = 1;
    window.messageBoxAnswer = IDRETRY;
    window.title = L"Glimmer Cards";
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    ASSERT_EQ(1u, window.messageBoxes.size());
    EXPECT_EQ(L"You do not have enough available disk space.\nPlease free up at least 1.5GB of disk space and retry.\n"
              L"Press Cancel to abort the installation.",
              window.messageBoxes[0]);
    // MB_RETRYCANCEL (0x05) with MB_ICONWARNING (0x30).
    EXPECT_EQ(static_cast<UINT>(0x35), window.messageBoxTypes[0]);
    // Retry runs the whole check again, the running client included.
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\:1500", L"C:\\:1500"}), outside.spaceAsked);
    EXPECT_EQ((std::vector<UINT>{kMsgGoToInstall, kMsgCheckRunningClient, kMsgStartDownload, kMsgCheckRunningClient,
                                 kMsgStartDownload}),
              window.DeliveredMessages());
    EXPECT_EQ(1u, outside.downloads.size());
    EXPECT_EQ(2u, dlg.stage);
}

TEST_F(InstallRequestTest, NotEnoughRoomAndCancelLeavesAfterFourSeconds)
{
    outside.freeMiB[L"C:\\"] = 10;
    window.messageBoxAnswer = IDCANCEL;
    // Made visible first, so that the hiding checked below is a real change.
    window.visible = true;
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    EXPECT_EQ(1u, window.messageBoxes.size());
    ASSERT_EQ(1u, ReportsOf(6).size());
    EXPECT_EQ(L"3", ReportsOf(6)[0][L"AbortingStage"]);
    // The window disappears at once but closes only when the timer fires; until then the dialog
    // still exists.
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(kCloseDelayMs, window.TimerInterval(kTimerClose));
    window.Advance(kCloseDelayMs);
    EXPECT_EQ(4, dlg.view);
    EXPECT_TRUE(dlg.ModalLoopEnded());
    EXPECT_TRUE(outside.downloads.empty());
}

TEST_F(InstallRequestTest, TheFolderBrowserHandsThePickedFolderToThePage)
{
    // An empty answer stands for a browser closed without a choice: neither the flag nor the page
    // may change.
    window.folderAnswer = L"";
    window.Send(kMsgBrowsePath);
    EXPECT_EQ(0, dlg.customFolderChosen);
    EXPECT_TRUE(PageCallsNamed(L"SetInstallPath").empty());
    window.folderAnswer = L"D:\\Games";
    dlg.ExecuteAction(L"BrowsePath");
    window.Pump();
    EXPECT_EQ(1, dlg.customFolderChosen);
    EXPECT_EQ((std::vector<Call>{{L"SetInstallPath", {L"D:\\Games"}}}), PageCallsNamed(L"SetInstallPath"));
}

}  // namespace
