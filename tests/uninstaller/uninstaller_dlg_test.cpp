// The uninstaller's dialog in virtual time: the fake window and a scripted page, the real
// registry, shortcut folders and log of the test prefix, and events in place of the deletion
// processes so that the test decides when they end.
#include "uninstaller/uninstaller_dlg.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "reporting/reporting_service.h"
#include "support/log_reader.h"
#include "uninstaller/installation_state.h"
#include "support/win_test_util.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"
#include "uninstaller/uninstall_rules.h"

namespace {

using fakes::FakeBrowser;
using fakes::FakeWindow;
using namespace installer;

// Draws from a list, over and over.
class ListRandom : public IRandomSource {
public:
    explicit ListRandom(std::vector<int> draws) : draws_(std::move(draws)) {}
    // Wraps round at the end of the list, so a short list serves any number of ticks. The list
    // must not be empty, as its size is the divisor.
    int Next() override { return draws_[next_++ % draws_.size()]; }

private:
    std::vector<int> draws_;
    size_t next_ = 0;
};

// What the stand-ins for the running-client check and the folder deletion were asked.
struct Outside {
    // What FakeDetect answers; a test sets it before it confirms the uninstallation.
    bool clientRunning = false;
    int deleteCalls = 0;
    std::wstring backendName;
    std::wstring installPath;
    HANDLE ends[2] = {nullptr, nullptr};  // events standing for the two deletion processes
};
// The fakes are handed to the dialog as plain functions and carry no state of their own, so it
// lives in this global. SetUp resets it for each test.
Outside outside;

bool FakeDetect() { return outside.clientRunning; }

void FakeDelete(const std::wstring& backendName, const std::wstring& installPath, PROCESS_INFORMATION* records)
{
    ++outside.deleteCalls;
    outside.backendName = backendName;
    outside.installPath = installPath;
    for (int i = 0; i < 2; ++i) {
        HANDLE copy = nullptr;
        // Each record gets a handle of its own to the event. The dialog can drop its copy when the
        // deletion ends, while the one in ends[] stays valid for SetEvent and for the CloseHandle
        // in TearDown.
        DuplicateHandle(GetCurrentProcess(), outside.ends[i], GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        records[i].hProcess = copy;
    }
}

class TestUninstaller : public WebUninstallerDlg {
public:
    explicit TestUninstaller(IRandomSource& random) : WebUninstallerDlg(random) {}
    void InitFromTail() override {}
    // The real hook copies the running program and starts it: the test program must not.
    void doCleanupBeforeExit() override
    {
        ++cleanups;
        // Takes the mark as it stands when the hook is called. The real hook does nothing without
        // it, so a mark set afterwards would come too late.
        cleanupMarked = doSelfDeletion;
    }
    int cleanups = 0;
    bool cleanupMarked = false;
};

// The reporting service's view of the system; it keeps the report bodies it converts.
class RecordingHost : public IReportingHost {
public:
    RecordingHost()
    {
        // Both report addresses are on the local machine, so a report sent by a test does not
        // leave it.
        tail.REPORTING_URL = L"http://127.0.0.1:9/report";
        tail.ELASTIC_REPORTS_url = L"http://127.0.0.1:9/collect";
    }
    // Clock and tick count are constants, so no report body varies with the time of the run.
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override
    {
        // Report texts pass through this conversion, which makes it a handy place to see them in
        // full without a server.
        bodies.push_back(text);
        return std::string(text.begin(), text.end());
    }
    const TailData& Tail() override { return tail; }
    std::int32_t CurrentLanguageId() override { return 0; }
    void GatherMachineData(MachineData&, std::int32_t m) override { gatheredMode = m; }
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
    bool Reported(int event) const
    {
        // The trailing "&" closes the number: event 9 must not be found in a body that reports
        // event 90.
        const std::wstring form = base::Format(L"EventTypeID=%d&", event);
        return std::any_of(bodies.begin(), bodies.end(), [&](const std::wstring& b) { return b.find(form) != std::wstring::npos; });
    }
    TailData tail;
    std::vector<std::wstring> bodies;
    int gatheredMode = -1;
};

bool Logged(const testutil::LogTail& tail, const std::wstring& function, const std::wstring& message)
{
    return testutil::LogHasEntry(tail, function, message);
}

using testutil::ShellFolder;
using testutil::kShortcutFolders;

bool KeyExists(const std::wstring& path) { return testutil::UserKeyExists(path); }

class UninstallerDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        static int run = 0;
        // The process id keeps test programs running side by side apart, and the counter does so
        // for tests within one process. Without them the registry keys and shortcuts of two runs
        // would collide.
        suffix = base::Format(L"%u_%d", GetCurrentProcessId(), ++run);
        backend = L"UnTestBE" + suffix;
        brand = L"UnTest Cards " + suffix;
        sdlName = L"Un_Test_" + suffix;
        // The tail data belongs to a singleton that outlives the test, so each field the tests
        // rely on is set afresh here.
        TailData& tail = TailParserST::GetInstance()->Data();
        tail.BRAND_BACKEND_NAME = backend;
        tail.BRAND_NAME = brand;
        tail.SDL_NAME = sdlName;
        tail.installPath = L"";
        outside = Outside{};
        // Manual-reset events stay signalled after a wait, as the handle of an ended process does.
        // They start unsignalled, which the dialog takes for a deletion still running.
        outside.ends[0] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        outside.ends[1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        dlg.uninstallCalls = UninstallerCalls{FakeDetect, FakeDelete};
        // The two are linked both ways: the window delivers its messages and timers to the dialog,
        // and the dialog posts and sets timers through the window.
        window.SetTarget(&dlg);
        dlg.Attach(&window);
        dlg.UseBrowsers(&page, &preloader, &reportA, &reportB);
        for (const wchar_t* f : {L"GetUserReason", L"DetectedUnInstallRunning", L"NavigateUnInstallProgress",
                                 L"UnInstallProgressText", L"UnInstallProgressPercent", L"NavigateUnInstallFinish"}) {
            page.Define(f, L"");
        }
        // Replaces the empty answer from the loop, so the reason can be looked for in the report
        // of event 9.
        page.Define(L"GetUserReason", L"Too slow");
        // The host has to be in place before InitReporting, which already sends a report. The
        // bodies are cleared after it so that Reported sees only what the test itself caused.
        CReportinServiceST::GetInstance()->SetHost(&host);
        dlg.InitReporting();
        host.bodies.clear();
    }
    void TearDown() override
    {
        // The host is a member of this fixture and dies with it, so the singleton must let go of
        // it first.
        CReportinServiceST::GetInstance()->SetHost(nullptr);
        CloseHandle(outside.ends[0]);
        CloseHandle(outside.ends[1]);
        // Results are ignored from here on: after a test that ran the removal, much of this is
        // already gone.
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + backend).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + backend).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, EntryPath().c_str());
        for (int csidl : kShortcutFolders) DeleteFileW(Shortcut(csidl).c_str());
    }

    std::wstring InitKey() const { return base::Format(kInitKeyFormat, backend); }
    std::wstring SdlKey() const { return base::Format(kSdlKeyFormat, backend); }
    // The entry is named after the brand, not the back end. It can thus be removed even when the
    // back-end name is refused.
    std::wstring EntryPath() const { return std::wstring(kUninstallKey) + L"\\" + brand + L"_entry"; }
    // With an SDL name such as Un_Test_12_1 the shortcut is Un.Test_12_1.lnk, since only the first
    // underscore becomes a period.
    std::wstring Shortcut(int csidl) const { return ShellFolder(csidl) + L"\\" + uninstaller::ShortcutFileName(sdlName); }

    // What an installation leaves in the registry and the shortcut folders.
    void LayDownInstallation(const wchar_t* binPath)
    {
        // A null path leaves BINPATH out. The init key still comes into being through the language
        // value below, so the tests can see it being removed.
        if (binPath != nullptr) {
            ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, InitKey().c_str(), L"BINPATH", binPath));
        }
        ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, InitKey().c_str(), L"CURRENT_LANG_ID", 0));
        ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, SdlKey().c_str(), L"Curr_Ver", L"ver=p-1-en-4-7.24-0;bin=26;"));
        ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, EntryPath().c_str(), L"DisplayName", brand.c_str()));
        // A failed ASSERT leaves only this helper. The test that called it goes on, with the
        // failure recorded.
        for (int csidl : kShortcutFolders) ASSERT_TRUE(testutil::WriteText(Shortcut(csidl), "link"));
    }

    std::vector<std::wstring> PercentsSent() const
    {
        // Reads the page's recorded calls, so clearing page.calls also restarts this list.
        std::vector<std::wstring> sent;
        for (const FakeBrowser::Call& c : page.calls) {
            if (c.name == L"UnInstallProgressPercent") sent.push_back(c.arguments.at(0));
        }
        return sent;
    }

    std::wstring suffix, backend, brand, sdlName;
    // The dialog's constructor takes the first draw for its target, so this has to be declared
    // ahead of dlg.
    ListRandom random{{5, 1, 2, 4, 3}};  // progress target 25; then every fifth tick skipped
    RecordingHost host;
    FakeWindow window;
    FakeBrowser page, preloader, reportA, reportB;
    // Declared last, so it is destroyed first, while the window, the pages and the draws it refers
    // to still exist.
    TestUninstaller dlg{random};
};

TEST_F(UninstallerDlgTest, TheChainRemovesTheInstallationAndThePageSeesEachStepInOrder)
{
    LayDownInstallation(L"C:\\Vesko\\UnTest");
    testutil::LogTail log;
    // The first draw is 5, and 20 + 5 gives the target.
    EXPECT_EQ(25, dlg.progressTarget);

    // The action only posts a message; nothing has been removed until the pump runs.
    dlg.ExecuteAction(L"goToUnInstall");
    window.Pump();
    // 4079: the reason, the progress page, then 4042 and the removal steps, all in one pump.
    EXPECT_EQ((std::vector<UINT>{kMsgGoToUnInstall, kMsgStartUninstall, kMsgRemoveShortcuts, kMsgUnregisterApp,
                                 kMsgRemoveRegistryData, kMsgDeleteInstalledFolders}),
              window.DeliveredMessages());
    const std::vector<FakeBrowser::Call> start = {
        {L"GetUserReason", {}},
        {L"NavigateUnInstallProgress", {}},
        {L"UnInstallProgressText", {L"P5UNINSTALL"}},
        {L"UnInstallProgressPercent", {L"0"}},
    };
    EXPECT_EQ(start, page.calls);
    // Saved before the registry step deletes the key that holds it. The folder deletion comes last
    // and could no longer read it there.
    EXPECT_EQ(L"C:\\Vesko\\UnTest", TailParserST::GetInstance()->Data().installPath.str());
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnGoToUnInstallPage",
                       L"OnGoToUnInstallPage - saving installation path: C:\\Vesko\\UnTest"));

    // Event 9 with the reason, the shortcuts, the entry and both keys gone (their parent stays),
    // the folders handed to the deletion with the path read from the registry.
    EXPECT_EQ(3, dlg.uninstallStage);
    EXPECT_TRUE(host.Reported(9));
    EXPECT_TRUE(std::any_of(host.bodies.begin(), host.bodies.end(),
                            [](const std::wstring& b) { return b.find(L"Too slow") != std::wstring::npos; }));
    for (int csidl : kShortcutFolders) EXPECT_FALSE(testutil::FileExists(Shortcut(csidl))) << csidl;
    EXPECT_FALSE(KeyExists(EntryPath()));
    EXPECT_FALSE(KeyExists(InitKey()));
    EXPECT_FALSE(KeyExists(SdlKey()));
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\" + backend + L"\\vesko"));
    EXPECT_EQ(1, outside.deleteCalls);
    EXPECT_EQ(backend, outside.backendName);
    EXPECT_EQ(L"C:\\Vesko\\UnTest", outside.installPath);
    // From here on the poll timer alone drives both the check of the deletions and the simulated
    // progress, one count a second.
    EXPECT_FALSE(window.TimerArmed(WebUninstallerDlg::kTimerUninstallTick));
    ASSERT_TRUE(window.TimerArmed(WebUninstallerDlg::kTimerDeleterPoll));
    EXPECT_EQ(1000u, window.TimerInterval(WebUninstallerDlg::kTimerDeleterPoll));

    // The deletions outlast the simulated progress: the page waits at 99.
    window.Advance(30000);
    // Thirty polls, thirty counts: the count runs on past the target of 25, and only the
    // percentage is held.
    EXPECT_EQ(30, dlg.progressCount);
    // Counts 1 to 24 meet the draws 1, 2, 4, 3, 5 in turn. The 4 falls on counts 3, 8, 13, 18 and
    // 23, which leaves 19 of the 24. Counts 25 to 30 add six times 99, and the progress page
    // itself sent the first 0.
    const std::vector<std::wstring> waiting = PercentsSent();
    EXPECT_EQ(L"99", waiting.back());
    EXPECT_EQ(std::vector<std::wstring>(waiting.end() - 5, waiting.end()), std::vector<std::wstring>(5, L"99"));
    // Below the target a fifth of the ticks (the draws divisible by 4) sent nothing.
    EXPECT_EQ(1u + 19u + 6u, waiting.size());

    // One deletion ends, then the other: then 250 ms finishing ticks, 100 and the finish page.
    SetEvent(outside.ends[1]);
    // The second record is ended first on purpose: the dialog must accept the deletions in either
    // order and keep polling while one is left.
    window.Advance(1000);
    EXPECT_TRUE(window.TimerArmed(WebUninstallerDlg::kTimerDeleterPoll));
    EXPECT_EQ(nullptr, dlg.deleterProcesses[1].hProcess);
    EXPECT_NE(nullptr, dlg.deleterProcesses[0].hProcess);
    SetEvent(outside.ends[0]);
    // Cleared so that the list compared below holds just the end of the run. The poll that finds
    // the last deletion ended sends no percentage of its own.
    page.calls.clear();
    window.Advance(1000);
    EXPECT_FALSE(window.TimerArmed(WebUninstallerDlg::kTimerDeleterPoll));
    ASSERT_TRUE(window.TimerArmed(WebUninstallerDlg::kTimerFinish));
    EXPECT_EQ(250u, window.TimerInterval(WebUninstallerDlg::kTimerFinish));
    // One tick is enough, because the count of more than 30 is already beyond the target of 25 and
    // there is no gap to close.
    window.Advance(250);
    EXPECT_EQ(4, dlg.uninstallStage);
    EXPECT_FALSE(window.TimerArmed(WebUninstallerDlg::kTimerFinish));
    EXPECT_EQ((std::vector<FakeBrowser::Call>{{L"UnInstallProgressPercent", {L"100"}}, {L"NavigateUnInstallFinish", {}}}),
              page.calls);
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnFFUninstallProg",
                       L"UnInstallation OnUninstallationFinish(): status from Setup: Success!"));
    const std::wstring text = log.Text();
    size_t completions = 0;
    // Each deletion must be logged once. Searching again from at + 1 finds the next entry, and a
    // handle polled after its end would show up as a third.
    for (size_t at = text.find(L"Deleter process has completed (pid: "); at != std::wstring::npos;
         at = text.find(L"Deleter process has completed (pid: ", at + 1))
        ++completions;
    EXPECT_EQ(2u, completions);
}

TEST_F(UninstallerDlgTest, FinishingTicksCatchUpInQuartersWhenTheDeletionsEndEarly)
{
    LayDownInstallation(nullptr);
    // Both are signalled before the removal starts, so the first poll already finds nothing to
    // wait for.
    SetEvent(outside.ends[0]);
    SetEvent(outside.ends[1]);
    dlg.ExecuteAction(L"goToUnInstall");
    window.Pump();
    EXPECT_EQ(L"", outside.installPath);  // no BINPATH: no bin folder
    // Drops the 0 sent with the progress page, which would otherwise head the list of percentages.
    page.calls.clear();
    window.Advance(1000);  // the first poll finds both ended
    EXPECT_TRUE(window.TimerArmed(WebUninstallerDlg::kTimerFinish));
    // The poll that starts the finish still counts one tick, so catching up begins at 1, not 0: 1
    // + 24/4 + 1 = 8, which is 32 percent of 25.
    EXPECT_EQ(1, dlg.progressCount);
    // Nine ticks are needed here. The twelve allowed cover the worst case over all targets, and
    // those after the finish must send nothing more.
    window.Advance(250 * 12);
    // From 1 of 25: 8, 13, 17, 20, 22, 23, 24, 25, then 100 once more with the finish page; no
    // draw skips these.
    EXPECT_EQ((std::vector<std::wstring>{L"32", L"52", L"68", L"80", L"88", L"92", L"96", L"100", L"100"}), PercentsSent());
    EXPECT_EQ(L"NavigateUnInstallFinish", page.calls.back().name);
    EXPECT_EQ(4, dlg.uninstallStage);
}

TEST_F(UninstallerDlgTest, WhileTheClientRunsOnlyThePageIsToldAndALaterConfirmationProceeds)
{
    LayDownInstallation(L"C:\\Vesko\\UnTest");
    outside.clientRunning = true;
    dlg.ExecuteAction(L"goToUnInstall");
    window.Pump();
    EXPECT_EQ((std::vector<FakeBrowser::Call>{{L"DetectedUnInstallRunning", {}}}), page.calls);
    // No removal message may follow: the check for a running client comes before the reason is
    // asked and before anything is deleted.
    EXPECT_EQ(std::vector<UINT>{kMsgGoToUnInstall}, window.DeliveredMessages());
    // The stage has to stay 0. It is what lets the next confirmation through, while a dialog at
    // stage 3 ignores it.
    EXPECT_EQ(0, dlg.uninstallStage);
    EXPECT_FALSE(host.Reported(9));
    EXPECT_TRUE(KeyExists(InitKey()));
    EXPECT_TRUE(KeyExists(EntryPath()));
    for (int csidl : kShortcutFolders) EXPECT_TRUE(testutil::FileExists(Shortcut(csidl)));
    EXPECT_EQ(0, outside.deleteCalls);

    outside.clientRunning = false;
    dlg.ExecuteAction(L"goToUnInstall");
    window.Pump();
    EXPECT_EQ(3, dlg.uninstallStage);
    EXPECT_TRUE(host.Reported(9));
    EXPECT_FALSE(KeyExists(InitKey()));

    // Once the removal runs, a further confirmation changes nothing.
    host.bodies.clear();
    page.calls.clear();
    dlg.ExecuteAction(L"goToUnInstall");
    window.Pump();
    EXPECT_TRUE(page.calls.empty());
    EXPECT_FALSE(host.Reported(9));
    EXPECT_EQ(1, outside.deleteCalls);
}

TEST_F(UninstallerDlgTest, InstallationPathsThatAreNotAbsoluteLocalOrDoNotFitAreRefused)
{
    struct Case {
        const char* what;
        std::wstring stored;  // empty: no value
        std::wstring kept;
        const wchar_t* refusal;  // the extra line that says why, or null
    };
    // Three characters of drive root and 257 letters make 260. The longest path kept is 259, which
    // fills a buffer of 260 together with its terminator.
    const std::wstring longPath = L"C:\\" + std::wstring(257, L'a');  // 260 characters: no room for the terminator
    const std::vector<Case> cases = {
        {"no value", L"", L"", nullptr},
        {"quoted", L"\"C:\\Vesko\\UnTest\"", L"C:\\Vesko\\UnTest", nullptr},
        {"relative", L"Vesko\\UnTest", L"", L"OnGoToUnInstallPage - installation path refused, it does not start with a drive letter, a colon and a backslash: Vesko\\UnTest"},
        {"network", L"\\\\host\\share", L"", L"OnGoToUnInstallPage - installation path refused, it does not start with a drive letter, a colon and a backslash: \\\\host\\share"},
        {"parent step", L"C:\\Vesko\\..\\..", L"", L"OnGoToUnInstallPage - installation path refused, it holds a \".\" or \"..\" step: C:\\Vesko\\..\\.."},
        {"too long", longPath, L"", L"OnGoToUnInstallPage - installation path refused, it is longer than 259 characters"},
        {"longest that fits", longPath.substr(0, 259), longPath.substr(0, 259), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the value of the previous case; otherwise the "no value" case would depend on
        // its place in the list.
        RegDeleteTreeW(HKEY_CURRENT_USER, InitKey().c_str());
        if (!c.stored.empty()) {
            ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, InitKey().c_str(), L"BINPATH", c.stored.c_str()));
        }
        // A path from before must not survive a refusal. If the handler merely left the field
        // alone, this text would remain and the comparison would fail.
        TailParserST::GetInstance()->Data().installPath = L"C:\\before";
        // One dialog serves all cases, and it would ignore the message once an earlier case had
        // moved the stage on.
        dlg.uninstallStage = 0;
        testutil::LogTail log;
        // Just this one message is sent and no pump follows, so the case looks at the saved path
        // alone.
        window.Send(kMsgGoToUnInstall);
        EXPECT_EQ(c.kept, TailParserST::GetInstance()->Data().installPath.str());
        if (c.kept.empty()) {
            EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnGoToUnInstallPage", L"OnGoToUnInstallPage - Cannot save installation path!"));
        }
        if (c.refusal != nullptr) {
            EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnGoToUnInstallPage", c.refusal));
        }
    }
}

TEST_F(UninstallerDlgTest, ABackEndNameThatWouldNameAnotherFolderRemovesEverythingButTheFolders)
{
    struct Case {
        std::wstring name;
        bool foldersDeleted;
        bool keysRemoved;
    };
    const Case cases[] = {
        {L"UnTest" + suffix + L"\\sub", false, true},  // a separator
        {L"UnTest " + suffix, false, true},             // a blank
        {L"ab", true, false},                           // fine for a folder, too short for the keys
    };
    // The helpers build their paths from the backend member, so the loop changes it. The fixture's
    // own name is put back at the end for TearDown.
    const std::wstring own = backend;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        backend = c.name;
        LayDownInstallation(L"C:\\Vesko\\UnTest");
        TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME = backend;
        // A window and dialog of their own for each case: timers, stage and delivered messages
        // start from nothing.
        FakeWindow w;
        FakeBrowser pg;
        pg.Define(L"GetUserReason", L"");
        // A draw of 0 gives the smallest target, 20.
        ListRandom r{{0}};
        TestUninstaller d{r};
        d.uninstallCalls = UninstallerCalls{FakeDetect, FakeDelete};
        d.Attach(&w);
        w.SetTarget(&d);
        d.UseBrowsers(&pg, &preloader, &reportA, &reportB);
        // The fake's record is global and SetUp runs once for the whole test, so the count is
        // reset for each case.
        outside.deleteCalls = 0;
        testutil::LogTail log;
        d.ExecuteAction(L"goToUnInstall");
        w.Pump();
        // The name guards the folder deletion only. Shortcuts and the uninstall entry must go in
        // all three cases, since neither depends on it.
        EXPECT_EQ(c.foldersDeleted ? 1 : 0, outside.deleteCalls);
        for (int csidl : kShortcutFolders) EXPECT_FALSE(testutil::FileExists(Shortcut(csidl)));
        EXPECT_FALSE(KeyExists(EntryPath()));
        // The keys have a rule of their own: "ab" lets the folders be deleted but leaves the keys,
        // while the two names refused for folders still have theirs removed.
        EXPECT_EQ(!c.keysRemoved, KeyExists(InitKey()));
        EXPECT_EQ(!c.foldersDeleted, log.Text().find(L"OnDeleteInstalledFolders - no folder is deleted: the back-end name") !=
                                         std::wstring::npos);
        // Without deletion processes the first poll starts the finishing ticks.
        if (!c.foldersDeleted) {
            w.Advance(1000);
            EXPECT_TRUE(w.TimerArmed(WebUninstallerDlg::kTimerFinish));
        }
        // For a name with a backslash the top key is the part before it, so "sub" goes along with
        // its parent. Without one, find returns npos and substr keeps the whole name.
        const std::wstring top = L"SOFTWARE\\" + backend.substr(0, backend.find(L'\\'));
        RegDeleteTreeW(HKEY_CURRENT_USER, top.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, top.c_str());
    }
    backend = own;
}

TEST_F(UninstallerDlgTest, ADeletionWhoseStateCannotBeReadCountsAsDone)
{
    testutil::LogTail log;
    dlg.deleterProcesses[0].hProcess = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7FFC));  // no such handle
    // The timer is armed by hand, as no removal has run. If a failed status query counted as still
    // running, the poll would never end and the finish page would never come.
    window.SetTimer(WebUninstallerDlg::kTimerDeleterPoll, 1000);
    window.Advance(1000);
    EXPECT_EQ(nullptr, dlg.deleterProcesses[0].hProcess);
    EXPECT_TRUE(window.TimerArmed(WebUninstallerDlg::kTimerFinish));
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnTimer", L"Unable to determined Deleter status"));
}

TEST_F(UninstallerDlgTest, CloseRulesByViewAndStage)
{
    struct Case {
        const char* what;
        // The view and stage are set directly on the dialog, so each case starts there without
        // running the steps that lead to it.
        int view, stage;
        UINT message;
        WPARAM command;
        bool ended;
        int cleanups;
        // The mark is separate from the cleanup count: closing the finish page by WM_CLOSE sets
        // doSelfDeletion but keeps the dialog open and runs no hook.
        bool marked;
        int viewAfter;
    };
    // The low four bits of a system command belong to Windows, so SC_CLOSE | 2 must still be read
    // as the close box. On the finish page the box first moves to view 4, where closing runs the
    // cleanup; a plain WM_CLOSE stays in view 3 and only marks.
    const Case cases[] = {
        {"close box during the removal", 3, 3, WM_SYSCOMMAND, SC_CLOSE, false, 0, false, 3},
        {"close during the removal", 3, 3, WM_CLOSE, 0, false, 0, false, 3},
        {"close box on the reason page", 3, 0, WM_SYSCOMMAND, SC_CLOSE | 2, true, 0, false, 4},
        {"close on the reason page", 3, 0, WM_CLOSE, 0, true, 0, false, 4},
        {"close box on the finish page", 3, 4, WM_SYSCOMMAND, SC_CLOSE, true, 1, true, 4},
        {"close on the finish page keeps it open", 3, 4, WM_CLOSE, 0, false, 0, true, 3},
        {"hidden window, finished", 0, 4, WM_CLOSE, 0, true, 1, true, 0},
        {"closing view, not finished", 4, 1, WM_CLOSE, 0, true, 0, false, 4},
        {"loading view, removal running", 1, 3, WM_CLOSE, 0, true, 0, false, 1},
        {"other commands", 3, 0, WM_SYSCOMMAND, SC_MINIMIZE, false, 0, false, 3},
        {"close box while loading", 2, 4, WM_SYSCOMMAND, SC_CLOSE, false, 0, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow w;
        ListRandom r{{0}};
        TestUninstaller d{r};
        d.Attach(&w);
        w.SetTarget(&d);
        d.view = c.view;
        d.uninstallStage = c.stage;
        // Posted and pumped rather than called, so a close that the handler itself posts is
        // delivered within the same case.
        w.Post(c.message, c.command, 0);
        w.Pump();
        EXPECT_EQ(c.ended, d.ModalLoopEnded());
        EXPECT_EQ(c.cleanups, d.cleanups);
        EXPECT_EQ(c.marked, d.doSelfDeletion);
        if (c.cleanups > 0) {
            // The hook must find the mark already set, or the real one would return without doing
            // anything.
            EXPECT_TRUE(d.cleanupMarked);
        }
        EXPECT_EQ(c.viewAfter, d.view);
    }
}

TEST_F(UninstallerDlgTest, QuitFromThePageClosesAndOnlyAFinishedRemovalStartsTheCleanup)
{
    for (int stage : {0, 4}) {
        FakeWindow w;
        ListRandom r{{0}};
        TestUninstaller d{r};
        d.Attach(&w);
        w.SetTarget(&d);
        // In view 3 at stage 4 a plain WM_CLOSE would only mark and keep the dialog open. That
        // Quit ends the loop with one cleanup shows that it leaves this view before closing.
        d.view = 3;
        d.uninstallStage = stage;
        testutil::LogTail log;
        d.ExecuteAction(L"Quitter");  // a name that merely holds "Quit" is Quit
        w.Pump();
        EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::OnQuitByUser", L"OnQuitByUser: User closed uninstallation window"));
        // Quit does not end the dialog itself but goes through WM_CLOSE, so the close rules and
        // the cleanup hook apply to it as well.
        EXPECT_EQ((std::vector<UINT>{kMsgQuit, WM_CLOSE, WM_NULL}), w.DeliveredMessages());
        EXPECT_TRUE(d.ModalLoopEnded());
        EXPECT_EQ(stage == 4 ? 1 : 0, d.cleanups) << stage;
    }
}

TEST_F(UninstallerDlgTest, ScriptActionsPostTheUninstallersMessages)
{
    struct Case {
        const wchar_t* action;
        std::vector<UINT> posted;
    };
    const std::vector<Case> cases = {
        {L"ShowMe", {kMsgShowMe}},     {L"goToUnInstall", {kMsgGoToUnInstall}}, {L"NavSupport", {kMsgNavSupport}},
        {L"Quit", {kMsgQuit}},         {L"AbortInstallation", {}},             {L"AbortedCancel", {}},
        {L"goToInstall", {}},          {L"FinishInstallation", {}},            {L"KillProcesses", {}},
    };
    for (const Case& c : cases) {
        FakeWindow w;
        ListRandom r{{0}};
        TestUninstaller d{r};
        // No target is set on this window, so the messages are recorded without reaching the
        // dialog, and the list shows just what the action posted.
        d.Attach(&w);
        d.ExecuteAction(c.action);
        w.Pump();
        EXPECT_EQ(c.posted, w.DeliveredMessages()) << testing::PrintToString(std::wstring(c.action));
        // Counted by the action itself, as the posted message is not handled here.
        EXPECT_EQ(c.posted == std::vector<UINT>{kMsgShowMe} ? 1 : 0, d.showMeReceived);
    }
}

TEST_F(UninstallerDlgTest, HooksGiveTheUninstallersSizeReportsAndPageNames)
{
    EXPECT_EQ(700, dlg.pageWidth);
    EXPECT_EQ(570, dlg.pageHeight);
    EXPECT_DOUBLE_EQ(700.0 / 570.0, dlg.aspectRatio);
    // Set by the InitReporting call in SetUp, as are the silent flags and the single navigation
    // checked below.
    EXPECT_EQ(1, CReportinServiceST::GetInstance()->mode);
    EXPECT_TRUE(reportA.silent);
    EXPECT_TRUE(reportB.silent);
    // Event 0 only, and it goes to the log collector alone.
    EXPECT_TRUE(reportA.navigations.empty());
    ASSERT_EQ(1u, reportB.navigations.size());
    EXPECT_EQ(L"http://127.0.0.1:9/collect", reportB.navigations[0].url);

    EXPECT_EQ(L"UnInstallProgressText", dlg.GetProgressTextFunction());
    EXPECT_EQ(L"UnInstallProgressPercent", dlg.GetProgressPercentFunction());
    page.Define(L"NavigateUnInstallErrorPage", L"shown");
    std::wstring result;
    // The page's return value has to come back through the result argument, and both arguments
    // have to reach the page in order.
    EXPECT_TRUE(dlg.NavigateErrorPage({L"0x0008be4b", L"text"}, result));
    EXPECT_EQ(L"shown", result);
    EXPECT_EQ((FakeBrowser::Call{L"NavigateUnInstallErrorPage", {L"0x0008be4b", L"text"}}), page.calls.back());
    TailParserST::GetInstance()->Data().INSTALLER_HOST_URL = L"http://127.0.0.1:9/";
    const std::wstring start = dlg.GetStartPageUrl();
    // The tail data is shared by all tests in the program, so the host is cleared again at once.
    TailParserST::GetInstance()->Data().INSTALLER_HOST_URL = L"";
    // The brand's folder with its blanks escaped.
    EXPECT_EQ(0u, start.find(L"http://127.0.0.1:9/UnTest%20Cards%20" + suffix + L"/index.html#/uninstallReason?config={")) << start;

    // The target runs from 20 to 49 with the draw.
    for (const auto& [draw, target] : {std::pair{0, 20}, {29, 49}, {30, 20}, {47, 37}}) {
        // The target is 20 plus the draw modulo 30: 29 gives 49, 30 starts over at 20, and 47
        // leaves 17 and gives 37.
        ListRandom r{{draw}};
        TestUninstaller d{r};
        EXPECT_EQ(target, d.progressTarget) << draw;
    }
}

TEST_F(UninstallerDlgTest, TimersOfTheInstallerAreNotReadIntoTheUninstallersOwn)
{
    // Timers 5 and 7 are the installer's finalisation and media poll: here they only count.
    window.SetTimer(WebUninstallerDlg::kTimerUninstallTick, 1000);
    window.Advance(1000);
    // The timer only posts the tick message, and the counting is done by that message's handler.
    EXPECT_EQ((std::vector<UINT>{WM_TIMER, kMsgUninstallProgressTick}), window.DeliveredMessages());
    // Stopped before the seven seconds below, in which it would go on ticking.
    window.KillTimer(WebUninstallerDlg::kTimerUninstallTick);
    // The others still reach the installer's handling: the "ShowMe" wait shows the page.
    window.ClearRecords();
    // View 2 is the one that waits for the page. Its timer shows the page by moving to view 3 and
    // must then be stopped, as it would fire again every seven seconds.
    dlg.view = 2;
    window.SetTimer(kTimerShowMe, 7000);
    window.Advance(7000);
    EXPECT_EQ(3, dlg.view);
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
}

// The real hook, up to where it would start a program.
TEST_F(UninstallerDlgTest, CleanupHookWithoutTheMarkOrWithARefusedNameStartsNothing)
{
    testutil::LogTail log;
    // The qualified name bypasses the override in TestUninstaller, which would merely count the
    // call, and runs the real hook.
    dlg.WebUninstallerDlg::doCleanupBeforeExit();
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::doCleanupBeforeExit",
                       L"doCleanupBeforeExit - cancel execution of this method as doSelfDeletion was not marked!"));
    EXPECT_FALSE(Logged(log, L"WebUninstallerDlg::doCleanupBeforeExit", L"doCleanupBeforeExit - Starting cleanup flow!"));

    dlg.doSelfDeletion = true;
    // The mark is set now, so the refusal has to come from the name. A blank would split the
    // back-end name into two arguments of the cleanup command line.
    TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME = L"a b";
    dlg.WebUninstallerDlg::doCleanupBeforeExit();
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::doCleanupBeforeExit", L"doCleanupBeforeExit - Starting cleanup flow!"));
    EXPECT_TRUE(Logged(log, L"WebUninstallerDlg::doCleanupBeforeExit",
                       L"doCleanupBeforeExit - no cleanup run: the back-end name \"a b\" is refused, it holds a blank"));
    EXPECT_EQ(std::wstring::npos, log.Text().find(L"About to execute"));

    // A temporary folder too long for its buffer is refused with the step's line, not cut.
    TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME = backend;
    // 32768 characters hold the longest value Windows allows for a variable, so the saved one
    // cannot be cut.
    wchar_t saved[32768] = {};
    const DWORD had = GetEnvironmentVariableW(L"TMP", saved, 32768);
    // The temporary folder is looked up in TMP first. With 273 characters the path exceeds the
    // usual 260, so the hook must stop before it copies anything.
    SetEnvironmentVariableW(L"TMP", (L"C:\\" + std::wstring(270, L't')).c_str());
    dlg.WebUninstallerDlg::doCleanupBeforeExit();
    // Restored before the checks so that later tests get their usual folder. A null value removes
    // the variable again if it was not set before.
    SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
    EXPECT_NE(std::wstring::npos, log.Text().find(L"doCleanupBeforeExit - Error while getting temp folder"));
    EXPECT_EQ(std::wstring::npos, log.Text().find(L"About to execute"));
}

}  // namespace
