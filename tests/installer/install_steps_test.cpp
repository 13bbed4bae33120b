// The install steps from the downloaded package to the finish page, in virtual time: the
// unpacking threads and the extractor process are stand-ins, the folders, registry and files
// are real.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "base/format.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/quenlo_dlg.h"
#include "installer/dialog_fixture.h"
#include "support/registry_sandbox.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using namespace installer;
using dlgtest::Outside;
using dlgtest::Logged;
using dlgtest::LoggedAnywhere;
using dlgtest::DialogRig;
using dlgtest::DialogTest;

// The pushes of the progress functions, as "T:<text>" and "P:<percent>".
std::vector<std::wstring> Progress(const fakes::FakeBrowser& page)
{
    // Keeps the order of the calls across both functions and drops all others, such as the
    // navigation to the finish page. at(0) throws on a call without an argument, which fails the
    // test.
    std::vector<std::wstring> out;
    for (const auto& c : page.calls) {
        if (c.name == L"InstallProgressText") out.push_back(L"T:" + c.arguments.at(0));
        if (c.name == L"InstallProgressPercent") out.push_back(L"P:" + c.arguments.at(0));
    }
    return out;
}

// One posted message and one Pump run the flow from the package through the program archive to the
// start of the extractor. From there virtual time moves it on, first with the media poll timer and
// then with the finalise timer, so the checks have to follow this order.
TEST_F(DialogTest, WholeChainFromThePackageToTheFinishPage)
{
    testutil::LogTail log;
    outside.unpackEntries = 3;
    outside.pollsUntilEnd = 10;
    outside.exitCode = 0;
    // The estimate is the number of polls as a share of this target, cut to whole percents: with
    // 40, poll 1 gives 2, poll 3 gives 7 and poll 9 gives 22.
    dlg.mediaTarget = 40;
    dlg.stage = 3;
    window.Post(kMsgRunSetupProcess, 0, 0);
    window.Pump();

    // Both archives unpacked by the (stand-in) thread, the extractor started.
    const std::wstring bundle = temp.Join(L"dl\\bundle\\");
    EXPECT_EQ(bundle, dlg.bundleFolder);
    EXPECT_TRUE(testutil::FileExists(bundle));
    ASSERT_EQ(2u, outside.unpacks.size());
    EXPECT_EQ((dlgtest::Unpack{bundle, dlg.downloadPath, 1}), outside.unpacks[0]);
    EXPECT_EQ((dlgtest::Unpack{installPath + L"\\bin\\", bundle + L"\\bin.zip", 1}), outside.unpacks[1]);
    EXPECT_EQ(installPath + L"\\", dlg.installFolder);
    EXPECT_TRUE(testutil::FileExists(installPath + L"\\bin"));
    EXPECT_TRUE(testutil::FileExists(appData + L"\\Vesko"));
    EXPECT_EQ(13u, dlg.stage);
    EXPECT_EQ(appData + L"\\" + backend + L"\\", dlg.mediaFolder);
    ASSERT_EQ(1u, outside.starts.size());
    EXPECT_EQ(bundle + L"\\7za.exe", outside.starts[0].path);
    EXPECT_EQ(L" x -y \"" + bundle + L"media.zip\" -o\"" + dlg.mediaFolder + L"\"", outside.starts[0].arguments);
    EXPECT_EQ(0x08000080u, outside.starts[0].flags);
    EXPECT_TRUE(window.TimerArmed(kTimerMediaPoll));
    EXPECT_EQ(1000u, window.TimerInterval(kTimerMediaPoll));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnExtractMediaBundle",
                       L"About to Unzip Media.zip, cmd to execute: \"" + bundle + L"\\7za.exe\"" + outside.starts[0].arguments));

    std::vector<std::wstring> unpacking = Progress(page);
    // Three entries give 33, 66 and 100 for the package. The program archive goes straight from 0
    // to 100, because its steps wait for a timer and Pump lets no virtual time pass.
    EXPECT_EQ((std::vector<std::wstring>{L"T:P2UNPACK", L"P:0", L"T:P2EXTRACT", L"P:0", L"P:33", L"P:66", L"P:100",
                                         L"P:100", L"T:P2UNPACK", L"P:0", L"P:100", L"T:P2INSTALL", L"P:0"}),
              unpacking);

    // Ten polls of one second; the tenth finds the extractor ended.
    page.calls.clear();
    window.Advance(10000);
    EXPECT_EQ(10, dlg.mediaTicks);
    EXPECT_EQ(15u, dlg.stage);
    EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnTimer", L"Extraction to MEDIA folder has finished!"));
    EXPECT_TRUE(outside.HandlesClosed());
    // About three polls in four push the estimate; the ones that do push ticks / 40.
    const std::vector<std::wstring> estimates = Progress(page);
    const std::vector<std::wstring> possible = {L"P:2", L"P:5", L"P:7", L"P:10", L"P:12", L"P:15", L"P:17", L"P:20", L"P:22"};
    auto at = possible.begin();
    for (const std::wstring& e : estimates) {
        // The search goes on from the last match, so values may be missing but none may fall below
        // the one before.
        at = std::find(at, possible.end(), e);
        ASSERT_NE(possible.end(), at) << testing::PrintToString(estimates);
    }

    // The quick run to 100, every 333 ms, then the finalisation and the finish page.
    page.calls.clear();
    ASSERT_TRUE(window.TimerArmed(kTimerFinalize));
    EXPECT_EQ(333u, window.TimerInterval(kTimerFinalize));
    window.Advance(333 * 10);
    // The run starts at 10 of 40, and the percentages fit steps of a quarter of the rest, cut to
    // whole, plus one: 30 / 4 + 1 = 8 gives 18 of 40, which is 45, then 22 / 4 + 1 = 6 gives 24 of
    // 40, which is 60. The plus one makes sure that 40 is reached.
    EXPECT_EQ((std::vector<std::wstring>{L"P:45", L"P:60", L"P:72", L"P:80", L"P:87", L"P:92", L"P:95", L"P:97", L"P:100",
                                         L"T:P2FINALIZE", L"P:100"}),
              Progress(page));
    EXPECT_FALSE(window.TimerArmed(kTimerFinalize));
    EXPECT_EQ(18u, dlg.stage);
    EXPECT_EQ((fakes::FakeBrowser::Call{L"NavigateInstallFinish", {}}), page.calls.back());
    EXPECT_TRUE(testutil::FileExists(appData + L"\\" + backend + L"\\Quenlo.exe"));
    // back() on an empty vector is undefined, so the ASSERT must come first. The last report of a
    // finished installation is event 8, where the failure tests look for event 7.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(8, reports.back().event);
    EXPECT_EQ(L"p-1-en-4-7.24-0-26", reports.back()[L"ClientVersion"]);
    EXPECT_TRUE(dlg.errors.empty());
}

// All cases start with the same message in stage 3 and differ in what is arranged before it. A
// failure with the package ends in stage 8 and one with the program archive in stage 12. The error
// shown is the same general one each time, while the exact text goes to errorText, the report and
// the log.
TEST(InstallSteps, UnpackingFailuresEndInTheirStageWithTheirText)
{
    struct Case {
        const char* what;
        void (*arrange)(DialogRig&);
        UINT stage;
        std::wstring text;
    };
    const std::wstring prefix8 = L"Unzip failed - bundle.zip ";
    const std::wstring prefix12 = L"Unzip failed - bin.zip ";
    const Case cases[] = {
        {"package folder not made",
         [](DialogRig& t) { t.dlg.downloadPath = t.temp.Join(L"missing\\dl\\bundle.zip"); }, 8,
         prefix8 + L"OnRunSetupProcess() _BUNDLE directory creation failed, Error code from system = 3"},
        {"package thread not started", [](DialogRig& t) { t.outside.unpackAnswers = {false}; }, 8,
         prefix8 + L"OnRunSetupProcess() - Failed to launch VSInstall::InstallAsync() thread!!!"},
        {"package not unpacked", [](DialogRig& t) { t.outside.unpackResults = {0}; }, 8,
         prefix8 + L"OnUnzipComplete() - completed with errors"},
        {"package that does not open",
         [](DialogRig& t) {
             t.outside.unpackResults = {0};
             t.outside.unpackAnnounced = {false};
         },
         8, prefix8 + L"OnUnzipComplete() - completed with errors"},
        {"program archive that does not open",
         [](DialogRig& t) {
             t.outside.unpackResults = {1, 0};
             t.outside.unpackAnnounced = {true, false};
         },
         12, prefix12 + L"OnUnzipComplete() - completed with errors"},
        {"program thread not started", [](DialogRig& t) { t.outside.unpackAnswers = {true, false}; }, 12,
         prefix12 + L"OnExtractBinBundle() - Failed to launch VSInstall::InstallAsync() thread!!!"},
        {"program archive not unpacked", [](DialogRig& t) { t.outside.unpackResults = {1, 0}; }, 12,
         prefix12 + L"OnUnzipComplete() - completed with errors"},
        {"picked folder not made",
         [](DialogRig& t) {
             // A file stands where a folder is needed, so nothing can be made below it. With the
             // folder marked as picked the failing step is that of the BIN folder; the next case
             // leaves the mark out and the text names BRAND_NAME.
             t.dlg.customFolderChosen = 1;
             testutil::WriteText(t.temp.Join(L"file"), "in the way");
             TailParserST::GetInstance()->Data().installPath = t.temp.Join(L"file\\such").c_str();
         },
         12, prefix12 + L"OnExtractBinBundle() BIN directory creation failed, Error code from system = 3"},
        {"install folder not made",
         [](DialogRig& t) {
             testutil::WriteText(t.temp.Join(L"file"), "in the way");
             TailParserST::GetInstance()->Data().installPath = t.temp.Join(L"file\\such").c_str();
         },
         12,
         prefix12 + L"OnExtractBinBundle() BRAND_NAME directory creation failed, Error code from system = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        auto& dlg = r.dlg;
        auto& window = r.window;
        auto& outside = r.outside;
        c.arrange(r);
        testutil::LogTail log;
        dlg.stage = 3;
        window.Post(kMsgRunSetupProcess, 0, 0);
        window.Pump();
        EXPECT_EQ(c.stage, dlg.stage);
        EXPECT_EQ(c.text, dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to extract resources"}}), dlg.errors);
        EXPECT_TRUE(r.ReportedError(7, c.text));
        EXPECT_TRUE(LoggedAnywhere(log, c.text));
        // No timer, no extractor and no message waiting: the flow has stopped and cannot go on to
        // a later stage by itself.
        EXPECT_FALSE(window.TimerArmed(kTimerProgress));
        EXPECT_TRUE(outside.starts.empty());
        EXPECT_EQ(0u, window.PendingPosts());
    }
}

// A typed folder below folders that are not there yet ("D:\\Games\\Cards" without "D:\\Games"):
// they are made, and the close after a failure removes exactly the folders this run made.
TEST(InstallSteps, MissingParentsOfTheInstallFolderAreMadeAndOnlyTheyAreRemovedAfterAFailure)
{
    struct Case {
        const char* what;
        bool picked;           // chosen with the folder browser
        const wchar_t* there;  // made before the run; null: nothing
        const wchar_t* later;  // a file that comes into a made folder during the run; null: none
        std::vector<const wchar_t*> left;    // folders there after the close
        std::vector<const wchar_t*> gone;    // folders removed by the close
    };
    // Games\Saves made beforehand means that Games was there too, so the removal stops at
    // Games\Cards. A file written to Games during the run keeps that folder although the run made
    // it, while Games\Cards inside it is empty and goes.
    const Case cases[] = {
        {"all parents new", false, nullptr, nullptr, {}, {L"Games", L"Games\\Cards", L"Games\\Cards\\Brand"}},
        {"all parents new, picked", true, nullptr, nullptr, {}, {L"Games", L"Games\\Cards\\Brand"}},
        {"the top parent was there", false, L"Games\\Saves", nullptr, {L"Games", L"Games\\Saves"},
         {L"Games\\Cards", L"Games\\Cards\\Brand"}},
        {"a made parent got other files", false, nullptr, L"Games\\notes.txt", {L"Games"}, {L"Games\\Cards"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        if (c.there != nullptr) {
            // SHCreateDirectoryExW makes the folders in between as well, so Games\Saves brings
            // Games with it; 0 is success.
            ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, r.temp.Join(c.there).c_str(), nullptr));
        }
        TailParserST::GetInstance()->Data().installPath = r.temp.Join(L"Games\\Cards\\Brand").c_str();
        r.dlg.customFolderChosen = c.picked ? 1 : 0;
        // The record has to be taken after the path and the picked mark are set and before the
        // first message. Taken later, it would find the folders the run has made and count them as
        // there before, and the close would leave them.
        r.dlg.RecordInstallFolders();
        r.outside.unpackResults = {1, 0};  // the program archive fails
        r.dlg.stage = 3;
        r.window.Post(kMsgRunSetupProcess, 0, 0);
        r.window.Pump();
        ASSERT_EQ(12u, r.dlg.stage);
        EXPECT_TRUE(testutil::FileExists(r.temp.Join(L"Games\\Cards\\Brand\\bin"))) << "made with its parents";
        if (c.later != nullptr) {
            ASSERT_TRUE(testutil::WriteText(r.temp.Join(c.later), "mine"));
        }

        r.dlg.doCleanupBeforeExit();
        for (const wchar_t* folder : c.left) EXPECT_TRUE(testutil::FileExists(r.temp.Join(folder))) << std::string(folder, folder + std::wcslen(folder));
        for (const wchar_t* folder : c.gone) EXPECT_FALSE(testutil::FileExists(r.temp.Join(folder))) << std::string(folder, folder + std::wcslen(folder));
        if (c.later != nullptr) {
            EXPECT_TRUE(testutil::FileExists(r.temp.Join(c.later)));
        }
        EXPECT_TRUE(testutil::FileExists(r.temp.Join(L"dl"))) << "beside the made folders nothing goes";
    }
}

// Codes 0 and 1 go on to stage 15 and the finalise timer, 1 with a warning in the log; the others
// listed end in stage 16. Code 8 has a text and message of its own, while 2, 7 and 255 share one
// pair.
TEST(InstallSteps, ExtractorExitCodes)
{
    struct Case {
        DWORD code;
        UINT stage;
        const wchar_t* text;      // errorText; null when the installation goes on
        const wchar_t* message;
    };
    const Case cases[] = {
        {0, 15, nullptr, nullptr},
        {1, 15, nullptr, nullptr},
        {2, 16, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
         L"Failed to Extract media after installation!"},
        {7, 16, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
         L"Failed to Extract media after installation!"},
        {8, 16, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!",
         L"Failed to Extract media after installation, you do not have enough disk space!"},
        {255, 16, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
         L"Failed to Extract media after installation!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        DialogRig r;
        auto& dlg = r.dlg;
        auto& window = r.window;
        auto& outside = r.outside;
        testutil::LogTail log;
        outside.pollsUntilEnd = 2;
        outside.exitCode = c.code;
        r.StartMediaStep();
        // Clears what starting the step recorded, so that the operations and deliveries checked
        // below come from the polling.
        window.ClearRecords();
        window.Advance(2000);
        EXPECT_EQ(c.stage, dlg.stage);
        EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
        EXPECT_TRUE(outside.HandlesClosed());
        if (c.text == nullptr) {
            EXPECT_TRUE(window.TimerArmed(kTimerFinalize));
            EXPECT_TRUE(dlg.errors.empty());
            EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnTimer",
                               c.code == 0 ? L"Extraction to MEDIA folder has finished!"
                                           : L"Extraction to MEDIA folder has finished with Warning, some files were locked"));
            // text is null in these rows, and the checks below would compare it as a string.
            continue;
        }
        EXPECT_FALSE(window.TimerArmed(kTimerFinalize));
        EXPECT_EQ(c.text, dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573035, c.message}}), dlg.errors);
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::On7zaFinishedWithError", c.text));
        // Here the error page comes first and the report after it.
        const std::vector<std::string> ops = window.Operations();
        const auto shown = std::find(ops.begin(), ops.end(), "error 573035");
        const auto reported = std::find(ops.begin(), ops.end(), "report 7");
        // Both must be found before they are compared: a missing report would be end(), which lies
        // after the error and would pass the order check.
        ASSERT_NE(ops.end(), shown);
        ASSERT_NE(ops.end(), reported);
        EXPECT_LT(shown, reported);
        EXPECT_TRUE(r.ReportedError(7, c.text));
        // The delivered message carries the exit code.
        bool carried = false;
        for (const auto& d : window.Deliveries()) carried = carried || (d.message == kMsgMediaFailed && d.lParam == (LPARAM)c.code);
        EXPECT_TRUE(carried);
    }
}

// The third poll fails, so the count stays at 3 although ten seconds pass. The stage stays 13, and
// neither an error page nor the finalise timer follows.
TEST_F(DialogTest, ExtractorThatCannotBeAskedStopsTheFlowWithALogLine)
{
    testutil::LogTail log;
    outside.pollsUntilEnd = 3;
    outside.pollFails = true;
    StartMediaStep();
    window.Advance(10000);
    EXPECT_EQ(3, dlg.mediaTicks);
    EXPECT_EQ(13u, dlg.stage);
    EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
    EXPECT_FALSE(window.TimerArmed(kTimerFinalize));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnTimer", L"Unable to determined 7za.exe status"));
    EXPECT_TRUE(dlg.errors.empty());
}

TEST_F(DialogTest, ExtractorRunningPastTheEstimateShowsNinetyNine)
{
    // 50 polls keep the extractor running through the 45 seconds below. With the target at 30,
    // poll 45 would come to 150 percent, so the estimate has to be held at 99.
    outside.pollsUntilEnd = 50;
    dlg.mediaTarget = 30;
    StartMediaStep();
    page.calls.clear();
    window.Advance(45000);
    const std::vector<std::wstring> pushed = Progress(page);
    ASSERT_GE(pushed.size(), 15u);
    // Ticks 30 to 45 are all past the target.
    EXPECT_EQ(std::vector<std::wstring>(15, L"P:99"), std::vector<std::wstring>(pushed.end() - 15, pushed.end()));
    EXPECT_EQ(13u, dlg.stage);
}

// Three causes have one outcome: stage 16, the general error, a text with the whole command line,
// and no poll timer, since there is no process to ask.
TEST(InstallSteps, ExtractorNotStartedOrNotFittingFailsTheMediaStep)
{
    struct Case {
        const char* what;
        Utils::SignedStart answer;
        bool longFolder;
    };
    const Case cases[] = {
        {"not trusted", Utils::SignedStart::NotTrusted, false},
        {"not created", Utils::SignedStart::NotCreated, false},
        {"path too long for its buffer", Utils::SignedStart::Started, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        auto& dlg = r.dlg;
        auto& window = r.window;
        auto& outside = r.outside;
        outside.startAnswer = c.answer;
        dlg.stage = 11;
        // The long folder has 3 + 250 + 8 = 261 characters, more than MAX_PATH (260), before
        // 7za.exe is added. The answer set for this case is Started, so the failure can only come
        // from the length.
        dlg.bundleFolder = c.longFolder ? L"C:\\" + std::wstring(250, L'b') + L"\\bundle\\" : r.temp.Join(L"dl\\bundle\\");
        window.Post(kMsgExtractMediaBundle, 0, 0);
        window.Pump();
        const std::wstring command = L"\"" + dlg.bundleFolder + L"\\7za.exe\" x -y \"" + dlg.bundleFolder +
                                     L"media.zip\" -o\"" + dlg.mediaFolder + L"\"";
        EXPECT_EQ(16u, dlg.stage);
        EXPECT_EQ(L"Unzip failed - media.zip OnExtractMediaBundle() - Failed to execute Extract(7Zip) for Media command: " + command,
                  dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to extract resources"}}), dlg.errors);
        EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
        EXPECT_EQ(c.longFolder ? 0u : 1u, outside.starts.size());
    }
}

TEST(InstallSteps, UnpackingMessagesOutsideTheirStagesOnlyLog)
{
    for (UINT stage : {13u, 15u, 18u}) {
        SCOPED_TRACE(stage);
        DialogRig r;
        auto& dlg = r.dlg;
        auto& window = r.window;
        testutil::LogTail log;
        dlg.stage = stage;
        // A total unlike the 12 in the message below, so that a handler that took it over would
        // show.
        dlg.progressTotal = 7;
        window.Post(kMsgUnzipStart, 1, 12);
        window.Post(kMsgUnzipComplete, 1, 1);
        window.Pump();
        EXPECT_EQ(stage, dlg.stage);
        EXPECT_EQ(7, dlg.progressTotal);
        EXPECT_TRUE(r.page.calls.empty());
        EXPECT_FALSE(window.TimerArmed(kTimerProgress));
        EXPECT_EQ((std::vector<UINT>{kMsgUnzipStart, kMsgUnzipComplete}), window.DeliveredMessages());
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnUnzipStart", L"Unexpected OnUnzipStart() status"));
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnUnzipComplete", L"Unexpected OnUnzipProgress() status"));
    }
    // A second start of the package step (timer 12 and the report channel both posted it).
    DialogRig r;
    r.dlg.stage = 3;
    // Without the unpacking messages the flow stays in the package step, so the second
    // kMsgRunSetupProcess finds that step already begun and starts no second thread.
    r.outside.postUnpackMessages = false;
    r.window.Post(kMsgRunSetupProcess, 0, 0);
    r.window.Post(kMsgRunSetupProcess, 0, 0);
    r.window.Pump();
    EXPECT_EQ(1u, r.outside.unpacks.size());
}

// Steps only note how far the program archive is; the timer sends it. Steps 1 and 3 of 4 both
// arrive before the timer fires, so 25 is never pushed and 3 * 100 / 4 = 75 goes out once.
TEST_F(DialogTest, ProgramArchiveProgressGoesOutWithTheTimer)
{
    outside.postUnpackMessages = false;
    dlg.stage = 9;
    window.Post(kMsgUnzipStart, 1, 4);
    window.Pump();
    page.calls.clear();
    window.Post(kMsgUnzipStep, 1, 1);
    window.Post(kMsgUnzipStep, 1, 3);
    window.Pump();
    EXPECT_TRUE(page.calls.empty());
    window.Advance(500);
    EXPECT_EQ((std::vector<std::wstring>{L"P:75"}), Progress(page));
}

}  // namespace
