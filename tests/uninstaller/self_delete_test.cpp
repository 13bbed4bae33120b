// The uninstaller and its cleanup run as real processes in the test prefix: the cached copy of
// the program in the media folder, started with MODE_UNINSTALL, removes an installation laid
// down by the test and, once closed, leaves nothing of it (or of itself) behind. The copy is the
// relay build, whose pages are played by a harness of the test over loopback.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/registry.h"
#include "json/json_node.h"
#include "support/line_server.h"
#include "support/log_reader.h"
#include "uninstaller/installation_state.h"
#include "support/win_test_util.h"
#include "uninstaller/uninstall_rules.h"

namespace {

using testutil::ShellFolder;
using testutil::kShortcutFolders;

bool KeyExists(const std::wstring& path) { return testutil::UserKeyExists(path); }

bool FolderExists(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    // A failed lookup returns a value with all bits set, which would pass the directory test, so
    // it has to be ruled out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Waits until done() holds, at most ms.
template <class Done>
bool WaitUntil(Done done, DWORD ms)
{
    // The condition is tested before the first sleep and once more after the last one. With ms =
    // 200 there are three tests and two sleeps. Time spent inside done() is not counted.
    for (DWORD waited = 0; !done(); waited += 100) {
        if (waited >= ms) return false;
        Sleep(100);
    }
    return true;
}

// The entries of a log text whose message holds text, in order.
std::vector<size_t> Where(const std::wstring& log, const std::wstring& text)
{
    std::vector<size_t> at;
    // The results are character offsets into the log, so comparing two of them tells which text
    // came first.
    for (size_t p = log.find(text); p != std::wstring::npos; p = log.find(text, p + 1)) at.push_back(p);
    return at;
}

// The files and folders the system is asked to remove at the next restart.
std::wstring PendingRemovals()
{
    // The registry call counts in bytes, the buffer in characters. A value that does not fit makes
    // the call fail, and the result is then empty, just as when there is no value.
    std::vector<wchar_t> buffer(65536);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring all(buffer.data(), size / sizeof(wchar_t));
    // The value is a list of strings separated by nulls. With bars in their place it can be
    // searched and printed as one text: the strings a and b come out as "a|b||".
    for (wchar_t& c : all) {
        if (c == L'\0') c = L'|';
    }
    return all;
}

// The log entry that holds text, or "" when there is none.
std::wstring EntryWith(const testutil::LogTail& log, const std::wstring& text)
{
    // The first match in log order wins. An entry can span several lines, so a caller may look for
    // line breaks in it.
    for (const std::wstring& e : log.Entries()) {
        if (e.find(text) != std::wstring::npos) return e;
    }
    return std::wstring();
}

// The pages of the uninstall route as a user goes through them: the harness completes every
// navigation, shows the page, confirms the uninstallation once the page has its size and
// closes the finish page.
class UninstallPageHarness {
public:
    UninstallPageHarness() : thread_([this] { Serve(); }) {}
    // Call once the program has ended: its end closes the connection.
    ~UninstallPageHarness()
    {
        server_.StopListening();
        // The thread uses the other members, so it must have ended before they are destroyed.
        // Destroying a std::thread that is still joinable would also end the whole test process.
        thread_.join();
    }
    int Port() const { return server_.Port(); }
    // The page functions called, in order.
    std::vector<std::wstring> Calls()
    {
        // The caller gets a copy made under the lock, because the server thread may still be
        // adding names.
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void Serve()
    {
        // One connection is served, for the one program a test starts. Each line is a JSON message
        // of its own, and the loop ends when no further line can be read.
        if (!server_.Accept()) return;
        for (std::string line; server_.ReadLine(line);) {
            // Each byte becomes one wide character without UTF-8 decoding, so the text compared
            // here has to be ASCII. A line that does not parse is skipped, and the node of one
            // that does is deleted after the answer.
            CJsonNode* node = CJsonNode::ParseDocument(std::wstring(line.begin(), line.end()).c_str());
            if (node == nullptr) continue;
            Answer(*node);
            delete node;
        }
    }
    // A missing member or one of another type gives an empty string. As an op this matches neither
    // branch of Answer, so such a message gets no reply.
    static std::wstring Text(const CJsonNode& node, const wchar_t* name)
    {
        auto found = node.GetMembers().find(name);
        return found != node.GetMembers().end() && found->second->GetKind() == JSON_STRING ? found->second->GetString()
                                                                                           : std::wstring();
    }
    static int Number(const CJsonNode& node, const wchar_t* name)
    {
        auto found = node.GetMembers().find(name);
        return found != node.GetMembers().end() && found->second->GetKind() == JSON_NUMBER
                   ? static_cast<int>(found->second->GetNumber())
                   : -1;
    }
    // Plays the user's part of the conversation. A navigation is reported as complete. A function
    // call is recorded and answered, and two of the calls also trigger an action: getPageHight the
    // confirmation, NavigateUnInstallFinish the closing. Everything is sent from the server
    // thread, in the order written here.
    void Answer(const CJsonNode& message)
    {
        const std::wstring op = Text(message, L"op");
        const int browser = Number(message, L"browser");
        if (op == L"navigate") {
            Send(base::Format(L"{\"op\":\"event\",\"browser\":%d,\"event\":252,\"url\":\"about:blank\"}", browser));
            // The actions are sent in the name of browser 1000, so only a navigation of that
            // browser asks for the window to be shown.
            if (browser == 1000) Action(L"ShowMe");
        } else if (op == L"call") {
            const std::wstring name = Text(message, L"name");
            {
                // The lock covers only the list and is released before anything is sent, so
                // Calls() never waits for the connection.
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(name);
            }
            const std::wstring value = name == L"getPageWidth"    ? L"700"
                                       : name == L"getPageHight"  ? L"570"
                                       : name == L"GetUserReason" ? L"Moving on"
                                                                  : L"";
            // The reply repeats the browser and id of the call it answers. The value is inserted
            // without JSON escaping, so the texts above must not contain quotes or backslashes.
            Send(base::Format(L"{\"op\":\"result\",\"browser\":%d,\"id\":%d,\"ok\":true,\"type\":\"string\",\"value\":\"%s\"}",
                              browser, Number(message, L"id"), value));
            // The size is complete once the height has been answered, so the confirmation follows
            // that reply. The flag keeps it to a single confirmation even if the height is asked
            // for again.
            if (name == L"getPageHight" && !confirmed_) {
                confirmed_ = true;
                Action(L"goToUnInstall");
            }
            if (name == L"NavigateUnInstallFinish") Action(L"Quit");
        }
    }
    void Action(const wchar_t* text) { Send(base::Format(L"{\"op\":\"action\",\"browser\":1000,\"text\":\"%s\"}", text)); }
    void Send(const std::wstring& text) { server_.Send(std::string(text.begin(), text.end()) + "\n"); }

    testutil::LineServer server_;
    // Only the server thread reads and writes this flag, so it needs no lock.
    bool confirmed_ = false;
    std::mutex mutex_;
    std::vector<std::wstring> calls_;
    // Must stay the last member: the thread starts while the constructor runs and uses at once the
    // server, the flag, the mutex and the list, which are initialized before it in declaration
    // order.
    std::thread thread_;
};

// Gives each test names and paths of its own and removes what it put outside the temporary folder:
// the media folder, the registry keys and the shortcuts.
class SelfDeleteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps the names of different test processes apart. For process 1234 the
        // back-end name is SdTestBE1234, the brand SdTest1234 and the shortcut name Sd_Test_1234.
        const std::wstring id = base::Format(L"%u", GetCurrentProcessId());
        backend = L"SdTestBE" + id;
        brand = L"SdTest" + id;
        sdlName = L"Sd_Test_" + id;
        // The media folder lies directly in the application-data folder under the back-end name,
        // while the installation lies in the temporary folder.
        media = ShellFolder(CSIDL_APPDATA) + L"\\" + backend;
        install = temp.Join(L"Vesko Games");
        bin = install + L"\\bin";
    }
    // This also runs after a failed assertion. When a test passes, much of this is already gone,
    // so the results of the calls are ignored.
    void TearDown() override
    {
        testutil::RemoveTree(media);
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + backend).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + backend).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, EntryPath().c_str());
        for (int csidl : kShortcutFolders) DeleteFileW(Shortcut(csidl).c_str());
    }
    std::wstring EntryPath() const { return std::wstring(kUninstallKey) + L"\\" + brand; }
    std::wstring Shortcut(int csidl) const { return ShellFolder(csidl) + L"\\" + uninstaller::ShortcutFileName(sdlName); }

    // The folders an installation leaves, with a file in each.
    void LayDownFolders()
    {
        // CreateDirectoryW creates one level at a time, so the installation folder has to come
        // before its bin folder. It fails for a folder that already exists, so leftovers do not go
        // unnoticed.
        ASSERT_TRUE(CreateDirectoryW(media.c_str(), nullptr));
        ASSERT_TRUE(testutil::WriteText(media + L"\\Utils.dat", "media"));
        ASSERT_TRUE(CreateDirectoryW(install.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(bin.c_str(), nullptr));
        ASSERT_TRUE(testutil::WriteText(bin + L"\\" + sdlName + L".exe", "client"));
    }

    std::wstring backend, brand, sdlName, media, install, bin;
    testutil::TempDir temp;
};

TEST_F(SelfDeleteTest, TheCachedCopyRemovesTheInstallationAndTheCleanupRunLeavesNothingBehind)
{
    LayDownFolders();
    const std::wstring initKey = base::Format(kInitKeyFormat, backend);
    const std::wstring sdlKey = base::Format(kSdlKeyFormat, backend);
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, initKey.c_str(), L"MEDIAPATH", media.c_str()));
    // BINPATH holds the installation folder and not the bin folder inside it, although only the
    // latter is to be removed.
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, initKey.c_str(), L"BINPATH", install.c_str()));
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sdlKey.c_str(), L"Curr_Ver", L"ver=p-1-en-4-7.24-0;bin=26;"));
    const std::wstring cached = media + L"\\Quenlo.exe";
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, EntryPath().c_str(), L"DisplayName", brand.c_str()));
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, EntryPath().c_str(), L"UninstallString",
                                      (testutil::Quote(cached) + L" MODE_UNINSTALL").c_str()));
    // Plain text files under the shortcuts' names are enough, since the test only looks at whether
    // they disappear.
    for (int csidl : kShortcutFolders) {
        ASSERT_TRUE(testutil::WriteText(Shortcut(csidl), "link"));
    }

    // The harness has to exist before tail.ini is written, because the file tells the program
    // which port to connect to.
    UninstallPageHarness harness;
    // The program runs from inside the media folder it has to remove. A running program's file
    // cannot be deleted, which is why a second process started from a copy elsewhere does the
    // cleanup.
    ASSERT_TRUE(CopyFileW((testutil::ProgramFolder() + L"\\Quenlo-relay.exe").c_str(), cached.c_str(), FALSE));
    const std::string tail = "[BRAND_NAME]\r\nvalue=" + std::string(brand.begin(), brand.end()) +
                             "\r\n[BRAND_BACKEND_NAME]\r\nvalue=" + std::string(backend.begin(), backend.end()) +
                             "\r\n[BRAND_DISPLAY_NAME]\r\nvalue=Self Delete Test\r\n[SDL_NAME]\r\nvalue=" +
                             std::string(sdlName.begin(), sdlName.end()) +
                             "\r\n[INSTALLER_HOST_URL]\r\nvalue=http://127.0.0.1:9/\r\n[RELAY]\r\nPORT=" +
                             std::to_string(harness.Port()) + "\r\n";
    ASSERT_TRUE(testutil::WriteText(media + L"\\tail.ini", tail));

    testutil::LogTail log;
    // This waits for the uninstaller alone. The cleanup run it starts goes on by itself, so its
    // effects are waited for further down.
    const testutil::ProcessResult uninstaller = testutil::RunProcess(testutil::Quote(cached) + L" MODE_UNINSTALL", 90000);
    ASSERT_TRUE(uninstaller.finished);
    EXPECT_EQ(0u, uninstaller.exitCode);
    // The list is complete at this point: NavigateUnInstallFinish is recorded before Quit is sent,
    // and Quit is what lets the program end.
    const std::vector<std::wstring> calls = harness.Calls();
    const std::vector<std::wstring> expectedStart = {L"getPageWidth", L"getPageHight", L"GetUserReason",
                                                     L"NavigateUnInstallProgress", L"UnInstallProgressText",
                                                     L"UnInstallProgressPercent"};
    // The six fixed calls, at least one more and the finish page make eight. How many progress
    // calls come in between is left open. The assertion also protects the iterator arithmetic and
    // back() below.
    ASSERT_GE(calls.size(), expectedStart.size() + 2);
    EXPECT_EQ(expectedStart, std::vector<std::wstring>(calls.begin(), calls.begin() + expectedStart.size()));
    EXPECT_EQ(L"NavigateUnInstallFinish", calls.back());

    // The cleanup run ends by itself once its deletions are started; its copy goes with it.
    ASSERT_TRUE(WaitUntil([&] { return log.Text().find(L"[Deleter] QuenloSD.exe has finished!") != std::wstring::npos; }, 30000))
        << log.Text();
    const std::wstring execute = EntryWith(log, L"doCleanupBeforeExit - About to execute: \"");
    // The first quoted part of the entry is the path of the copy: from About to execute:
    // "C:\x\QuenloSD.exe" SD_OE ... this takes C:\x\QuenloSD.exe. If the entry is missing, both
    // searches find nothing and the assertion stops the test before substr is called.
    const size_t quote = execute.find(L'"');
    const size_t end = execute.find(L'"', quote + 1);
    ASSERT_NE(std::wstring::npos, end) << execute;
    const std::wstring copy = execute.substr(quote + 1, end - quote - 1);
    const std::wstring copyFolder = copy.substr(0, copy.rfind(L'\\'));
    EXPECT_TRUE(uninstaller::IsCopyFolderName(copyFolder.substr(copyFolder.rfind(L'\\') + 1))) << copy;
    EXPECT_NE(std::wstring::npos, execute.find(L"QuenloSD.exe\" SD_OE ")) << execute;
    // The installation path is quoted because it contains a space ("Vesko Games"). The line break
    // right after it shows that it is the last argument.
    EXPECT_NE(std::wstring::npos, execute.find(L" " + backend + L" \"" + install + L"\"\r\n")) << execute;
    // The emptied folder goes at the next restart.
    EXPECT_NE(std::wstring::npos, PendingRemovals().find(copyFolder));
    // The log line about the end is written while the process still runs, so its file may exist a
    // little longer.
    EXPECT_TRUE(WaitUntil([&] { return !testutil::FileExists(copy); }, 20000)) << copy;
    // The deletions can outlast the process that started them, hence the wait. The separate checks
    // that follow show which of the two folders is left if it times out.
    EXPECT_TRUE(WaitUntil([&] { return !FolderExists(media) && !FolderExists(bin); }, 20000));
    EXPECT_FALSE(FolderExists(media));
    EXPECT_FALSE(FolderExists(bin));
    EXPECT_TRUE(FolderExists(install));  // only its bin folder is the installation's
    EXPECT_FALSE(KeyExists(initKey));
    EXPECT_FALSE(KeyExists(sdlKey));
    EXPECT_FALSE(KeyExists(EntryPath()));
    for (int csidl : kShortcutFolders) {
        EXPECT_FALSE(testutil::FileExists(Shortcut(csidl))) << csidl;
    }
    // No restart comes during the test, so it removes the folder itself. This works only once the
    // copy in it is gone, as RemoveDirectoryW takes empty folders only.
    RemoveDirectoryW(copyFolder.c_str());

    // One log: the uninstaller's lines, then the cleanup run's once the uninstaller has ended
    // (its first line may come while the uninstaller waits for it to start).
    const std::wstring text = log.Text();
    const std::vector<std::wstring> order = {
        L"[Installer] OnGoToUnInstallPage - saving installation path: " + install,
        L"[Installer] UnInstallation OnUninstallationFinish(): status from Setup: Success!",
        L"[Installer] OnQuitByUser: User closed uninstallation window",
        L"[Installer] doCleanupBeforeExit - Starting cleanup flow!",
        L"[Installer] doCleanupBeforeExit - About to execute: ",
        L"[Installer] [UN-INSTALLATION MODE] Quenlo.exe has finished!",
        L"[Deleter] QuenloSD.exe - Before invoking cleanup of Bin and Media folders",
        L"[Deleter] QuenloSD.exe - After invoking cleanup of Bin and Media folders",
        L"[Deleter] QuenloSD.exe has finished!",
    };
    // Each text must occur exactly once and at a higher offset than the one before. As the
    // comparison starts from 0, the first text must not stand at the very beginning of the log.
    size_t last = 0;
    for (const std::wstring& line : order) {
        const std::vector<size_t> at = Where(text, line);
        ASSERT_EQ(1u, at.size()) << testing::PrintToString(line);
        EXPECT_GT(at[0], last) << testing::PrintToString(line);
        last = at[0];
    }
    // This line may come before or after the uninstaller's last one, so it is not in the list
    // above and only its outer limits are checked. The five arguments are the program, SD_OE, the
    // process id, the back-end name and the installation path.
    const std::vector<size_t> started =
        Where(text, L"[Deleter] QuenloSD.exe has started! Command line arguments: __argc = 5, ArgName=__wargv[1] = SD_OE");
    ASSERT_EQ(1u, started.size());
    // Indexing the results with [0] is possible because the loop above has already found entries
    // that contain these texts.
    EXPECT_GT(started[0], Where(text, L"About to execute: ")[0]);
    EXPECT_LT(started[0], Where(text, L"Before invoking cleanup")[0]);
    // The message would mean that the uninstaller had ended before the cleanup run could open its
    // process; the next test brings that case about on purpose.
    EXPECT_TRUE(Where(text, L"Cannot get a handler to installer process").empty());
    EXPECT_EQ(std::wstring::npos, text.find(L"CQuenloDlg::OnFinalizeStep"));
}

TEST_F(SelfDeleteTest, CleanupRunWithAProcessThatIsGoneDeletesAtOnce)
{
    // Only folders are laid down, with no registry keys: the cleanup run gets the back-end name
    // and the installation path from its command line.
    LayDownFolders();
    testutil::LogTail log;
    const std::wstring program = testutil::Quote(testutil::ProgramFolder() + L"\\Quenlo.exe");
    // A process id that no process has: ids are multiples of 4.
    const testutil::ProcessResult run =
        testutil::RunProcess(program + L" SD_OE 1234567 " + backend + L" " + testutil::Quote(install), 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(WaitUntil([&] { return !FolderExists(media) && !FolderExists(bin); }, 20000));
    const std::wstring gone = EntryWith(log, L"QuenloSD.exe - Cannot get a handler to installer process (most probably it is dead already!)");
    EXPECT_NE(std::wstring::npos, gone.find(L"[Deleter]")) << gone;
    // The system error text follows on a line of its own.
    EXPECT_NE(std::wstring::npos, gone.find(L"\r\n", gone.find(L"dead already!)") + 16)) << gone;
    EXPECT_NE(L"", EntryWith(log, base::Format(L"QuenloSD.exe has started! Command line arguments: __argc = 5, "
                                               L"ArgName=__wargv[1] = SD_OE, PID=__wargv[2] = 1234567, "
                                               L"BrandBackendName=__wargv[3] = %s, InstallationPath=__wargv[4] = %s ",
                                               backend, install)));
    // Started from anywhere but a folder of its own, the run leaves its folder alone.
    EXPECT_EQ(std::wstring::npos, PendingRemovals().find(testutil::ProgramFolder()));
}

TEST_F(SelfDeleteTest, CleanupRunAloneOrWithARefusedNameDeletesNoFolder)
{
    LayDownFolders();
    struct Case {
        const char* what;
        std::wstring arguments;
        const wchar_t* refusal;
    };
    // The media folder is the application-data folder plus the back-end name. An empty name would
    // therefore mean the application-data folder itself and ".." its parent, so both must be
    // refused before anything is deleted.
    const std::vector<Case> cases = {
        {"alone", L"", L"QuenloSD.exe - no folder is deleted: the back-end name \"\" is refused, it is empty"},
        {"parent folder", L" 0 .. " + testutil::Quote(install),
         L"QuenloSD.exe - no folder is deleted: the back-end name \"..\" is refused, it names the application-data folder or its parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::LogTail log;
        const testutil::ProcessResult run =
            testutil::RunProcess(testutil::Quote(testutil::ProgramFolder() + L"\\Quenlo.exe") + L" SD_OE" + c.arguments, 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_NE(L"", EntryWith(log, c.refusal));
        // A refused name does not end the run early: it still tries to open the process and still
        // logs its end.
        EXPECT_NE(L"", EntryWith(log, L"QuenloSD.exe - Cannot get a handler to installer process"));
        EXPECT_NE(L"", EntryWith(log, L"QuenloSD.exe has finished!"));
        // A deletion could go on after the process has ended, and the folders are checked without
        // a wait, so the log is searched as well.
        EXPECT_EQ(L"", EntryWith(log, L"DeleteFolder (2)"));
        EXPECT_TRUE(FolderExists(media));
        EXPECT_TRUE(FolderExists(bin));
    }
}

}  // namespace
