// The updater dialog in virtual time: the window and the browsers are fakes, the engines and the
// extractor stand-ins; the registry (a sandbox of the test) and the files are real.
#include "updater/web_updater_dlg.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "download/package_server.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "reporting/reporting_service.h"
#include "support/log_reader.h"
#include "sysutil/command_lines.h"
#include "sysutil/signed_program.h"
#include "support/registry_sandbox.h"
#include "support/win_test_util.h"
#include "ui/fake_browser.h"
#include "ui/fake_window.h"
#include "ui/fresh_process.h"
#include "updater/update_rules.h"

namespace fakes {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of FakeBrowser. Wide characters are cut to one byte each, which keeps ASCII text readable in a
// failure message.
void PrintTo(const FakeBrowser::Call& call, std::ostream* out)
{
    *out << std::string(call.name.begin(), call.name.end()) << "(";
    for (const std::wstring& a : call.arguments) *out << " \"" << std::string(a.begin(), a.end()) << "\"";
    *out << " )";
}
}  // namespace fakes

namespace {

using fakes::FakeBrowser;
using fakes::FakeWindow;
using namespace installer;
using namespace updater;

// What the stand-ins for the engines and the system were asked, and what they answer.
struct Outside {
    // The fakes for engines, browsers and report channels write into the operation list of one
    // FakeWindow, so a test can compare their order with each other. It must be set before a fake
    // runs, because the fakes use it without a null check.
    FakeWindow* journal = nullptr;
    struct Unzip {
        std::wstring destination, archive;
        int number;
    };
    std::vector<Unzip> unzips;
    bool unzipStarts = true;
    std::wstring downloadAddress, downloadPath;
    // Starts at -1 so that the download number 0, which the blocked mode passes, proves that the
    // call was made.
    int downloadNumber = -1;
    int downloads = 0;
    bool downloadStarts = true;
    bool clientRunning = false;
    bool pageHostReachable = true;
    int detectedEnded = 0;
    std::wstring extractor, commandLine;
    DWORD creationFlags = 0;
    bool extractorStarts = true;
    // One entry is consumed per poll, as the state and the exit code. Tests fill it once the
    // extractor has been started and before time is advanced.
    std::deque<std::pair<Utils::ProcessState, DWORD>> polls;  // then: running
    int pollCount = 0;
};
// The fakes below are free functions with no object of their own, so what they record and answer
// lives in this one global. Both fixtures assign a new Outside in SetUp; without that, the answers
// of one test would leak into the next.
Outside outside;

// Unpacks nothing and posts nothing: the test itself posts the start, step and complete messages
// that an unzip would cause. The request is recorded before the answer, so a start that is refused
// can still be seen in the list.
bool FakeUnzip(const std::wstring& destination, const std::wstring& archive, HWND, int number)
{
    outside.unzips.push_back({destination, archive, number});
    outside.journal->Note("unzip " + std::to_string(number));
    return outside.unzipStarts;
}
bool FakeEmulation() { return true; }
void FakeResume(int) {}
bool FakeDownload(unsigned char* stop, const std::wstring& address, const std::wstring& path, HWND, int number)
{
    outside.downloadAddress = address;
    outside.downloadPath = path;
    outside.downloadNumber = number;
    ++outside.downloads;
    // The flag has to be there and hold 0 when the download begins; a null pointer is noted as
    // "set", just like a raised flag.
    outside.journal->Note(std::string("download, stop flag ") + (stop && *stop == 0 ? "clear" : "set"));
    // Error 8 is left behind for the dialog to read when downloadStarts is false; the failure
    // table expects it as "Error code from system = 8". It is set after the journal entry so that
    // nothing in between can overwrite it.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return outside.downloadStarts;
}
bool FakeDetect()
{
    outside.journal->Note("detect");
    return outside.clientRunning;
}
void FakeTerminateDetected() { ++outside.detectedEnded; }
bool FakeConnection(const std::wstring&) { return outside.pageHostReachable; }
// Rebuilds the command line with QuotedCommandLine, so tests compare the quoted text and not the
// separate parts. Only the process id is filled in on success; the handles stay as the caller left
// them, which is enough because FakePoll ignores its handle.
Utils::SignedStart FakeStart(const std::wstring& program, const std::wstring& arguments, DWORD flags,
                             PROCESS_INFORMATION* process)
{
    outside.extractor = program;
    outside.commandLine = sysutil::QuotedCommandLine(program, arguments);
    outside.creationFlags = flags;
    if (!outside.extractorStarts) return Utils::SignedStart::NotTrusted;
    process->dwProcessId = 4242;
    return Utils::SignedStart::Started;
}
// An empty queue means the extractor is still running, and the exit code is then left untouched.
// The count goes up first, so a test can also prove that polling has stopped.
Utils::ProcessState FakePoll(HANDLE, DWORD* exitCode)
{
    ++outside.pollCount;
    if (outside.polls.empty()) return Utils::ProcessState::Running;
    const auto next = outside.polls.front();
    outside.polls.pop_front();
    *exitCode = next.second;
    return next.first;
}

// A report channel that keeps what was posted; the journal shows it as "report <event>".
class RecordingChannel : public IReportChannel {
public:
    FakeWindow* journal = nullptr;
    std::vector<std::string> bodies;
    void SetSilent(bool) override {}
    void Navigate(const std::wstring&, const std::string& postData, const std::wstring& headers) override
    {
        // Only navigations with the form header are reports; others pass without a trace, so they
        // disturb neither the list of events nor the journal.
        if (headers != CReportinServiceST::kFormHeader) return;
        bodies.push_back(postData);
        journal->Note("report " + std::to_string(EventOf(postData)));
    }
    static int EventOf(const std::string& body)
    {
        // The offset 12 is the length of "EventTypeID=". For a body containing "EventTypeID=10&"
        // atoi starts at the 1 and stops at the ampersand, giving 10. A body without the field
        // gives -1, which matches no event a test expects.
        const size_t at = body.find("EventTypeID=");
        return at == std::string::npos ? -1 : atoi(body.c_str() + at + 12);
    }
    std::vector<int> Events() const
    {
        std::vector<int> list;
        for (const std::string& b : bodies) list.push_back(EventOf(b));
        return list;
    }
};

// Gives the reporting service a fixed clock and its own tail, so a report does not depend on the
// machine or the moment of the run.
class QuietHost : public IReportingHost {
public:
    QuietHost() { tail.REPORTING_URL = L"http://127.0.0.1:9/report"; }
    std::uint32_t TickCount() override { return 1000; }
    std::int64_t UtcNow() override { return 1797602286; }
    std::string ToAnsi(const std::wstring& text) override { return std::string(text.begin(), text.end()); }
    const TailData& Tail() override { return tail; }
    std::int32_t CurrentLanguageId() override { return 0; }
    // This version comes back later: the test of the whole update expects it as DisplayVersion in
    // the program list.
    void GatherMachineData(MachineData& m, std::int32_t) override { m.InstallerVersion = L"9.8.7.6"; }
    ClientVersionFields ReadClientVersion() override { return ClientVersionFields{}; }
    TailData tail;
};

// Counts the call in place of the base class's handling, so a test can assert that the
// second-instance path was not taken and go on running.
class TestUpdater : public WebUpdaterDlg {
public:
    int secondInstanceExits = 0;
    void ExitAsSecondInstance() override { ++secondInstanceExits; }
};

// This is the real folder of the user: the sandbox covers the registry, not the files. Tests
// therefore work in subfolders named after a unique back end and delete them afterwards. If the
// lookup fails, the result is an empty string.
std::wstring AppData()
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring ProgramFiles()
{
    wchar_t path[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES, FALSE);
    return path;
}

// Keeps the low byte of each character, which is exact for the ASCII texts and paths compared here
// and lossy for anything else.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class UpdaterDlgTest : public testing::Test {
public:
    void SetUp() override
    {
        // Comes before anything else because WriteInit and the dialog write below
        // HKEY_CURRENT_USER; from here on those writes land in the sandbox.
        ASSERT_TRUE(sandbox_.RedirectUser());
        outside = Outside{};
        outside.journal = &window;
        // The process id and the tick count keep the folders of this run apart from those of
        // another run, since they are created in the real application data and program files
        // folders.
        backend_ = base::Format(L"QuenloUpd%u_%u", GetCurrentProcessId(), GetTickCount());
        // The tail is one object for the whole process. The values are written again for every
        // test because tests change them, for example by emptying Curr_Ver.
        TailData& tail = TailParserST::GetInstance()->Data();
        tail.BRAND_BACKEND_NAME = backend_;
        tail.BRAND_NAME = L"Updated Brand";
        tail.SDL_NAME = L"client_app";
        tail.Curr_Ver = L"ver=p-1-en-4-7.24-0;bin=26;";

        // The fakes go in before the page is shown, so no step of the update reaches a real
        // engine. Finalisation is not replaced here: its registry values and files are real.
        dlg.calls.installAsync = FakeUnzip;
        dlg.calls.setBrowserEmulation = FakeEmulation;
        dlg.calls.resumeDownload = FakeResume;
        dlg.calls.downloadAsync = FakeDownload;
        dlg.calls.detectRunningClient = FakeDetect;
        dlg.calls.terminateDetectedClients = FakeTerminateDetected;
        dlg.calls.checkConnection = FakeConnection;
        dlg.calls.startSignedProgram = FakeStart;
        dlg.calls.pollProcess = FakePoll;
        // Ends in a backslash because file names such as bundle.zip are appended to it directly.
        dlg.programFolder = program_.path() + L"\\";
        // The link goes both ways: SetTarget lets the window deliver its messages and timers to
        // the dialog, and Attach gives the dialog the window it works on.
        window.SetTarget(&dlg);
        dlg.Attach(&window);
        FakeBrowser* all[] = {&page, &preloader, &reportA, &reportB};
        const char* names[] = {"page", "preloader", "reportA", "reportB"};
        for (int i = 0; i < 4; ++i) {
            all[i]->journal = &window;
            all[i]->name = names[i];
        }
        dlg.UseBrowsers(&page, &preloader, &reportA, &reportB);
        // The dialog can call only functions the page has. Without the definition of
        // NavigateUpdateErrorPage, NavigateErrorPage returns false, as the test of the hooks
        // shows.
        page.Define(L"UpdateProgressPercent", L"");
        page.Define(L"UpdateProgressText", L"");
        page.Define(L"NavigateUpdateErrorPage", L"");

        channelA.journal = &window;
        channelB.journal = &window;
        // The service is a singleton and outlives the fixture, so it gets this test's host and
        // channels before it is initialised, and TearDown takes them away again.
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        service->SetHost(&host);
        service->AttachControls(&channelA, &channelB, 2);
        service->Initialize();

        install_ = installDir_.path() + L"\\";
        // The two folders the update reads from the registry: BINPATH decides where the program
        // files go, MEDIAPATH where the media goes. Tests overwrite or delete BINPATH to reach the
        // other paths.
        WriteInit(L"BINPATH", install_);
        WriteInit(L"MEDIAPATH", AppData() + L"\\" + backend_ + L"\\");
    }
    void TearDown() override
    {
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        // The channels and the host are members of the fixture. Left in the singleton, the
        // pointers would dangle once the fixture is destroyed.
        service->AttachControls(nullptr, nullptr, 0);
        service->SetHost(nullptr);
        // The three places where a run may have left files: the media folder, the folder of a
        // moved installation and the one in the program files folder.
        testutil::RemoveTree(AppData() + L"\\" + backend_);
        testutil::RemoveTree(AppData() + L"\\Vesko\\" + backend_);
        testutil::RemoveTree(ProgramFiles() + L"\\" + backend_);
    }

    // An ASSERT leaves only the function it stands in, so a failed write marks the test as failed
    // but the caller still goes on.
    void WriteInit(const wchar_t* name, const std::wstring& value)
    {
        ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, base::Format(kInitKeyFormat, backend_).c_str(), name,
                                          value.c_str()));
    }
    // The marker tells a missing value from an empty one. This matters for Upd_Ver, which must
    // exist and be empty after an update.
    std::wstring ReadString(const std::wstring& key, const wchar_t* name)
    {
        std::wstring value;
        return testutil::ReadSandboxString(HKEY_CURRENT_USER, key, name, value) ? value : L"<absent>";
    }
    std::wstring SdlKey() const { return base::Format(kSdlKeyFormat, backend_); }
    std::wstring InitKey() const { return base::Format(kInitKeyFormat, backend_); }
    std::wstring ProgramListKey() const { return std::wstring(kUninstallKey) + L"\\Updated Brand\\"; }

    // The page asks to be shown: the update starts with the step of the mode.
    void ShowPage()
    {
        // The action only posts kMsgShowMe; nothing starts until Pump delivers it. The same holds
        // for Post below, so on return the dialog has handled the message and whatever it posted
        // in turn.
        dlg.ExecuteAction(L"ShowMe");
        window.Pump();
    }
    void Post(UINT message, LPARAM lParam = 0)
    {
        window.Post(message, 0, lParam);
        window.Pump();
    }
    // From the page shown to the extractor running, every engine answering well.
    void RunToExtractor()
    {
        // The two unzips use the same messages, and the dialog tells them apart by its stage. The
        // stage is asserted before each round, because a completion sent at the wrong stage would
        // be taken for the other archive. On return the extractor has been asked to start and no
        // poll has been made yet.
        ShowPage();
        ASSERT_EQ(kStagePackageUnzipStarted, dlg.updateStage);
        Post(kMsgUnzipStart, 12);
        Post(kMsgUnzipStep, 6);
        Post(kMsgUnzipComplete, 1);
        ASSERT_EQ(kStageBinUnzipStarted, dlg.updateStage);
        Post(kMsgUnzipStart, 4);
        Post(kMsgUnzipComplete, 1);
    }
    // Returns the first argument of each call to the given page function, in call order, so a test
    // can read off the sequence of percentages or texts.
    std::vector<std::wstring> Pushed(const wchar_t* function) const
    {
        std::vector<std::wstring> list;
        for (const FakeBrowser::Call& c : page.calls) {
            if (c.name == function) list.push_back(c.arguments.at(0));
        }
        return list;
    }
    // The end of a failed step: stage, errorText (up to a "*"), event 10 with it and the error page
    // with the code, in the order of the step.
    void Check(int stage, const std::wstring& wantError, const wchar_t* code, const std::wstring& userText,
               bool reportAfterPage);
    std::vector<std::string> Journal(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> list;
        // Keeps the order of the operations, which is the point of the journal. An operation that
        // matches two prefixes is listed twice, so the prefixes passed in must not overlap.
        for (const std::string& op : window.Operations()) {
            for (const std::string& p : prefixes) {
                if (op.rfind(p, 0) == 0) list.push_back(op);
            }
        }
        return list;
    }

    testutil::RegistrySandbox sandbox_;
    testutil::TempDir program_, installDir_;
    std::wstring backend_, install_;
    FakeWindow window;
    FakeBrowser page, preloader, reportA, reportB;
    RecordingChannel channelA, channelB;
    QuietHost host;
    // Declared last and therefore destroyed first, while the window and the browsers it was given
    // still exist.
    TestUpdater dlg;
};

// A second set of the fixture's fakes, for a table of runs inside one test.
struct Rig : UpdaterDlgTest {
    // TestBody is pure virtual in GoogleTest. The empty override makes the fixture an ordinary
    // object that a test can create, set up and tear down itself.
    void TestBody() override {}
};

TEST_F(UpdaterDlgTest, UpdateFromShowMeToTheClosedWindow)
{
    testutil::LogTail log;
    // The target is normally drawn between 75 and 104. With 80 the percentages below can be worked
    // out: one tick is 1.25 percent.
    dlg.mediaTarget = 80;
    // Makes detection find a client, so that the termination call is exercised as well; the ShowMe
    // repeated below must not cause a second one.
    outside.clientRunning = true;
    ShowPage();
    // The clients are ended before anything is unpacked; the package beside the program is
    // unpacked into its bundle folder there.
    EXPECT_EQ((std::vector<std::string>{"detect", "unzip 1"}), Journal({"detect", "unzip"}));
    EXPECT_EQ(1, outside.detectedEnded);
    EXPECT_TRUE(testutil::FileExists(dlg.programFolder + L"bundle"));
    // An ASSERT, since the next lines index the list and an empty one would be read out of bounds.
    ASSERT_EQ(1u, outside.unzips.size());
    EXPECT_EQ(dlg.programFolder + L"bundle\\", outside.unzips[0].destination);
    EXPECT_EQ(dlg.programFolder + L"bundle.zip", outside.unzips[0].archive);

    // A second "ShowMe" does not start the update again.
    ShowPage();
    EXPECT_EQ(1u, outside.unzips.size());
    EXPECT_EQ(1, outside.detectedEnded);

    // The start message carries the number of files and the step message the number done. They are
    // kept in progressDone and do not move the bar in this mode, which follows the ticks.
    Post(kMsgUnzipStart, 12);
    EXPECT_EQ(kStagePackageUnzipping, dlg.updateStage);
    EXPECT_TRUE(window.TimerArmed(kTimerMediaPoll));
    EXPECT_EQ(1000u, window.TimerInterval(kTimerMediaPoll));
    // The estimate moves the bar through both unzips: ticks against mediaTarget.
    window.Advance(8000);
    // The timer fires once a second, so 8000 ms make 8 ticks.
    EXPECT_EQ(8, dlg.mediaTicks);
    // The percentage is cut, not rounded: ticks 1 to 8 of 80 give 1.25, 2.5, 3.75, 5, 6.25, 7.5,
    // 8.75 and 10, shown as 1, 2, 3, 5, 6, 7, 8 and 10. The values 4 and 9 cannot occur, so seeing
    // one would mean another formula.
    for (const std::wstring& p : Pushed(L"UpdateProgressPercent")) {
        EXPECT_TRUE(p == L"0" || p == L"1" || p == L"2" || p == L"3" || p == L"5" || p == L"6" || p == L"7" ||
                    p == L"8" || p == L"10")
            << Narrow(p);
    }
    Post(kMsgUnzipStep, 6);
    EXPECT_EQ(6, dlg.progressDone);
    // Completion of the first archive starts the second one at once. Its target is the bin folder
    // below BINPATH, and its source lies in the folder just unpacked.
    Post(kMsgUnzipComplete, 1);
    ASSERT_EQ(2u, outside.unzips.size());
    EXPECT_EQ(install_ + L"bin\\", outside.unzips[1].destination);
    // The expected text has two backslashes before bin.zip and before 7za.exe but one before
    // media.zip. Windows reads both forms as the same path, but these comparisons are textual and
    // follow the strings exactly as the dialog builds them.
    EXPECT_EQ(dlg.programFolder + L"bundle\\\\bin.zip", outside.unzips[1].archive);
    EXPECT_FALSE(dlg.relocated);
    Post(kMsgUnzipStart, 4);
    EXPECT_EQ(kStageBinUnzipping, dlg.updateStage);
    // No further message is needed to start the extractor: the end of the second unzip does it,
    // and from then on the media timer polls the process.
    Post(kMsgUnzipComplete, 1);

    // The extractor of the package, at its command line, and the bar from 0 again.
    EXPECT_EQ(kStageMediaRunning, dlg.updateStage);
    const std::wstring media = AppData() + L"\\" + backend_ + L"\\";
    EXPECT_EQ(media, dlg.mediaFolder);
    EXPECT_EQ(dlg.programFolder + L"bundle\\\\7za.exe", outside.extractor);
    EXPECT_EQ(L"\"" + outside.extractor + L"\" x -y \"" + dlg.programFolder + L"bundle\\media.zip\" -o\"" + media + L"\"",
              outside.commandLine);
    EXPECT_EQ(static_cast<DWORD>(0x08000080), outside.creationFlags);
    EXPECT_EQ(L"P2INSTALL", Pushed(L"UpdateProgressText").back());
    EXPECT_EQ(L"0", Pushed(L"UpdateProgressPercent").back());

    // Two polls running, then done; the finalisation follows at once.
    ASSERT_TRUE(testutil::WriteText(dlg.programFolder + L"bundle\\media.zip", "left by the package"));
    // Forgets the earlier pushes, so that the percentages read further down belong to the polls
    // and the final run alone.
    page.calls.clear();
    // One entry is used per second, so the third poll, at 3000 ms, sees the end. Exit code 0
    // counts as full success.
    outside.polls = {{Utils::ProcessState::Running, 0}, {Utils::ProcessState::Running, 0}, {Utils::ProcessState::Ended, 0}};
    window.Advance(3000);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage);
    EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
    EXPECT_TRUE(window.TimerArmed(kTimerFinalize));
    EXPECT_EQ(333u, window.TimerInterval(kTimerFinalize));
    // The 8 ticks of the unzips and the 3 polls add up: the estimate keeps running through the
    // extraction and does not start over with the new text.
    EXPECT_EQ(11, dlg.mediaTicks);
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::OnTimer", L"Extraction to MEDIA folder has finished!"));

    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", ReadString(SdlKey(), L"Curr_Ver"));
    EXPECT_EQ(L"", ReadString(SdlKey(), L"Upd_Ver"));
    EXPECT_EQ(L"Updated Brand", ReadString(ProgramListKey(), L"DisplayName"));
    EXPECT_EQ(L"9.8.7.6", ReadString(ProgramListKey(), L"DisplayVersion"));
    EXPECT_EQ(L"\"" + media + L"\\Quenlo.exe\" MODE_UNINSTALL", ReadString(ProgramListKey(), L"UninstallString"));
    EXPECT_EQ(install_, ReadString(InitKey(), L"BINPATH"));
    EXPECT_EQ(12, channelA.Events().back());
    // The folder had a file in it, so this shows that its contents are deleted with it.
    EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle"));

    // The quick run to 100: a quarter of what is left plus one, every 333 ms.
    window.Advance(333 * 14);
    const std::vector<std::wstring> run = Pushed(L"UpdateProgressPercent");
    ASSERT_GE(run.size(), 3u);
    // 11 of 80 → 29 (36 %), 42 (52 %), ...; the last tick of the estimate may come between.
    EXPECT_NE(run.end(), std::find(run.begin(), run.end(), L"36"));
    EXPECT_NE(run.end(), std::find(run.begin(), run.end(), L"52"));
    EXPECT_EQ(L"100", run.back());
    EXPECT_FALSE(window.TimerArmed(kTimerFinalize));
    // The expected text stops before the time stamp, which differs from run to run, so the entry
    // is matched by its beginning.
    EXPECT_TRUE(testutil::LogCount(log, L"CQuenloDlg::runSDL",
                                 L"About to launch Vesko SDL: \"" + install_ + L"bin\\client_app.exe\" -installer Update "
                                 L"-installerTimeStamp ", true) > 0);
    // The window disappears when the client is launched, but the dialog lives on for another 4000
    // ms. Only then does it go to view 4 and end its loop.
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(window.TimerArmed(kTimerClose));
    EXPECT_EQ(4000u, window.TimerInterval(kTimerClose));
    EXPECT_FALSE(dlg.ModalLoopEnded());
    window.Advance(4000);
    EXPECT_EQ(4, dlg.view);
    EXPECT_TRUE(dlg.ModalLoopEnded());
    // Compared as a whole list: a good update reports event 12 once and nothing else.
    EXPECT_EQ(std::vector<int>{12}, channelA.Events());
}

TEST_F(UpdaterDlgTest, BlockedModeDownloadsThePackageFirstAndWritesAnEmptyVersionRecord)
{
    dlg.blockedMode = true;
    // The version record is still written when the tail has no version. The read at the end must
    // give an empty value, not the absent marker.
    TailParserST::GetInstance()->Data().Curr_Ver = L"";
    ShowPage();
    EXPECT_EQ(kStageDownloadStarted, dlg.updateStage);
    EXPECT_EQ(dlg.programFolder + L"bundle.zip", outside.downloadPath);
    EXPECT_EQ(0, outside.downloadNumber);
    // The unzip prefix is in the filter to prove that nothing is unpacked before the download has
    // finished.
    EXPECT_EQ((std::vector<std::string>{"download, stop flag clear"}), Journal({"download", "unzip"}));
    // The start message carries the total size and each progress message the bytes so far: 1000 of
    // 4000 is 25 percent. 3999 of 4000 is 99.975 and is cut to 99, so 100 is not shown before the
    // download is complete.
    Post(kMsgDownloadStarted, 4000);
    EXPECT_EQ(kStageDownloading, dlg.updateStage);
    Post(kMsgDownloadProgress, 1000);
    Post(kMsgDownloadProgress, 3999);
    EXPECT_EQ((std::vector<std::wstring>{L"0", L"25", L"99"}), Pushed(L"UpdateProgressPercent"));
    EXPECT_TRUE(Pushed(L"UpdateProgressText").empty());
    Post(kMsgDownloadComplete, 1);
    // From here on both modes are the same.
    EXPECT_EQ(kStagePackageUnzipStarted, dlg.updateStage);
    ASSERT_EQ(1u, outside.unzips.size());
    EXPECT_EQ(dlg.programFolder + L"bundle.zip", outside.unzips[0].archive);
    Post(kMsgUnzipStart, 3);
    Post(kMsgUnzipComplete, 1);
    Post(kMsgUnzipStart, 3);
    Post(kMsgUnzipComplete, 1);
    // Exit code 1 is a warning, not a failure: the update still reaches the extracted stage and
    // differs only in its log entry.
    outside.polls = {{Utils::ProcessState::Ended, 1}};
    testutil::LogTail log;
    window.Advance(1000);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage);
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::OnTimer",
                                 L"Extraction to MEDIA folder has finished with Warning, some files were locked"));
    EXPECT_EQ(L"", ReadString(SdlKey(), L"Curr_Ver"));
}

TEST_F(UpdaterDlgTest, WithoutShowMeTimerOneStartsTheUpdateOnce)
{
    testutil::LogTail log;
    dlg.Initialize();
    // View 2 comes before the interface is shown. When the page finishes loading in this view, the
    // dialog starts waiting for the page's ShowMe.
    dlg.view = 2;
    page.CompleteNavigation();
    EXPECT_TRUE(window.TimerArmed(kTimerShowMe));
    // One millisecond short of the limit nothing may have started; the next one expires the timer,
    // which then shows the interface and starts the update in place of the page.
    window.Advance(6999);
    EXPECT_TRUE(outside.unzips.empty());
    window.Advance(1);
    EXPECT_EQ(3, dlg.view);
    EXPECT_EQ(1u, outside.unzips.size());
    EXPECT_FALSE(window.TimerArmed(kTimerShowMe));
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::OnTimer", L"Did not get \"ShowMe\" Timer expired!!!"));
    // A late "ShowMe" shows the page again but starts nothing.
    ShowPage();
    EXPECT_EQ(1u, outside.unzips.size());

    // With the interface already shown the timer only ticks on.
    FakeWindow w;
    TestUpdater other;
    other.Attach(&w);
    w.SetTarget(&other);
    other.view = 3;
    // Two full periods pass at view 3. The timer stays armed and posts nothing, so it cannot start
    // an update behind an interface that is already visible.
    w.SetTimer(kTimerShowMe, 7000);
    w.Advance(14000);
    EXPECT_TRUE(w.TimerArmed(kTimerShowMe));
    EXPECT_EQ(0u, w.PendingPosts());
}

// Each failed step: its stage, errorText, event 10 with it, and the error page with the code.
TEST(UpdaterDlgFailures, EveryFailedStepReportsAndShowsItsErrorPage)
{
    const std::wstring extract = L"Unable to extract resources";
    struct Case {
        const char* what;
        // Lambdas without captures convert to a plain function pointer. They work from outside the
        // class, so the fixture's members have to be public.
        void (*drive)(UpdaterDlgTest&);
        int stage;
        std::wstring errorText;  // "*" ends a prefix
        const wchar_t* code;
        std::wstring userText;  // empty: errorText
        // For a bad exit code the error page comes first and event 10 second; in the other rows
        // the report comes first.
        bool reportAfterPage;
    };
    const Case cases[] = {
        {"download thread not started",
         [](UpdaterDlgTest& t) {
             t.dlg.blockedMode = true;
             outside.downloadStarts = false;
             t.ShowPage();
         },
         kStageDownloadFailed, L"Unable to initiate DownloadAsync Thread. Error code from system = 8", L"0x0008be5d", L"",
         false},
        {"download ended with -3",
         [](UpdaterDlgTest& t) {
             t.dlg.blockedMode = true;
             t.ShowPage();
             t.Post(kMsgDownloadStarted, 100);
             t.Post(kMsgDownloadComplete, -3);
             // No second address is tried.
             t.window.Advance(10000);
             EXPECT_EQ(1, outside.downloads);
         },
         kStageDownloadFailed, L"Download completed with errors!", L"0x0008be5c",
         L"Downloading installation package file has failed", false},
        {"no bundle folder",
         [](UpdaterDlgTest& t) {
             // The parent folder does not exist, so creating the bundle folder in it fails with
             // error 3, path not found, before an unzip is requested.
             t.dlg.programFolder = t.program_.path() + L"\\missing\\";
             t.ShowPage();
         },
         kStagePackageUnzipFailed,
         L"Unzip failed - bundle.zip OnRunUpdateProcess() _BUNDLE directory creation failed, Error code from system = 3",
         L"0x0008be51", L"Unable to extract resources", false},
        {"package unzip not started",
         [](UpdaterDlgTest& t) {
             outside.unzipStarts = false;
             t.ShowPage();
         },
         kStagePackageUnzipFailed, L"Unzip failed - bundle.zip ", L"0x0008be51", L"Unable to extract resources", false},
        {"package unzip failed (no bundle.zip)",
         [](UpdaterDlgTest& t) {
             t.ShowPage();
             // The completion arrives without a start message before it, as when the archive
             // cannot be opened at all; the step has to fail in that case too.
             t.Post(kMsgUnzipComplete, 0);
         },
         kStagePackageUnzipFailed, L"Unzip failed - bundle.zip OnUnzipComplete() - completed with errors", L"0x0008be51",
         L"Unable to extract resources", false},
        {"no BINPATH",
         [](UpdaterDlgTest& t) {
             // BINPATH is first needed for the second archive. The package itself still unpacks,
             // and the failure belongs to the bin stage.
             RegDeleteKeyValueW(HKEY_CURRENT_USER, t.InitKey().c_str(), L"BINPATH");
             t.ShowPage();
             t.Post(kMsgUnzipStart, 2);
             t.Post(kMsgUnzipComplete, 1);
         },
         kStageBinUnzipFailed, L"Unzip failed - bin.zip ", L"0x0008be51", L"Unable to extract resources", false},
        {"bin unzip failed",
         [](UpdaterDlgTest& t) {
             t.ShowPage();
             t.Post(kMsgUnzipStart, 2);
             t.Post(kMsgUnzipComplete, 1);
             t.Post(kMsgUnzipStart, 2);
             t.Post(kMsgUnzipComplete, 0);
         },
         kStageBinUnzipFailed, L"Unzip failed - bin.zip OnUnzipComplete() - completed with errors", L"0x0008be51",
         L"Unable to extract resources", false},
        {"extractor not started",
         [](UpdaterDlgTest& t) {
             outside.extractorStarts = false;
             // The error text contains the command line with a temporary folder in it, so the
             // expected text ends in "*" and only the part before it is compared.
             t.RunToExtractor();
         },
         kStageMediaFailed, L"Unzip failed - media.zip OnExtractMediaBundle() - Failed to execute Extract(7Zip) for Media command: \"*",
         L"0x0008be51", L"Unable to extract resources", false},
        {"extractor exit code 8",
         [](UpdaterDlgTest& t) {
             t.RunToExtractor();
             // Set after RunToExtractor, since the polls begin with the next timer tick. Exit code
             // 8 gets a text of its own for the user; exit code 2 in the next row gets the general
             // one under the same error code.
             outside.polls = {{Utils::ProcessState::Ended, 8}};
             t.window.Advance(1000);
         },
         kStageMediaFailed, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!",
         L"0x0008be6b", L"Failed to Extract media after installation, you do not have enough disk space!", true},
        {"extractor exit code 2",
         [](UpdaterDlgTest& t) {
             t.RunToExtractor();
             outside.polls = {{Utils::ProcessState::Running, 0}, {Utils::ProcessState::Ended, 2}};
             t.window.Advance(2000);
         },
         kStageMediaFailed, L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
         L"0x0008be6b", L"Failed to Extract media after installation!", true},
        {"extractor cannot be waited on",
         [](UpdaterDlgTest& t) {
             t.RunToExtractor();
             // A process whose state cannot be read is treated as a failed unzip: it gets that
             // error code and order of steps, not those of an extractor that ended badly.
             outside.polls = {{Utils::ProcessState::Unknown, 0}};
             t.window.Advance(1000);
         },
         kStageMediaFailed, L"Unzip failed - media.zip Unable to determine 7zip.exe status", L"0x0008be51",
         L"Unable to extract resources", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new dialog and new fakes, because a failed dialog keeps its stage and
        // its error text. GoogleTest calls SetUp and TearDown only for tests it runs itself, so
        // they are called by hand here.
        Rig rig;
        rig.SetUp();
        c.drive(rig);
        rig.Check(c.stage, c.errorText, c.code, c.userText, c.reportAfterPage);
        rig.TearDown();
    }
}

void UpdaterDlgTest::Check(int stage, const std::wstring& wantError, const wchar_t* code, const std::wstring& userText,
                           bool reportAfterPage)
{
    {
        EXPECT_EQ(stage, dlg.updateStage);
        // With "abc*" the star is at 3 and three characters of both texts are compared. Without a
        // star the position is npos, and substr then takes both texts whole.
        const size_t star = wantError.find(L'*');
        EXPECT_EQ(wantError.substr(0, star), dlg.errorText.substr(0, star == std::wstring::npos ? std::wstring::npos : star));
        ASSERT_FALSE(channelA.bodies.empty());
        EXPECT_EQ(10, channelA.Events().back());
        EXPECT_NE(std::string::npos, channelA.bodies.back().find(Narrow(dlg.errorText)));
        ASSERT_FALSE(page.calls.empty());
        // An empty userText in the table means that the user sees the same text as the report;
        // otherwise the page gets the shorter wording and the report keeps the details.
        EXPECT_EQ((FakeBrowser::Call{L"NavigateUpdateErrorPage", {code, userText.empty() ? dlg.errorText : userText}}),
                  page.calls.back());
        // The whole list is compared, so besides the order it proves that one report was sent and
        // one error page shown.
        const std::vector<std::string> order = Journal({"report", "page call NavigateUpdateErrorPage"});
        EXPECT_EQ(reportAfterPage ? (std::vector<std::string>{"page call NavigateUpdateErrorPage", "report 10"})
                                    : (std::vector<std::string>{"report 10", "page call NavigateUpdateErrorPage"}),
                  order);
        // The estimate stops with the failure; the window waits for the user.
        EXPECT_FALSE(window.TimerArmed(kTimerMediaPoll));
        // Five more seconds of virtual time would let a forgotten timer move the bar or repeat the
        // error; the number of page calls must stay the same.
        const size_t calls = page.calls.size();
        window.Advance(5000);
        EXPECT_EQ(calls, page.calls.size());
        EXPECT_FALSE(dlg.ModalLoopEnded());
    }
}

TEST_F(UpdaterDlgTest, WithoutThePageHostAFailureIsShownInABoxAndTheWindowCloses)
{
    // The error page comes from the page host. When that cannot be reached, the text goes into a
    // message box, the failure is still reported, and the dialog ends by itself because there is
    // no page left to close it from.
    outside.pageHostReachable = false;
    ShowPage();
    Post(kMsgUnzipComplete, 0);
    ASSERT_EQ(1u, window.messageBoxes.size());
    EXPECT_NE(std::wstring::npos, window.messageBoxes[0].find(L"Error details: 0x0008be51 Unable to extract resources"));
    EXPECT_EQ(10, channelA.Events().back());
    EXPECT_TRUE(dlg.ModalLoopEnded());
}

TEST_F(UpdaterDlgTest, AnExtractorThatCannotBeWaitedOnIsLoggedOnceAndTheWindowCanBeClosed)
{
    RunToExtractor();
    // Put at view 3, where closing depends on the stage: while the extractor runs WM_CLOSE is
    // ignored, after the failure it goes through view 4.
    dlg.view = 3;
    testutil::LogTail log;
    // The second entry is there to be left over: had polling gone on, pollCount would be 2 and the
    // log would have a second entry.
    outside.polls = {{Utils::ProcessState::Unknown, 0}, {Utils::ProcessState::Unknown, 0}};
    window.Advance(5000);
    EXPECT_EQ(1, outside.pollCount);
    EXPECT_EQ(1u, testutil::LogCount(log, L"WebUpdaterDlg::OnTimer", L"Unable to determine 7zip.exe status"));
    window.Post(WM_CLOSE, 0, 0);
    window.Pump();
    EXPECT_TRUE(dlg.ModalLoopEnded());
}

TEST_F(UpdaterDlgTest, CloseBoxAndCloseFollowTheStep)
{
    struct Case {
        int view;
        int stage;
        UINT message;
        bool defaultProcessing;
        // With default processing the dialog itself ends nothing, so the WM_SYSCOMMAND row that
        // wants it has false here.
        bool ends;  // the dialog has ended once the queue is empty
    };
    const Case cases[] = {
        {3, kStageMediaRunning, WM_SYSCOMMAND, false, false},
        {3, kStageBinUnzipping, WM_SYSCOMMAND, false, false},
        {3, kStagePackageUnzipping, WM_SYSCOMMAND, true, false},  // the system then sends WM_CLOSE
        {1, kStageStart, WM_SYSCOMMAND, false, true},
        {3, kStageMediaRunning, WM_CLOSE, false, false},
        {3, kStageBinUnzipStarted, WM_CLOSE, false, false},
        {3, kStagePackageUnzipping, WM_CLOSE, false, true},
        {3, kStageMediaFailed, WM_CLOSE, false, true},
        {2, kStageMediaRunning, WM_CLOSE, false, false},
        {0, kStageMediaRunning, WM_CLOSE, false, true},
    };
    for (const Case& c : cases) {
        // A new window and dialog for each row, because a dialog that has ended stays ended. View
        // and stage are set directly, without running the steps that lead there.
        FakeWindow w;
        TestUpdater d;
        d.Attach(&w);
        w.SetTarget(&d);
        d.view = c.view;
        d.updateStage = c.stage;
        LRESULT result = 0;
        bool wantsDefault = false;
        // The system uses the low four bits of a WM_SYSCOMMAND wParam for itself. The added 2
        // checks that the dialog masks them out before comparing with SC_CLOSE.
        ASSERT_TRUE(d.Deliver(c.message, c.message == WM_SYSCOMMAND ? SC_CLOSE | 2 : 0, 0, result, wantsDefault));
        EXPECT_EQ(c.defaultProcessing, wantsDefault) << c.view << " " << c.stage << " " << c.message;
        // Closing can take further messages posted by the handler, so the end of the loop is
        // checked after the queue has been emptied.
        w.Pump();
        EXPECT_EQ(c.ends, d.ModalLoopEnded()) << c.view << " " << c.stage << " " << c.message;
    }
    // Other system commands are the system's.
    FakeWindow w;
    TestUpdater d;
    d.Attach(&w);
    LRESULT result = 0;
    bool wantsDefault = false;
    d.Deliver(WM_SYSCOMMAND, SC_MINIMIZE, 0, result, wantsDefault);
    EXPECT_TRUE(wantsDefault);
}

TEST_F(UpdaterDlgTest, AnInstallationInTheProgramFilesFolderMovesToTheApplicationData)
{
    const std::wstring old = ProgramFiles() + L"\\" + backend_ + L"\\";
    // Created in the real program files folder, because the rule compares with the path the system
    // gives; the account running the test must be allowed to write there.
    ASSERT_TRUE(CreateDirectoryW(old.c_str(), nullptr));
    WriteInit(L"BINPATH", old);
    std::wstring bin;
    ASSERT_TRUE(dlg.checkToRelocateInstallationPath(bin));
    const std::wstring moved = AppData() + L"\\Vesko\\" + backend_ + L"\\";
    EXPECT_TRUE(dlg.relocated);
    EXPECT_EQ(moved, dlg.installFolder);
    // The folder the new files go to is handed back through the parameter, already with bin
    // appended, and it exists when the call returns.
    EXPECT_EQ(moved + L"bin\\", bin);
    EXPECT_TRUE(testutil::FileExists(moved + L"bin"));

    // The same folder written another way stays where it is.
    for (const std::wstring& other : {old.substr(0, old.size() - 1), ProgramFiles() + L"\\" + backend_ + L"X\\"}) {
        // Neither the path without its last backslash nor the longer name equals the expected
        // text. The flag was true after the call before, so this also shows that it is set anew on
        // every call.
        WriteInit(L"BINPATH", other);
        ASSERT_TRUE(dlg.checkToRelocateInstallationPath(bin));
        EXPECT_FALSE(dlg.relocated) << Narrow(other);
        EXPECT_EQ(other + L"bin\\", bin);
    }

    // Folders that cannot be made keep the old one: here a file stands where the brand's folder goes.
    testutil::RemoveTree(moved);
    // A file with the name of the wanted folder makes its creation fail with 183, already exists.
    // The call still succeeds: it falls back to the old folder, so the update continues without a
    // move.
    ASSERT_TRUE(testutil::WriteText(moved.substr(0, moved.size() - 1), "in the way"));
    WriteInit(L"BINPATH", old);
    testutil::LogTail log;
    ASSERT_TRUE(dlg.checkToRelocateInstallationPath(bin));
    EXPECT_FALSE(dlg.relocated);
    EXPECT_EQ(old + L"bin\\", bin);
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::checkToRelocateInstallationPath",
                                 L"checkToRelocateInstallationPath() VESKO\\BRAND_NAME directory creation failed, Error code "
                                 L"from system = 183"));
    DeleteFileW(moved.substr(0, moved.size() - 1).c_str());

    // No installation folder at all.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, InitKey().c_str(), L"BINPATH");
    // Without BINPATH there is nothing to fall back to, and this is the case where the call
    // returns false.
    EXPECT_FALSE(dlg.checkToRelocateInstallationPath(bin));
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::checkToRelocateInstallationPath",
                                 L"Failed to get REGISTRY_BINPATH_KEY : BINPATH"));
}

TEST_F(UpdaterDlgTest, FinalisationOfAMovedInstallationRecordsItAndRemovesTheClientsUpdateArchives)
{
    const std::wstring media = AppData() + L"\\" + backend_ + L"\\";
    const std::wstring updates = media + L"Update\\";
    // Creates the missing parents as well, so this one call also makes the Update folder. The
    // folder named c.zip matches the archive name but is not a file, and it must survive the
    // clean-up.
    ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, (updates + L"c.zip").c_str(), nullptr));
    for (const wchar_t* name : {L"a.zip", L"B.ZIP", L"notes.txt"}) ASSERT_TRUE(testutil::WriteText(updates + name, "x"));
    // Finalisation depends only on these fields and the registry, so the state of a moved
    // installation is set by hand and the message posted without running the steps before it.
    dlg.relocated = true;
    dlg.installFolder = AppData() + L"\\Vesko\\" + backend_ + L"\\";
    dlg.mediaFolder = media;
    testutil::LogTail log;
    Post(kMsgFinalizeUpdate);
    EXPECT_EQ(dlg.installFolder, ReadString(InitKey(), L"BINPATH"));
    const std::wstring target = dlg.installFolder + L"bin\\client_app.exe";
    // Three shortcuts are announced, each pointing at the new folder. The text is matched by its
    // beginning because the folder of the shortcut follows it.
    EXPECT_EQ(3u, testutil::LogCount(log, L"WebUpdaterDlg::OnFinalizeUpdate", L"Creating shortcut for " + target + L" into ",
                                     true));
    EXPECT_FALSE(testutil::FileExists(updates + L"a.zip"));
    EXPECT_FALSE(testutil::FileExists(updates + L"B.ZIP"));
    EXPECT_TRUE(testutil::FileExists(updates + L"notes.txt"));
    EXPECT_TRUE(testutil::FileExists(updates + L"c.zip"));
    EXPECT_EQ(L"\"" + media + L"\\Quenlo.exe\" MODE_UNINSTALL", ReadString(ProgramListKey(), L"UninstallString"));
    EXPECT_EQ(media + L"\\Utils\\logo.ico", ReadString(ProgramListKey(), L"DisplayIcon"));

    // Without a media folder in the registry nothing is removed, and the finalisation goes on.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, InitKey().c_str(), L"MEDIAPATH");
    // The folder to clean is looked up in the registry, not taken from mediaFolder, which is still
    // set at this point.
    EXPECT_FALSE(dlg.DeleteUpdateArchives());
    EXPECT_TRUE(testutil::FileExists(updates + L"notes.txt"));
}

TEST_F(UpdaterDlgTest, HooksAndScriptActionsOfTheUpdater)
{
    EXPECT_EQ(L"UpdateProgressText", dlg.GetProgressTextFunction());
    EXPECT_EQ(L"UpdateProgressPercent", dlg.GetProgressPercentFunction());
    std::wstring result;
    // The result says whether the page had the function to call. Once it is undefined the call
    // returns false, which tells the caller that no error page was shown.
    EXPECT_TRUE(dlg.NavigateErrorPage({L"0x0008be51", L"x"}, result));
    page.Undefine(L"NavigateUpdateErrorPage");
    EXPECT_FALSE(dlg.NavigateErrorPage({L"0x0008be51", L"x"}, result));
    // A new dialog draws its own target, so only the range can be checked here; the other tests
    // set a fixed one.
    EXPECT_GE(dlg.mediaTarget, 75);
    EXPECT_LE(dlg.mediaTarget, 104);
    EXPECT_EQ(0, dlg.mediaTicks);
    EXPECT_EQ(0.0, dlg.aspectRatio);

    struct Case {
        const wchar_t* action;
        std::vector<UINT> posted;
    };
    // An action is recognised by the name it contains, and one action posts at most one message.
    // ShowMe is preferred to Quit, and Quit to NavSupport, as the two combined names show. The
    // last three names post nothing in the updater.
    const std::vector<Case> cases = {
        {L"ShowMe", {kMsgShowMe}},  {L"Quit", {kMsgQuit}},          {L"NavSupport", {kMsgNavSupport}},
        {L"Quit+ShowMe", {kMsgShowMe}}, {L"NavSupportQuit", {kMsgQuit}}, {L"goToInstall", {}},
        {L"FinishInstallation", {}}, {L"AbortedCancel", {}},
    };
    for (const Case& c : cases) {
        // The window has no target, so the posted message is recorded but not handled. That
        // showMeReceived stays 0 shows that ExecuteAction posts and does no work itself.
        FakeWindow w;
        TestUpdater d;
        d.Attach(&w);
        d.ExecuteAction(c.action);
        w.Pump();
        EXPECT_EQ(c.posted, w.DeliveredMessages()) << Narrow(c.action);
        EXPECT_EQ(0, d.showMeReceived);
    }
}

// InitUpdater takes the single-instance guard of the process: it runs in a process of its own.
TEST(UpdaterInit, InitUpdaterReadsTheTailOfItsModeAndReportsEventsZeroAndEleven)
{
    // Outside the process started for this test the body ends here, and the checks below run only
    // inside it.
    if (!testutil::InFreshProcess()) return;
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        testutil::RegistrySandbox sandbox;
        ASSERT_TRUE(sandbox.RedirectUser());
        // The test program has no tail: the back-end name is empty and the state key is this one.
        ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, L"SOFTWARE\\\\vesko\\INIT", L"SKIN_ID", 7));
        // The two values differ on purpose: if the update read took the skin from SkinID, the
        // result would be 3 and not 7.
        ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, L"SOFTWARE\\\\vesko\\INIT", L"SkinID", 3));
        FakeWindow w;
        FakeBrowser pg, pre, a, b;
        TestUpdater d;
        d.Attach(&w);
        d.UseBrowsers(&pg, &pre, &a, &b);
        QuietHost host;
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        service->SetHost(&host);
        // Filled beforehand to show that InitUpdater clears an old error text.
        d.errorText = L"left over";
        testutil::LogTail log;
        d.InitUpdater(blocked);
        EXPECT_EQ(700, d.pageWidth);
        EXPECT_EQ(196, d.pageHeight);
        EXPECT_EQ(blocked, d.blockedMode);
        EXPECT_EQ(0.0, d.aspectRatio);
        EXPECT_EQ(L"", d.errorText);
        EXPECT_EQ(0, d.secondInstanceExits);
        EXPECT_EQ(2, service->mode);
        EXPECT_TRUE(a.silent);
        EXPECT_TRUE(b.silent);
        // The update read takes the skin from SKIN_ID (not from the installer's SkinID); the full
        // read from the tail, which has none.
        TailParserST full;
        // A separate parser gives the value to compare with and leaves the singleton, which
        // InitUpdater has just filled, as it is.
        full.ParseTail(Utils::GetTailFilePath());
        EXPECT_EQ(blocked ? full.Data().SKIN : 7, TailParserST::GetInstance()->Data().SKIN);
        // The report controls here are plain fake browsers without a RecordingChannel, so the
        // events are proved through the log.
        EXPECT_TRUE(testutil::LogCount(log, L"CReportinServiceST::DoReportExec", L"Reporting event: 0,", true) > 0);
        EXPECT_TRUE(testutil::LogCount(log, L"CReportinServiceST::DoReportExec", L"Reporting event: 11,", true) > 0);
        // The browsers and the host are locals of this round, while the service lives on into the
        // next, so they are detached before they go out of scope.
        service->AttachControls(nullptr, nullptr, 0);
        service->SetHost(nullptr);
    }
}

}  // namespace

// ---- the real engines: the dialog on a real window, the package's signed 7za.exe and the
// sample client as the launcher, the package server for the blocked mode.

namespace {

std::wstring Package(const wchar_t* name) { return testutil::ProgramFolder() + L"\\package\\" + name; }

std::string ReadText(const std::wstring& path)
{
    const std::vector<char> bytes = testutil::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool timedOut = false;
// Runs as a timer callback inside the dialog's own loop. The quit message ends that loop, so an
// update that hangs becomes a failed test and does not block the run.
void CALLBACK EndRun(HWND, UINT, UINT_PTR, DWORD)
{
    timedOut = true;
    PostQuitMessage(0);
}

class RealUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        // Creating shell links needs COM. The result is remembered because a successful call must
        // be matched by CoUninitialize and a failed one must not.
        comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_TRUE(sandbox_.RedirectUser());
        // Loaded as data only: the dialog templates are read from the program's resources and none
        // of its code is run.
        templates_ = LoadLibraryExW((testutil::ProgramFolder() + L"\\Quenlo.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, templates_);
        backend_ = base::Format(L"QuenloReal%u_%u", GetCurrentProcessId(), GetTickCount());
        TailData& tail = TailParserST::GetInstance()->Data();
        tail.BRAND_BACKEND_NAME = backend_;
        tail.BRAND_NAME = L"Real " + backend_;
        tail.SDL_NAME = L"vesko_sample";
        tail.Curr_Ver = L"ver=p-1-en-4-7.30-0;bin=31;";
        appData_ = testutil::ShellFolder(CSIDL_APPDATA);
        media_ = appData_ + L"\\" + backend_ + L"\\";
        WriteInit(L"MEDIAPATH", media_);
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        service->SetHost(&host_);
        // In this fixture the FakeWindow is nothing but a journal for the channel and the fakes;
        // the dialog gets a real window from CreateFromTemplate.
        channel_.journal = &notes_;
        service->AttachControls(&channel_, nullptr, 2);
        service->Initialize();

        dlg.programFolder = program_.path() + L"\\";
        dlg.resourceModule = GetModuleHandleW(nullptr);  // no loading page: the update is shown at once
        // Only these two calls are replaced. Unzip, download, extractor start and process polling
        // stay real, which is the purpose of this fixture.
        dlg.calls.setBrowserEmulation = FakeEmulation;
        dlg.calls.checkConnection = FakeConnection;
        // The media timer ticks in real time here; a target of 3 keeps the final run of the bar
        // short.
        dlg.mediaTarget = 3;
        // FakeConnection reads its answer from this global, so it is reset here too, or an earlier
        // test could have left the page host unreachable.
        outside = Outside{};
        outside.journal = &notes_;
        dlg.UseBrowsers(&page_, &preloader_, &reportA_, &reportB_);
        page_.Define(L"UpdateProgressPercent", L"");
        page_.Define(L"UpdateProgressText", L"");
        page_.Define(L"NavigateUpdateErrorPage", L"");
    }
    void TearDown() override
    {
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        service->AttachControls(nullptr, nullptr, 0);
        service->SetHost(nullptr);
        for (const std::wstring& f : {media_, appData_ + L"\\Vesko\\" + backend_, testutil::ShellFolder(CSIDL_PROGRAM_FILES) + L"\\" + backend_}) {
            testutil::RemoveTree(f);
        }
        // The shortcuts are created in the real folders of the user, under the name of the sample
        // client, and have to be deleted one by one.
        for (int folder : {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS}) {
            DeleteFileW((testutil::ShellFolder(folder) + L"\\vesko.sample.lnk").c_str());
        }
        if (templates_) FreeLibrary(templates_);
        if (comStarted_) CoUninitialize();
    }
    void WriteInit(const wchar_t* name, const std::wstring& value)
    {
        ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, base::Format(kInitKeyFormat, backend_).c_str(), name,
                                          value.c_str()));
    }
    // Shows the page and runs the dialog's own loop until it ends (or a minute has passed).
    bool RunToTheEnd()
    {
        // Returns false if the dialog cannot be created, so callers print stage and error text
        // together with the result.
        if (!dlg.CreateFromTemplate(nullptr, templates_)) return false;
        dlg.SetView(3);
        timedOut = false;
        // A timer without a window gets its id from the system; the returned value is the one
        // KillTimer needs.
        const UINT_PTR guard = SetTimer(nullptr, 0, 60000, EndRun);
        dlg.RunModalLoop();
        KillTimer(nullptr, guard);
        // Removes quit messages still in the queue. One left behind, for example from EndRun,
        // would end the loop of the next test as soon as it starts.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return !timedOut;
    }
    std::wstring Sdl(const wchar_t* name)
    {
        std::wstring value;
        return testutil::ReadSandboxString(HKEY_CURRENT_USER, base::Format(kSdlKeyFormat, backend_), name, value)
                   ? value
                   : L"<absent>";
    }

    bool comStarted_ = false;
    testutil::RegistrySandbox sandbox_;
    testutil::TempDir program_;
    HMODULE templates_ = nullptr;
    std::wstring backend_, appData_, media_;
    FakeWindow notes_;
    FakeBrowser page_, preloader_, reportA_, reportB_;
    RecordingChannel channel_;
    QuietHost host_;
    TestUpdater dlg;
};

TEST_F(RealUpdate, AnInstallationInTheProgramFilesFolderIsMovedAndALockedOldFileDoesNotStopIt)
{
    const std::wstring old = testutil::ShellFolder(CSIDL_PROGRAM_FILES) + L"\\" + backend_ + L"\\";
    ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, (old + L"bin").c_str(), nullptr));
    ASSERT_TRUE(testutil::WriteText(old + L"bin\\vesko_sample.exe", "the old launcher"));
    ASSERT_TRUE(testutil::WriteText(old + L"bin\\lib.dat", "in use"));
    // The old client still holds one of its files open, sharing nothing.
    base::FileHandle locked(CreateFileW((old + L"bin\\lib.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    WriteInit(L"BINPATH", old);
    ASSERT_TRUE(CopyFileW(Package(L"bundle.zip").c_str(), (dlg.programFolder + L"bundle.zip").c_str(), FALSE));

    ASSERT_TRUE(RunToTheEnd()) << dlg.updateStage << " " << testing::PrintToString(dlg.errorText);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage);
    EXPECT_TRUE(dlg.relocated);

    // The new folder under the application data holds the new program files; the old one is
    // left as it was, its locked file included: nothing is copied or removed there.
    const std::wstring moved = appData_ + L"\\Vesko\\" + backend_ + L"\\";
    EXPECT_EQ(moved, dlg.installFolder);
    // The launcher arrives under the name set as SDL_NAME, and its bytes are those of the
    // package's sample client, so it is the new file and not a copy of the old text.
    EXPECT_EQ(testutil::ReadBytes(Package(L"sample_client.exe")), testutil::ReadBytes(moved + L"bin\\vesko_sample.exe"));
    EXPECT_TRUE(testutil::FileExists(moved + L"bin\\lib\\settings.txt"));
    EXPECT_EQ("the old launcher", ReadText(old + L"bin\\vesko_sample.exe"));
    EXPECT_TRUE(testutil::FileExists(old + L"bin\\lib.dat"));
    std::wstring binPath;
    ASSERT_TRUE(testutil::ReadSandboxString(HKEY_CURRENT_USER, base::Format(kInitKeyFormat, backend_), L"BINPATH", binPath));
    EXPECT_EQ(moved, binPath);
    for (int folder : {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS}) {
        // The link files themselves are read: all three must lead to the new folder, since a link
        // to the old one would go on starting the old client.
        EXPECT_EQ(moved + L"bin\\vesko_sample.exe", testutil::LinkTarget(testutil::ShellFolder(folder) + L"\\vesko.sample.lnk"))
            << folder;
    }

    // The media by the package's 7za.exe, the records, the client started from the new folder.
    for (const wchar_t* f : {L"Utils\\logo.ico", L"sounds\\chip.txt", L"readme.txt"}) {
        EXPECT_TRUE(testutil::FileExists(media_ + f)) << std::string(f, f + wcslen(f));
    }
    EXPECT_EQ(L"ver=p-1-en-4-7.30-0;bin=31;", Sdl(L"Curr_Ver"));
    const std::string record = ReadText(moved + L"bin\\vesko_sample.record.txt");
    // The sample client writes its own command line into this file, which proves that it was
    // really started. Position 0 means the record begins with this text; the time stamp after it
    // varies.
    EXPECT_EQ(0u, record.find("command=\"" + Narrow(moved) + "bin\\vesko_sample.exe\" -installer Update -installerTimeStamp "))
        << record;
    EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle.zip"));
    EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle"));
    EXPECT_EQ(std::vector<int>{12}, channel_.Events());
    EXPECT_EQ(L"100", page_.calls.back().arguments.at(0));
}

TEST_F(RealUpdate, TheBlockedModeDownloadsThePackageFromTheServer)
{
    testutil::PackageServer server;
    ASSERT_TRUE(server.Start(testutil::WineToUnix(testutil::ProgramFolder() + L"\\package")));
    TailData& tail = TailParserST::GetInstance()->Data();
    // Points the download at the local server; the blocked mode fetches its package from there, so
    // none is copied beside the program.
    tail.TEST_URL_4_DEBUG = server.Url("/Setups/bundle.zip?file=bundle.zip&chunk=65536");
    tail.Curr_Ver = L"";  // the full read has none
    testutil::TempDir install;
    WriteInit(L"BINPATH", install.path() + L"\\");
    dlg.blockedMode = true;

    ASSERT_TRUE(RunToTheEnd()) << dlg.updateStage << " " << testing::PrintToString(dlg.errorText);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage);
    // One request means that the file came in one go, without a retry.
    EXPECT_EQ(1u, server.Requests("/Setups/bundle.zip").size());
    EXPECT_EQ(testutil::ReadBytes(Package(L"sample_client.exe")), testutil::ReadBytes(install.Join(L"bin\\vesko_sample.exe")));
    EXPECT_TRUE(testutil::FileExists(media_ + L"Utils\\logo.ico"));
    // The temporary folder is not the brand's folder in the program files, so the installation is
    // updated where it is.
    EXPECT_FALSE(dlg.relocated);
    EXPECT_EQ(L"", Sdl(L"Curr_Ver"));
    EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle.zip"));
    EXPECT_TRUE(testutil::FileExists(install.Join(L"bin\\vesko_sample.record.txt")));
    const std::vector<std::wstring> percents = [&] {
        std::vector<std::wstring> list;
        for (const FakeBrowser::Call& c : page_.calls) {
            if (c.name == L"UpdateProgressPercent") list.push_back(c.arguments.at(0));
        }
        return list;
    }();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(L"100", percents.back());
}

// The brand's key in the tail: only a package it signed, for the version the update asks for,
// is used. The update asks for the tail's version record (ver=V;bin=N; is client version V-N),
// the blocked mode for the setup it resolved.
std::wstring SignedPackage(const wchar_t* name) { return Package(L"signed\\") + name; }

std::wstring PackageKeyText()
{
    // Each byte becomes one wide character, which is enough for a text file of base64 characters.
    const std::vector<char> bytes = testutil::ReadBytes(SignedPackage(L"package-key.b64"));
    return std::wstring(bytes.begin(), bytes.end());
}

// Puts the brand's key into the process-wide tail for the lifetime of one object. The destructor
// clears the key and the resolved setup, also when an ASSERT leaves the test early; otherwise
// later tests with unsigned packages would have theirs checked too.
struct KeyedTail {
    KeyedTail() { TailParserST::GetInstance()->Data().PACKAGE_KEY = PackageKeyText().c_str(); }
    ~KeyedTail()
    {
        TailParserST::GetInstance()->Data().PACKAGE_KEY = L"";
        TailParserST::GetInstance()->Data().setupValue.clear();
    }
};

TEST_F(RealUpdate, BothModesUpdateFromAPackageSignedByTheBrandsKey)
{
    KeyedTail keyed;
    testutil::TempDir install;
    WriteInit(L"BINPATH", install.path() + L"\\");
    // The package already lies beside the program, so this run has no download; the next test
    // covers the one that resolves its setup and downloads it.
    ASSERT_TRUE(CopyFileW(SignedPackage(L"bundle.zip").c_str(), (dlg.programFolder + L"bundle.zip").c_str(), FALSE));
    testutil::LogTail log;
    ASSERT_TRUE(RunToTheEnd()) << dlg.updateStage << " " << testing::PrintToString(dlg.errorText);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage) << testing::PrintToString(dlg.errorText);
    EXPECT_TRUE(testutil::FileExists(install.Join(L"bin\\lib\\helper.dll")));
    EXPECT_TRUE(testutil::FileExists(media_ + L"Utils\\logo.ico"));
    // The version is put together from the tail's record: ver=p-1-en-4-7.30-0 and bin=31 give
    // p-1-en-4-7.30-0-31, which is what the package has to be signed for.
    EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::OnExtractBinBundle",
                                      L"Package check: the package of client version p-1-en-4-7.30-0-31 is signed by the brand"));
    // Nothing is held once the update is done: the package's folder is gone.
    EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle"));
}

TEST_F(RealUpdate, TheBlockedModeUpdatesFromASignedPackageOfTheSetupItResolved)
{
    KeyedTail keyed;
    testutil::PackageServer server;
    ASSERT_TRUE(server.Start(testutil::WineToUnix(Package(L"signed"))));
    TailData& tail = TailParserST::GetInstance()->Data();
    tail.TEST_URL_4_DEBUG = server.Url("/Setups/bundle.zip?file=bundle.zip&chunk=65536");
    tail.Curr_Ver = L"";
    // Curr_Ver is empty in this mode, so the version to compare with comes from here, already in
    // the joined form.
    tail.setupValue = L"p-1-en-4-7.30-0-31";
    testutil::TempDir install;
    WriteInit(L"BINPATH", install.path() + L"\\");
    dlg.blockedMode = true;

    ASSERT_TRUE(RunToTheEnd()) << dlg.updateStage << " " << testing::PrintToString(dlg.errorText);
    EXPECT_EQ(kStageMediaExtracted, dlg.updateStage) << testing::PrintToString(dlg.errorText);
    EXPECT_TRUE(testutil::FileExists(install.Join(L"bin\\lib\\helper.dll")));
    // KeyedTail restores the key and the setup but not this address, so it is cleared here.
    tail.TEST_URL_4_DEBUG = L"";
}

// The dialog's own loop until the update has failed at the package.
WebUpdaterDlg* watched = nullptr;
// A failed update keeps its window open for the user, so its loop would not end by itself. This
// callback looks at the stage and ends the loop once the package has been refused. A timer
// callback gets no pointer of its own, hence the global.
void CALLBACK EndOnPackageFailure(HWND, UINT, UINT_PTR, DWORD)
{
    if (watched != nullptr && watched->updateStage == kStagePackageUnzipFailed) watched->EndModalLoop(0);
}

class RefusedUpdate : public RealUpdate {
protected:
    // Runs an update with the given signed package and expects it to be refused for the given
    // reason. It is a helper and not a test, so its checks count for the test that calls it.
    void Refuses(const wchar_t* package, const std::wstring& reason)
    {
        KeyedTail keyed;
        testutil::TempDir install;
        WriteInit(L"BINPATH", install.path() + L"\\");
        ASSERT_TRUE(CopyFileW(SignedPackage(package).c_str(), (dlg.programFolder + L"bundle.zip").c_str(), FALSE));
        testutil::LogTail log;
        ASSERT_TRUE(dlg.CreateFromTemplate(nullptr, templates_));
        dlg.SetView(3);
        watched = &dlg;
        // Two timers work side by side: this one, every 50 ms, ends the expected failure, and the
        // guard ends a run that gets stuck. Only the guard sets timedOut.
        const UINT_PTR check = SetTimer(nullptr, 0, 50, EndOnPackageFailure);
        timedOut = false;
        const UINT_PTR guard = SetTimer(nullptr, 0, 60000, EndRun);
        dlg.RunModalLoop();
        KillTimer(nullptr, guard);
        KillTimer(nullptr, check);
        // Cleared as soon as the loop is over, because the dialog belongs to the fixture and is
        // destroyed with it.
        watched = nullptr;
        ASSERT_FALSE(timedOut) << dlg.updateStage;

        const std::wstring text = L"Unzip failed - bundle.zip Package check: " + reason;
        // The same full text is expected in the dialog and in the log, and its reason in the
        // single report, so the cause can be found from any of them.
        EXPECT_EQ(text, dlg.errorText);
        EXPECT_TRUE(testutil::LogHasEntry(log, L"WebUpdaterDlg::OnExtractBinBundle", text));
        EXPECT_EQ(std::vector<int>{10}, channel_.Events());
        EXPECT_NE(std::string::npos, channel_.bodies.back().find(Narrow(reason)));
        // The refusal has to come before anything is written: neither the program folder nor the
        // media folder has received a file, and the unpacked package is removed again.
        EXPECT_FALSE(testutil::FileExists(install.Join(L"bin")));
        EXPECT_FALSE(testutil::FileExists(media_ + L"Utils"));
        EXPECT_FALSE(testutil::FileExists(dlg.programFolder + L"bundle"));
    }
};

TEST_F(RefusedUpdate, APackageSignedForAnotherClientVersion)
{
    // The signature itself is in order here; the refusal comes from comparing the version the
    // package names, bin 26, with the one the tail asks for, bin 31.
    Refuses(L"other-version.zip", L"the package is of client version p-1-en-4-7.24-0-26, not p-1-en-4-7.30-0-31");
}

TEST_F(RefusedUpdate, ADllChangedInsideTheProgramArchive)
{
    // The change lies in a file inside bin.zip, but the manifest covers the archive as a whole, so
    // the error names the archive and not the DLL.
    Refuses(L"dll-changed.zip", L"bin.zip does not match the manifest's SHA-256");
}

// Of the same size, only its hash tells: an update waits for it before it writes anything.
TEST_F(RefusedUpdate, AMediaArchiveChangedInPlace)
{
    // The media is unpacked last, yet a change in it stops the update at the package stage, before
    // the program files are replaced. Otherwise the new program would be left with the old media.
    Refuses(L"media-changed.zip", L"media.zip does not match the manifest's SHA-256");
}

}  // namespace
