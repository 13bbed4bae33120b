// Several processes of the program at once: the single-instance guard between installers
// started together, and the shared log written by the installer, a cleanup run and two other
// writers at the same time.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/log_reader.h"
#include "support/program_run.h"

namespace {

using testutil::LogEntry;
using testutil::ProgramCopy;
using testutil::Running;

// The page address leads nowhere: the dialog shows its window all the same.
constexpr char kTail[] =
    "[SKIN]\r\nvalue=4\r\n[LANG]\r\nvalue=en\r\n[INSTALLER_HOST_URL]\r\nvalue=http://127.0.0.1:9/pages\r\n"
    "[BRAND_NAME]\r\nvalue=Glimmer\r\n[BRAND_BACKEND_NAME]\r\nvalue=GlimmerRace\r\n"
    "[BRAND_DISPLAY_NAME]\r\nvalue=Glimmer Cards\r\n[LANGUAGES]\r\nvalue=0,2\r\n";

const wchar_t kInstallerBanner[] =
    L">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> Initializing Logger For [Installer] "
    L"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<";

std::vector<LogEntry> EntriesOf(const std::vector<LogEntry>& all, DWORD threadId)
{
    std::vector<LogEntry> mine;
    for (const LogEntry& e : all) {
        if (e.threadId == threadId) mine.push_back(e);
    }
    return mine;
}

// Index of the first entry whose message holds text, or -1.
int Find(const std::vector<LogEntry>& entries, const wchar_t* text)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].message.find(text) != std::wstring::npos) return static_cast<int>(i);
    }
    return -1;
}

BOOL CALLBACK DescribeWindow(HWND window, LPARAM param)
{
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    *reinterpret_cast<std::wstring*>(param) +=
        base::Format(L"%p pid %u enabled %d visible %d iconic %d \"%s\"\n", window, owner, IsWindowEnabled(window),
                     IsWindowVisible(window), IsIconic(window), title);
    return TRUE;
}

// The top-level windows, for a failure message.
std::string TopLevelWindows()
{
    std::wstring text;
    EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&text));
    return std::string(text.begin(), text.end());
}

// Where the dialog writes the loading page's archive; it is gone once the page is unpacked.
std::wstring LoadingPageArchive()
{
    wchar_t cache[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, cache, CSIDL_INTERNET_CACHE, FALSE);
    return std::wstring(cache) + L"\\preload.zip";
}

bool Closes(HWND dialog, const Running& process)
{
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return process.Wait(30000) == 0;
}

TEST(ManyAtOnce, TwoInstallersStartedTogetherLeaveOneRunningAndTheOtherEndsWithOne)
{
    ProgramCopy copy(kTail);
    ASSERT_TRUE(copy.ok());
    constexpr int kRounds = 3;
    int restoredByLoser = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        testutil::LogTail log;
        Running a(testutil::Quote(copy.Exe())), b(testutil::Quote(copy.Exe()));
        ASSERT_TRUE(a.started() && b.started());
        const HANDLE both[2] = {a.process(), b.process()};
        const DWORD first = WaitForMultipleObjects(2, both, FALSE, 30000);
        ASSERT_TRUE(first == WAIT_OBJECT_0 || first == WAIT_OBJECT_0 + 1) << "neither ended";
        const Running& loser = first == WAIT_OBJECT_0 ? a : b;
        const Running& winner = first == WAIT_OBJECT_0 ? b : a;
        // What the loser wrote is in the log by now; nothing it writes can come later.
        const std::vector<LogEntry> seen = testutil::ParseEntries(log.Text());
        EXPECT_EQ(1u, loser.Wait(0));

        const HWND dialog = testutil::WaitForDialog(winner);
        ASSERT_NE(nullptr, dialog) << "the other installer does not run";
        EXPECT_TRUE(winner.Alive());
        EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::WindowTitle(dialog) == L"Glimmer Cards"; }, 10000))
            << testutil::WindowTitle(dialog).c_str();

        // The loser ends right after the guard: its start-up lines and nothing else.
        const std::vector<LogEntry> lost = EntriesOf(seen, loser.mainThreadId());
        ASSERT_EQ(2u, lost.size()) << log.Text().c_str();
        EXPECT_EQ(kInstallerBanner, lost[0].message);
        EXPECT_EQ(L"[INSTALLATION MODE] Quenlo.exe has started!", lost[1].message);
        EXPECT_EQ(-1, Find(EntriesOf(seen, winner.mainThreadId()), L"has finished!"));

        // The winner stays hidden until its loading page arrives; a loser that already found its
        // title restored (and so showed) it. Counted, not required: the title may come later.
        if (IsWindowVisible(dialog)) ++restoredByLoser;

        if (round == kRounds - 1) {
            // A later start brings the running installer's window back from the task bar. The
            // window is minimised once the dialog has unpacked its loading page and settled in
            // its view, and only when it then stays minimised by itself.
            ASSERT_TRUE(testutil::WaitUntil(
                [&] {
                    return Find(EntriesOf(testutil::ParseEntries(log.Text()), winner.mainThreadId()),
                                L"OnUnzipStart() - Preloader Resources") >= 0 &&
                           !testutil::FileExists(LoadingPageArchive());
                },
                20000));
            Sleep(1000);
            ShowWindow(dialog, SW_MINIMIZE);
            ASSERT_TRUE(testutil::WaitUntil([&] { return IsIconic(dialog) != FALSE; }, 5000));
            Sleep(1000);
            ASSERT_TRUE(IsIconic(dialog)) << "the dialog restored itself";
            Running third(testutil::Quote(copy.Exe()));
            EXPECT_EQ(1u, third.Wait(20000));
            EXPECT_TRUE(testutil::WaitUntil([&] { return IsIconic(dialog) == FALSE; }, 5000)) << TopLevelWindows();
        }
        EXPECT_TRUE(Closes(dialog, winner));
    }
    RecordProperty("rounds", kRounds);
    RecordProperty("restored_by_the_loser", restoredByLoser);
}

// The installer, the cleanup run waiting for it and two writer processes of three threads each
// append to one log at once: every entry arrives whole, and each writer's entries keep its order.
TEST(ManyAtOnce, FourProcessesLoggingAtOnceKeepEveryEntryWholeAndInOrder)
{
    ProgramCopy copy(kTail);
    ASSERT_TRUE(copy.ok());
    testutil::TempDir installFolder;
    const std::wstring backend = base::Format(L"QuenloLogRace%u", GetCurrentProcessId());
    testutil::LogTail log;

    // The writers are writing before the installer starts, and have enough to write to outlast its
    // start-up: started together, a writer could be done before a slow start of the installer on a
    // loaded machine had logged anything.
    constexpr int kThreads = 3, kPerThread = 4000;
    const std::wstring writer = testutil::Quote(testutil::ProgramFolder() + L"\\log_writer.exe");
    Running w1(base::Format(L"%s writerA %d %d", writer, kThreads, kPerThread));
    Running w2(base::Format(L"%s writerB %d %d", writer, kThreads, kPerThread));
    ASSERT_TRUE(w1.started() && w2.started());
    ASSERT_TRUE(testutil::WaitUntil([&] { return log.Text().find(L"LogWriter::Run") != std::wstring::npos; }, 60000));
    Running installer(testutil::Quote(copy.Exe()));
    ASSERT_TRUE(installer.started());
    Running cleanup(base::Format(L"%s SD_OE %u %s %s", testutil::Quote(copy.Exe()), installer.processId(), backend,
                                 testutil::Quote(installFolder.path())));
    ASSERT_TRUE(cleanup.started());

    const HWND dialog = testutil::WaitForDialog(installer);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(0u, w1.Wait(120000));
    EXPECT_EQ(0u, w2.Wait(120000));
    EXPECT_TRUE(Closes(dialog, installer));
    EXPECT_EQ(0u, cleanup.Wait(30000));

    const std::vector<LogEntry> entries = testutil::ParseEntries(log.Text());
    std::map<std::wstring, int> next;  // "writerA 1" -> the number its next entry must carry
    for (const LogEntry& e : entries) {
        ASSERT_TRUE(e.whole) << "torn entry: " << e.text.c_str();
        if (e.function != L"LogWriter::Run") continue;
        const size_t cut = e.message.rfind(L' ');
        const std::wstring who = e.message.substr(0, cut);
        EXPECT_EQ(next[who], std::stoi(e.message.substr(cut + 1))) << who.c_str();
        next[who] = std::stoi(e.message.substr(cut + 1)) + 1;
    }
    ASSERT_EQ(2u * kThreads, next.size());
    // The writers really ran beside the installer: some of its entries fall between theirs.
    int firstWriter = -1, lastWriter = -1, installerBetween = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].function != L"LogWriter::Run") continue;
        if (firstWriter < 0) firstWriter = static_cast<int>(i);
        lastWriter = static_cast<int>(i);
    }
    for (int i = firstWriter; i >= 0 && i < lastWriter; ++i) {
        if (entries[i].threadId == installer.mainThreadId()) ++installerBetween;
    }
    EXPECT_GT(installerBetween, 0);
    for (const auto& [who, count] : next) EXPECT_EQ(kPerThread, count) << who.c_str();

    // The installer's own entries: opened, started, finished, closed, in this order.
    const std::vector<LogEntry> mine = EntriesOf(entries, installer.mainThreadId());
    ASSERT_GE(mine.size(), 4u);
    EXPECT_EQ(kInstallerBanner, mine.front().message);
    EXPECT_EQ(L"[INSTALLATION MODE] Quenlo.exe has started!", mine[1].message);
    EXPECT_LT(1, Find(mine, L"[INSTALLATION MODE] Quenlo.exe has finished!"));
    EXPECT_NE(std::wstring::npos, mine.back().message.find(L"Finalizing Logger For [Installer]"));
    for (const LogEntry& e : mine) EXPECT_EQ(L"[Installer]", e.category);

    // The cleanup run's entries: its own category, its banners around them.
    const std::vector<LogEntry> deleter = EntriesOf(entries, cleanup.mainThreadId());
    ASSERT_GE(deleter.size(), 2u);
    EXPECT_NE(std::wstring::npos, deleter.front().message.find(L"Initializing Logger For [Deleter]"));
    EXPECT_NE(std::wstring::npos, deleter.back().message.find(L"Finalizing Logger For [Deleter]"));
    for (const LogEntry& e : deleter) EXPECT_EQ(L"[Deleter]", e.category);
    // Its folder clean-up waits for the installer's process: it is logged after the installer's end.
    const int before = Find(deleter, L"Before invoking cleanup");
    if (before >= 0) {
        const std::wstring& text = deleter[before].text;
        const std::wstring all = log.Text();
        EXPECT_LT(all.find(L"[INSTALLATION MODE] Quenlo.exe has finished!"), all.find(text));
    }
}

}  // namespace
