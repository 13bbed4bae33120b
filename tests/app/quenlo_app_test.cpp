/*
 * Tests the entry point from outside and from inside. The QuenloExe tests start the real program
 * with a mode word, let a second thread close its dialog, and compare the log entries of the run,
 * in order, with the expected lines. The QuenloApp tests build CQuenloApp in the test process with
 * a fake dialog and, for the self-delete run, a fake function, then check which of them was
 * called. Both kinds make a LogTail before the run and read it afterwards. The fakes record into
 * static or global variables, so a test clears these before it builds the app.
 */
#include "app/quenlo_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using testutil::LogTail;

std::wstring QuenloExe() { return testutil::ProgramFolder() + L"\\Quenlo.exe"; }

// Closes the dialogs of other processes (the program's own dialog) until stopped, as a user would.
class DialogCloser {
public:
    // Polls every 50 ms because the dialog can appear at any moment after the process starts, and
    // a single pass could come too early.
    DialogCloser() : thread_([this] {
        while (!stop_) {
            EnumWindows(CloseIfDialog, 0);
            Sleep(50);
        }
    }) {}
    ~DialogCloser()
    {
        // The flag has to be set before the join, because the thread leaves its loop only on
        // seeing it. The join may last one pass and one sleep; it keeps the thread from reading
        // stop_ after this object is gone.
        stop_ = true;
        thread_.join();
    }

private:
    static BOOL CALLBACK CloseIfDialog(HWND window, LPARAM)
    {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // A longer class name is cut to 15 characters, which cannot equal the six characters
        // compared below.
        wchar_t name[16] = L"";
        GetClassNameW(window, name, 16);
        // "#32770" is the window class Windows gives to dialogs. Posting returns at once, so a
        // dialog that is slow to answer does not hold up the loop.
        if (owner != GetCurrentProcessId() && std::wstring(name) == L"#32770") PostMessageW(window, WM_CLOSE, 0, 0);
        // TRUE continues the enumeration with the next window.
        return TRUE;
    }
    // Stands before thread_ because members are built in this order: the thread reads the flag as
    // soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The messages of the entries the entry point and the logger of a run of the real program
// appended, without prefixes (the dialog's own entries are left out).
std::vector<std::wstring> RunQuenlo(const std::wstring& arguments, DWORD* exitCode = nullptr)
{
    LogTail tail;
    testutil::ProcessResult r;
    {
        // The block joins the closing thread before the log is read.
        DialogCloser closer;
        // The arguments follow the closing quote directly, so a text that is not empty must begin
        // with a blank, as L" MODE_UPDATE" does.
        r = testutil::RunProcess(testutil::Quote(QuenloExe()) + arguments);
    }
    EXPECT_TRUE(r.finished);
    if (exitCode) *exitCode = r.exitCode;
    std::vector<std::wstring> messages;
    for (const std::wstring& e : tail.Entries()) {
        // The logger's entries are kept as well, which is why the expected lists include its
        // opening and closing lines.
        if (e.find(L" CQuenloApp::InitInstance ") == std::wstring::npos && e.find(L" CLogger::") == std::wstring::npos) {
            continue;
        }
        // The marker is seven characters long, so data + 7 is where the message starts. An entry
        // without the marker is kept whole.
        const size_t data = e.find(L" data: ");
        messages.push_back(data == std::wstring::npos ? e : e.substr(data + 7));
    }
    return messages;
}

std::wstring Opening(const wchar_t* category)
{
    return base::Format(L"%s %s Initializing Logger For %s %s\r\n", category, std::wstring(42, L'>'), category,
                        std::wstring(42, L'<'));
}

std::wstring Closing(const wchar_t* category)
{
    return base::Format(L"%s %s Finalizing Logger For %s %s\r\n", category, std::wstring(42, L'>'), category,
                        std::wstring(42, L'<'));
}

TEST(QuenloExe, EachModeWritesItsLines)
{
    // The lines exclude the logger's opening and closing lines, which are built from the category.
    struct Row {
        const wchar_t* args;
        const wchar_t* category;
        std::vector<std::wstring> lines;
    };
    const Row rows[] = {
        {L"", L"[Installer]",
         {L"[Installer] [INSTALLATION MODE] Quenlo.exe has started!\r\n",
          L"[Installer] [INSTALLATION MODE] Quenlo.exe has finished!\r\n"}},
        {L" MODE_LOCAL", L"[Installer]",
         {L"[Installer] [INSTALLATION MODE] Quenlo.exe has started!\r\n",
          L"[Installer] [INSTALLATION MODE] Quenlo.exe has finished!\r\n"}},
        {L" MODE_UPDATE", L"[Update]",
         {L"[Update] [UPDATE MODE] Quenlo.exe has started!\r\n", L"[Update] [UPDATE MODE] Quenlo.exe has finished!\r\n"}},
        {L" MODE_UPDATE_BLOCKED", L"[Modeless]",
         {L"[Modeless] [UPDATE BLOCKED VERSION MODE] Quenlo.exe has started!\r\n",
          L"[Modeless] [UPDATE BLOCKED VERSION MODE] Quenlo.exe has finished!\r\n"}},
        {L" MODE_UNINSTALL", L"[Installer]", {L"[Installer] [UN-INSTALLATION MODE] Quenlo.exe has finished!\r\n"}},
        // The cleanup run alone: no process to wait for (the system's error text follows that
        // entry on a line of its own) and no back-end name, so no folder.
        {L" SD_OE", L"[Deleter]",
         {L"[Deleter] QuenloSD.exe has started! Command line arguments: __argc = 2, ArgName=__wargv[1] = SD_OE, "
          L"PID=__wargv[2] = 0, BrandBackendName=__wargv[3] = , InstallationPath=__wargv[4] =  \r\n",
          L"[Deleter] QuenloSD.exe - Cannot get a handler to installer process (most probably it is dead already!)\r\n",
          L"[Deleter] QuenloSD.exe - Before invoking cleanup of Bin and Media folders\r\n",
          L"[Deleter] QuenloSD.exe - no folder is deleted: the back-end name \"\" is refused, it is empty\r\n",
          L"[Deleter] QuenloSD.exe - After invoking cleanup of Bin and Media folders\r\n",
          L"[Deleter] QuenloSD.exe has finished!\r\n"}},
    };
    for (const Row& row : rows) {
        // 99 differs from the expected 0, so a code that was never stored cannot pass for success.
        DWORD exitCode = 99;
        const std::vector<std::wstring> got = RunQuenlo(row.args, &exitCode);
        std::vector<std::wstring> expected{Opening(row.category)};
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        expected.push_back(Closing(row.category));
        // An entry whose system error text follows is matched by its first line.
        std::vector<std::wstring> firstLines = got;
        // Stops at the shorter list and leaves the sizes alone, so a missing or surplus entry
        // still fails the comparison below.
        for (size_t i = 0; i < firstLines.size() && i < expected.size(); ++i) {
            // rfind with position 0 tests for a prefix. Only a matching entry is replaced by its
            // expected line; any other keeps its full text for the failure message.
            if (firstLines[i].rfind(expected[i], 0) == 0) firstLines[i] = expected[i];
        }
        EXPECT_EQ(expected, firstLines) << "arguments:" << testing::PrintToString(std::wstring(row.args));
        EXPECT_EQ(0u, exitCode);
    }
}

// RunQuenlo keeps logger entries too, so an empty result means that not even the opening line was
// written. The exit code is 0 all the same.
TEST(QuenloExe, UnknownArgumentEndsSilently)
{
    for (const wchar_t* args : {L" mode_update", L" MODE_UPDATEX", L" --help"}) {
        DWORD exitCode = 99;
        EXPECT_TRUE(RunQuenlo(args, &exitCode).empty()) << testing::PrintToString(std::wstring(args));
        EXPECT_EQ(0u, exitCode);
    }
}

// A dialog that records what the entry point asks of it.
class FakeDialog : public app::IModeDialog {
public:
    // Static because the app makes and destroys the dialog through MakeFake: the test never holds
    // the object, and "destroy" is recorded while it is going away.
    static inline std::vector<std::wstring> calls;
    static inline bool createSucceeds = true;
    static inline HWND seenMainWindow = nullptr;
    // Must be set before InitInstance, since RunModalLoop dereferences it.
    static inline CQuenloApp* app = nullptr;

    explicit FakeDialog(app::RunMode mode) : mode_(mode) {}
    ~FakeDialog() override
    {
        calls.push_back(L"destroy");
        if (window_) DestroyWindow(window_);
    }
    bool Create() override
    {
        // The number is the value of the mode: the tests expect 0 without a mode word and 1 for
        // MODE_UPDATE.
        calls.push_back(base::Format(L"create %d", static_cast<int>(mode_)));
        if (!createSucceeds) return false;
        // The window starts out visible, so "loop hidden" can be recorded only if it was hidden
        // between here and the loop.
        window_ = CreateWindowExW(0, L"STATIC", L"fake", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
        return window_ != nullptr;
    }
    void SetUp() override { calls.push_back(L"setup"); }
    HWND Window() const override { return window_; }
    // Returns at once, as if the user had closed the dialog, after noting what can be seen only
    // while the loop runs.
    void RunModalLoop() override
    {
        calls.push_back(IsWindowVisible(window_) ? L"loop visible" : L"loop hidden");
        seenMainWindow = app->MainWindow();
    }

private:
    app::RunMode mode_;
    HWND window_ = nullptr;
};

std::unique_ptr<app::IModeDialog> MakeFake(app::RunMode mode) { return std::make_unique<FakeDialog>(mode); }

TEST(QuenloApp, RunsTheDialogHiddenToTheEndOfItsLoop)
{
    FakeDialog::calls.clear();
    FakeDialog::createSucceeds = true;
    CQuenloApp quenlo({MakeFake, nullptr});
    FakeDialog::app = &quenlo;
    const wchar_t* argv[] = {L"Quenlo.exe", L"MODE_UPDATE"};
    LogTail tail;
    // False is expected of a successful run too: the dialog's whole life, up to "destroy", lies
    // within this call.
    EXPECT_FALSE(quenlo.InitInstance(2, argv));
    EXPECT_EQ((std::vector<std::wstring>{L"create 1", L"setup", L"loop hidden", L"destroy"}), FakeDialog::calls);
    EXPECT_NE(nullptr, FakeDialog::seenMainWindow) << "the dialog is the main window while its loop runs";
    EXPECT_EQ(nullptr, quenlo.MainWindow());
    const std::vector<std::wstring> entries = tail.Entries();
    // Read before ExitInstance is called, so InitInstance alone accounts for all four. Index 2
    // follows the opening line and the started line.
    ASSERT_EQ(4u, entries.size());
    EXPECT_NE(std::wstring::npos, entries[2].find(L"[UPDATE MODE] Quenlo.exe has finished!"));
    EXPECT_EQ(0, quenlo.ExitInstance());
}

TEST(QuenloApp, DialogThatCannotBeCreatedIsNotRun)
{
    FakeDialog::calls.clear();
    FakeDialog::createSucceeds = false;
    CQuenloApp quenlo({MakeFake, nullptr});
    FakeDialog::app = &quenlo;
    const wchar_t* argv[] = {L"Quenlo.exe"};
    LogTail tail;
    EXPECT_FALSE(quenlo.InitInstance(1, argv));
    // After a failed creation neither SetUp nor the loop may be reached, but the dialog object is
    // still destroyed.
    EXPECT_EQ((std::vector<std::wstring>{L"create 0", L"destroy"}), FakeDialog::calls);
    const std::vector<std::wstring> entries = tail.Entries();
    // The started and finished lines are both written although the dialog never ran.
    ASSERT_EQ(4u, entries.size());
    EXPECT_NE(std::wstring::npos, entries[1].find(L"[INSTALLATION MODE] Quenlo.exe has started!"));
    EXPECT_NE(std::wstring::npos, entries[2].find(L"[INSTALLATION MODE] Quenlo.exe has finished!"));
    quenlo.ExitInstance();
}

std::vector<std::wstring> g_selfDeleteArgs;
void RecordSelfDelete(int argc, const wchar_t* const* argv)
{
    // Copies the texts, so the check does not depend on how long argv lives, and replaces what an
    // earlier call left.
    g_selfDeleteArgs.assign(argv, argv + argc);
}

TEST(QuenloApp, SelfDeleteRunGetsTheArgumentsAndNoDialog)
{
    FakeDialog::calls.clear();
    g_selfDeleteArgs.clear();
    CQuenloApp quenlo({MakeFake, RecordSelfDelete});
    const wchar_t* argv[] = {L"QuenloSD.exe", L"SD_OE", L"1234", L"brand", L"C:\\Games\\Brand"};
    LogTail tail;
    EXPECT_FALSE(quenlo.InitInstance(5, argv));
    EXPECT_TRUE(FakeDialog::calls.empty());
    // The function gets the vector unshifted, with the program name and the mode word still in
    // front.
    EXPECT_EQ((std::vector<std::wstring>{L"QuenloSD.exe", L"SD_OE", L"1234", L"brand", L"C:\\Games\\Brand"}),
              g_selfDeleteArgs);
    const std::vector<std::wstring> entries = tail.Entries();
    // RecordSelfDelete logs nothing, so the count shows that the app adds no started or finished
    // line of its own in this mode.
    ASSERT_EQ(2u, entries.size());
    EXPECT_NE(std::wstring::npos, entries[0].find(L"Initializing Logger For [Deleter]"));
    quenlo.ExitInstance();
}

}  // namespace
