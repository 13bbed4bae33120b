// The installer's download through the real engine against the test package server, into the
// documents folder of the test's prefix; and the free-space check against real small volumes.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "config/tail_parser.h"
#include "download/message_recorder.h"
#include "download/package_server.h"
#include "installer/dialog_messages.h"
#include "installer/dialog_fixture.h"
#include "support/win_test_util.h"

namespace {

using namespace installer;
using dlgtest::DialogTest;
using testutil::PackageServer;

class InstallDownloadTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ShowInterface();
        server_ = &PackageServer::Shared();
        ASSERT_GT(server_->port(), 0) << "the package server did not start: " << server_->failure();
        static int runs = 0;
        tag_ = "/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(++runs) + "/";
        // The engine's messages reach the dialog through its (fake) window, on this thread.
        recorder_.OnMessage([this](const testutil::PostedMessage& m) { window.Post(m.message, m.wParam, m.lParam); });
        outside.realDownloadWindow = recorder_.window();
        TailParserST::GetInstance()->Data().BRAND_NAME = base::Format(L"QuenloDl%u_", GetCurrentProcessId());
        ChooseFolder(folder_.Join(L"Glimmer"));
    }
    void TearDown() override
    {
        for (int i = 0; i < 500 && (IsDownloadRunning(0) || IsDownloadRunning(1)); ++i) recorder_.PumpFor(10);
        if (!dlg.downloadPath.empty()) DeleteFileW(dlg.downloadPath.c_str());
        DialogTest::TearDown();
    }

    std::wstring Url(const std::string& target) const { return server_->Url(tag_ + target); }
    // Waits for the next end message of a download and lets the dialog handle what came.
    void WaitForDownloadEnd()
    {
        ASSERT_TRUE(recorder_.WaitFor(kMsgDownloadComplete, 90000, seen_)) << "no end message";
        seen_ = recorder_.messages().size();
        window.Pump();
    }

    PackageServer* server_ = nullptr;
    std::string tag_;
    testutil::TempDir folder_;
    testutil::MessageRecorder recorder_{kMsgDownloadStarted, kMsgDownloadComplete};
    size_t seen_ = 0;
};

TEST_F(InstallDownloadTest, ThePackageComesFromTheDirectAddressWhenTheFirstFails)
{
    TailData& tail = TailParserST::GetInstance()->Data();
    tail.TEST_URL_4_DEBUG = Url("first/bundle.zip?status=404");
    // The direct address is built below the setup host; the server reads its query.
    tail.SETUP_HOST_URL = Url("direct?size=300000&chunk=65536&x=");
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    ASSERT_EQ(2u, dlg.stage);

    WaitForDownloadEnd();
    ASSERT_EQ(2u, outside.downloads.size()) << "no retry";
    EXPECT_EQ(1, outside.downloads[1].number);
    WaitForDownloadEnd();
    EXPECT_EQ(3u, dlg.stage);

    wchar_t documents[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
    const std::wstring package = std::wstring(documents) + L"\\" + tail.BRAND_NAME.str() + L"bundle.zip";
    EXPECT_EQ(package, dlg.downloadPath);
    EXPECT_EQ(testutil::PatternBytes(300000), testutil::ReadBytes(package));

    EXPECT_EQ(8u, server_->Requests(tag_ + "first/").size());
    const auto direct = server_->Requests(tag_ + "direct");
    ASSERT_EQ(1u, direct.size());
    EXPECT_NE(std::string::npos, direct[0].target.find("/Setups/"));
    ASSERT_EQ(1u, ReportsOf(3).size());
    EXPECT_EQ(L"1", ReportsOf(3)[0][L"isDirect"]);
    EXPECT_TRUE(ReportsOf(7).empty());
    EXPECT_EQ(L"InstallProgressPercent(100)", PageCallTexts().back());
    EXPECT_TRUE(window.TimerArmed(kTimerAfterDownload));
}

TEST_F(InstallDownloadTest, ThroughAServerThatCutsEveryConnectionTheDirectRetryFinishesThePackage)
{
    // 10 to 13 pieces (the library reports a reset as the end of the body or as a failed read,
    // which loses the read's part block): the first address's eight attempts take eight, the
    // direct one's the rest.
    TailData& tail = TailParserST::GetInstance()->Data();
    tail.TEST_URL_4_DEBUG = Url("first/bundle.zip?size=200000&ranges=etag&cut=20000");
    tail.SETUP_HOST_URL = Url("direct?size=200000&ranges=etag&cut=20000&x=");
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    ClearCalls();
    WaitForDownloadEnd();
    ASSERT_EQ(2u, outside.downloads.size()) << "no retry";
    WaitForDownloadEnd();
    EXPECT_EQ(3u, dlg.stage);
    EXPECT_EQ(testutil::PatternBytes(200000), testutil::ReadBytes(dlg.downloadPath));
    EXPECT_FALSE(testutil::FileExists(dlg.downloadPath + L".resume"));
    const auto direct = server_->Requests(tag_ + "direct");
    ASSERT_GE(direct.size(), 2u);
    ASSERT_LE(direct.size(), 5u);
    EXPECT_EQ(0u, direct[0].Header("Range").rfind("bytes=", 0)) << "the retry continues the first address's file";
    // The page's percentage never falls back, from the first start to the end.
    int shown = 0;
    for (const std::wstring& call : PageCallTexts()) {
        if (call.rfind(L"InstallProgressPercent(", 0) != 0) continue;
        const int percent = _wtoi(call.c_str() + 23);
        EXPECT_GE(percent, shown) << call;
        shown = percent;
    }
    EXPECT_EQ(100, shown);
}

TEST_F(InstallDownloadTest, QuitDuringASlowDownloadReportsHowFarItGot)
{
    TailParserST::GetInstance()->Data().TEST_URL_4_DEBUG = Url("slow/bundle.zip?size=1048576&chunk=4096&delay=20");
    dlg.ExecuteAction(L"goToInstall");
    window.Pump();
    ASSERT_EQ(2u, dlg.stage);
    // Part of the package has come, and the page has been shown it.
    for (int i = 0; i < 1000 && dlg.progressDone < 64 * 1024; ++i) {
        recorder_.PumpFor(10);
        window.Pump();
    }
    ASSERT_GE(dlg.progressDone, 64 * 1024);
    window.Advance(kProgressIntervalMs);
    const std::wstring shown = PageCallTexts().back();
    EXPECT_NE(L"InstallProgressPercent(0)", shown);

    // The engine goes on posting while the page's "Quit" is handled; the percentage reported is
    // the one reached when the close was decided.
    recorder_.OnMessage(nullptr);
    dlg.ExecuteAction(L"Quit");
    const int percent = CQuenloDlg::ProgressPercent(dlg.progressDone, dlg.progressTotal);
    window.Pump();
    ASSERT_EQ(1u, ReportsOf(6).size());
    EXPECT_EQ(L"2", ReportsOf(6)[0][L"AbortingStage"]);
    EXPECT_EQ(base::Format(L"Aborted during Downloading, download status: : %d%%", percent), ReportsOf(6)[0][L"Error"]);
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 100);
    EXPECT_FALSE(window.visible);
    window.Advance(kCloseDelayMs - 1);
    EXPECT_FALSE(dlg.ModalLoopEnded());
    window.Advance(1);
    EXPECT_TRUE(dlg.ModalLoopEnded());

    // The stopped download ends without a retry and without a failure report.
    recorder_.OnMessage([this](const testutil::PostedMessage& m) { window.Post(m.message, m.wParam, m.lParam); });
    WaitForDownloadEnd();
    EXPECT_EQ(1u, outside.downloads.size());
    EXPECT_TRUE(ReportsOf(7).empty());
    EXPECT_LT(testutil::ReadBytes(dlg.downloadPath).size(), 1048576u);
}

// The free-space check against real small volumes: the test runner mounts size-limited tmpfs
// folders and maps them as drives of the prefix, named in QUENLO_SMALL_VOLUMES ("S:=8,T:=600",
// drive and size in MiB). Without them the rule is covered by the native table tests.
class SmallVolumeTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        ShowInterface();
        wchar_t value[128] = L"";
        if (!GetEnvironmentVariableW(L"QUENLO_SMALL_VOLUMES", value, 128)) GTEST_SKIP() << "no small volumes mounted";
        const std::wstring list = value;
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find(L',', at);
            if (end == std::wstring::npos) end = list.size();
            const std::wstring item = list.substr(at, end - at);
            const size_t eq = item.find(L'=');
            if (eq != std::wstring::npos) volumes_.push_back({item.substr(0, eq) + L"\\", _wtoi(item.c_str() + eq + 1)});
            at = end + 1;
        }
        ASSERT_EQ(2u, volumes_.size());
        outside.freeMiB.clear();  // the system's own answer
        dlg.calls.checkDiskSpace = Utils::CheckDiskSpaceAvailability;
    }
    struct Volume {
        std::wstring root;
        int mib;
    };
    std::vector<Volume> volumes_;
};

TEST_F(SmallVolumeTest, TheInstallVolumeNeedsHalfAGigabyte)
{
    for (const Volume& v : volumes_) {
        SCOPED_TRACE(testing::PrintToString(v.root));
        const std::wstring folder = v.root + L"Games\\Glimmer";
        ChooseFolder(folder);
        window.messageBoxAnswer = IDCANCEL;
        window.messageBoxes.clear();
        dlg.stage = 0;
        dlg.ExecuteAction(L"goToInstall");
        window.Pump();
        const bool enough = v.mib >= 500;
        EXPECT_EQ(enough ? 0u : 1u, window.messageBoxes.size());
        EXPECT_EQ(enough, dlg.stage == 2u);
        dlg.stage = 0;
    }
}

}  // namespace
