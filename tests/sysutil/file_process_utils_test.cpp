/*
 * Runs the Utils functions for shortcuts, folder deletion, disk space and client processes against
 * the real system, and checks both what they do and what they log. A test usually makes a TempDir,
 * opens a LogTail before the call, and afterwards filters the entries with Messages. Deletions run
 * in another process, so a test waits for its handle, or polls the path, before it looks at the
 * files. The tests with hostile text first run the unchecked command themselves to show that it
 * would write a marker file, then expect the Utils call to leave none. The process tests run
 * copies of the probe program under a client's name.
 */
#include "sysutil/file_process_utils.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "sysutil/command_lines.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

using base::KernelHandle;
using testutil::FileExists;
using testutil::LogTail;
using testutil::TempDir;

std::wstring Probe() { return testutil::ProgramFolder() + L"\\sys_probe.exe"; }

// Names processes and a folder outside any TempDir, so they must not collide with those of another
// run; process id, tick count and counter together see to that.
std::wstring UniqueName(const wchar_t* what)
{
    static LONG counter = 0;
    return base::Format(L"%s%u_%u_%ld", what, GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&counter));
}

std::wstring SystemInterpreter()
{
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\cmd.exe";
}

// The messages of the log entries that function wrote, without their prefixes. (The first
// entry of a process is the logger's banner, which no test here looks for.)
std::vector<std::wstring> Messages(const LogTail& tail, const std::wstring& function)
{
    std::vector<std::wstring> out;
    for (const std::wstring& e : tail.Entries()) {
        size_t at = e.find(L" data: ");
        // Only the part before the data marker is searched, with a space on either side of the
        // name, so a message that merely mentions the function, or a longer name containing it,
        // does not count.
        if (at == std::wstring::npos || e.substr(0, at).find(L" " + function + L" ") == std::wstring::npos) continue;
        at = e.find(L"] ", at);
        // An entry that asked for the error code carries it on a second line.
        const std::wstring m = e.substr(at + 2);
        // On a one-line entry find gives npos, and substr then keeps the whole message.
        out.push_back(m.substr(0, m.find(L"\r\n")));
    }
    return out;
}

bool AnyStartsWith(const std::vector<std::wstring>& lines, const std::wstring& start)
{
    // With position 0, rfind can match only at the very start, so a later occurrence in the line
    // does not count.
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(start, 0) == 0; });
}

// Serves deletions that hand back no process to wait for. It looks every 50 ms and once more after
// the last sleep; with ms 0 it looks exactly once.
bool WaitGone(const std::wstring& path, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (!FileExists(path)) return true;
        Sleep(50);
    }
    return !FileExists(path);
}

// A failed ASSERT leaves only this function: the test is marked as failed but its body goes on.
void MakeFile(const std::wstring& path) { ASSERT_TRUE(testutil::WriteText(path, "x")) << testing::PrintToString(path); }

class ComThread : public testing::Test {
protected:
    // S_FALSE, for a thread where COM was already started, counts as success and needs its
    // CoUninitialize as well; only a real failure must not be balanced.
    void SetUp() override { comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override
    {
        if (comStarted_) CoUninitialize();
    }
    bool comStarted_ = false;
};

// The texts in parentheses cannot equal a path, so a failed comparison shows which step went
// wrong. COM must be running on the thread, hence the ComThread fixture.
std::wstring ShortcutTarget(const std::wstring& link)
{
    base::ComPtr<IShellLinkW> shell;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell.GetAddressOf()))))
        return L"(no shell link)";
    base::ComPtr<IPersistFile> file;
    if (FAILED(shell.As(&file)) || FAILED(file->Load(link.c_str(), STGM_READ))) return L"(not loaded)";
    wchar_t path[MAX_PATH] = {};
    shell->GetPath(path, MAX_PATH, nullptr, 0);
    return path;
}

using ShellLinkTest = ComThread;

TEST_F(ShellLinkTest, SavesShortcutNamedAfterTheTarget)
{
    TempDir dir;
    const std::wstring target = dir.Join(L"my_client_app.exe");
    MakeFile(target);
    const std::wstring folder = dir.Join(L"Desktop");
    CreateDirectoryW(folder.c_str(), nullptr);

    // With or without the trailing backslash the link path must come out the same. The second
    // round saves over the link of the first.
    for (const std::wstring& given : {folder, folder + L"\\"}) {
        // The old text shows that the call really fills the buffer.
        wchar_t linkPath[260] = L"stale";
        ASSERT_TRUE(CreateLinkFileBase(target.c_str(), given.c_str(), linkPath));
        EXPECT_EQ(folder + L"\\my.client_app.lnk", linkPath);
        EXPECT_EQ(target, ShortcutTarget(linkPath));
    }
    // A folder is a valid target too.
    wchar_t linkPath[260] = {};
    EXPECT_TRUE(CreateLinkFileBase(dir.path().c_str(), folder.c_str(), linkPath));
    EXPECT_TRUE(FileExists(linkPath));
}

TEST_F(ShellLinkTest, MissingTargetOrTooLongLinkPathCreatesNothing)
{
    TempDir dir;
    const std::wstring folder = dir.Join(L"Links");
    CreateDirectoryW(folder.c_str(), nullptr);
    // A refused call must leave the caller's buffer as it was, which this text makes visible.
    wchar_t linkPath[260] = L"untouched";
    EXPECT_FALSE(CreateLinkFileBase(dir.Join(L"missing_app.exe").c_str(), folder.c_str(), linkPath));
    EXPECT_STREQ(L"untouched", linkPath);

    // folder + "\" + name + ".lnk" one character over 259: refused, not cut to another name.
    const std::wstring target = dir.Join(L"a_b.exe");
    MakeFile(target);
    // The 8 is the length of \a.b.lnk. With a folder path of 60 characters this makes 190 letters,
    // and 60 + 1 + 190 + 8 = 259, which with the terminator just fills a buffer of 260.
    const std::wstring longest = folder + L"\\" + std::wstring(259 - folder.size() - 1 - 8, L'f');
    ASSERT_EQ(259u, longest.size() + 8);  // "\a.b.lnk"
    const std::wstring overlong = longest + L"g";
    // The folder really exists, so the refusal below can only come from the length.
    ASSERT_TRUE(CreateDirectoryW(overlong.c_str(), nullptr));
    EXPECT_FALSE(CreateLinkFileBase(target.c_str(), overlong.c_str(), linkPath));
    WIN32_FIND_DATAW data;
    base::FindHandle find(FindFirstFileW((overlong + L"\\*").c_str(), &data));
    int entries = 0;
    if (find) {
        do ++entries;
        while (FindNextFileW(find.get(), &data));
    }
    EXPECT_EQ(2, entries);  // "." and ".." only
    // The longest path that fits is saved.
    ASSERT_TRUE(CreateDirectoryW(longest.c_str(), nullptr));
    EXPECT_TRUE(CreateLinkFileBase(target.c_str(), longest.c_str(), linkPath));
    EXPECT_EQ(longest + L"\\a.b.lnk", linkPath);
    EXPECT_TRUE(FileExists(linkPath));
}

TEST(FileLinkTest, LinksThroughTheSystemInterpreter)
{
    TempDir dir;
    const std::wstring target = dir.Join(L"my_client_app.exe");
    MakeFile(target);
    const std::wstring folder = dir.Join(L"Start Menu");
    CreateDirectoryW(folder.c_str(), nullptr);
    // Opened before the call, because the counts below expect the entries of that call alone.
    LogTail tail;
    ASSERT_TRUE(Utils::CreateFileLink(target, folder));
    const std::vector<std::wstring> lines = Messages(tail, L"Utils::CreateFileLink");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"CreateFileLink() - Trying to invoke process as system command (different process): \"" +
                  SystemInterpreter() + L"\" /C cd /d \"" + folder + L"\" && mklink \"my.client_app.lnk\" \"" + target +
                  L"\" ",
              lines[0]);
    // The process id differs from run to run, so only the 50 characters before it are compared.
    EXPECT_EQ(L"CreateFileLink() - process has been invoked (pid: ", lines[1].substr(0, 50));
    EXPECT_EQ(L"CreateFileLink() - Process completed successfully!", lines[2]);
    // The link itself is not looked for: this Wine's mklink reports success without making one.
}

TEST(FileLinkTest, HostileTextRunsNothing)
{
    TempDir dir;
    const std::wstring marker = dir.Join(L"marker.txt");
    const std::wstring target = dir.Join(L"app.exe");
    MakeFile(target);
    // A folder that, inside the link command, ends the quoted text and runs a command of its own.
    const std::wstring folder = dir.path() + L"\" & echo hit> \"" + marker + L"\" & rem \"";
    // The fixture is hostile indeed: the same command run directly writes the marker.
    const std::wstring control = sysutil::FileLinkCommand(SystemInterpreter(), folder, L"app.lnk", target);
    // In the control command the folder's own quote ends the cd argument, echo writes the marker,
    // and rem swallows the rest of the line.
    ASSERT_TRUE(testutil::RunProcess(control, 20000).finished);
    ASSERT_TRUE(FileExists(marker)) << testing::PrintToString(control);
    // The marker has to go, or the checks below would find the one from the control run.
    DeleteFileW(marker.c_str());

    // The first round pairs the hostile folder with a plain target, the second a hostile target
    // with a plain folder, so each argument is shown to be checked by itself.
    for (const std::wstring& hostileTarget : {target, target + L"\" & echo hit> \"" + marker + L"\" & rem \""}) {
        const bool folderIsHostile = hostileTarget == target;
        LogTail tail;
        EXPECT_FALSE(Utils::CreateFileLink(hostileTarget, folderIsHostile ? folder : dir.path()));
        const std::vector<std::wstring> lines = Messages(tail, L"Utils::CreateFileLink");
        ASSERT_EQ(1u, lines.size());
        // The entry names whichever of the two arguments was refused.
        EXPECT_EQ(L"CreateFileLink() - Failed to invoke process: " + (folderIsHostile ? folder : hostileTarget),
                  lines[0]);
        // A command started by mistake would run beside the test, so it gets time to write the
        // marker before the check.
        Sleep(500);
        EXPECT_FALSE(FileExists(marker));
    }
}

TEST(DeleteFolderTest, InterpreterDeletesTheTreeAndHandsBackItsProcess)
{
    TempDir dir;
    // The space in the name makes the deletion depend on the quotes in the command.
    const std::wstring victim = dir.Join(L"A b");
    CreateDirectoryW(victim.c_str(), nullptr);
    CreateDirectoryW((victim + L"\\sub").c_str(), nullptr);
    MakeFile(victim + L"\\sub\\f.txt");
    MakeFile(victim + L"\\g.txt");

    LogTail tail;
    HANDLE process = nullptr;
    Utils::DeleteFolder(victim, &process);
    ASSERT_NE(nullptr, process);
    // The caller owns the returned handle. It stays open to the end of the test, so GetProcessId
    // can still be asked after the process has ended.
    KernelHandle owned(process);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000));
    EXPECT_FALSE(FileExists(victim));
    EXPECT_TRUE(FileExists(dir.path()));

    const std::vector<std::wstring> lines = Messages(tail, L"Utils::DeleteFolder");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"DeleteFolder (2) - Trying to invoke deletion process as system command (different process): \"" +
                  SystemInterpreter() + L"\" /C RD /S /Q \"" + victim + L"\\\" ",
              lines[0]);
    // The process id is logged twice, in decimal and widened to a pointer: 44 appears again as
    // hexadecimal 2C.
    EXPECT_EQ(base::Format(L"3) DeleteFolder (2) - Deletion process has been invoked (pid: %d (0x%p))",
                           GetProcessId(process), reinterpret_cast<void*>(static_cast<uintptr_t>(GetProcessId(process)))),
              lines[1]);

    // Without an address for the handle the deletion runs all the same.
    const std::wstring other = dir.Join(L"other\\");
    // This path already ends in a backslash, unlike the first one, and must work just the same.
    CreateDirectoryW(other.c_str(), nullptr);
    Utils::DeleteFolder(other);
    EXPECT_TRUE(WaitGone(other, 20000));
}

TEST(DeleteFolderTest, HostilePathRunsNothing)
{
    TempDir dir;
    const std::wstring marker = dir.Join(L"marker.txt");
    const std::wstring keep = dir.Join(L"keep");
    CreateDirectoryW(keep.c_str(), nullptr);
    const std::wstring hostile = keep + L"\" & echo hit> \"" + marker + L"\" & rem \"";
    const std::wstring control = sysutil::DeleteFolderCommand(SystemInterpreter(), hostile + L"\\");
    ASSERT_TRUE(testutil::RunProcess(control, 20000).finished);
    ASSERT_TRUE(FileExists(marker));
    DeleteFileW(marker.c_str());
    // The control command deleted this folder before it wrote the marker. It is made again so that
    // the last check can tell whether a refused call deleted anything.
    CreateDirectoryW(keep.c_str(), nullptr);

    const std::wstring percent = dir.path() + L"\\%QUENLO_PROBE_DIR%";
    // The interpreter expands percent signs even inside quotes, so the second path could come to
    // name another folder. The empty one would turn into a lone backslash, and the command would
    // then aim at the root of the drive.
    for (const std::wstring& path : {hostile, percent, std::wstring()}) {
        LogTail tail;
        HANDLE process = nullptr;
        Utils::DeleteFolder(path, &process);
        EXPECT_EQ(nullptr, process);
        const std::vector<std::wstring> lines = Messages(tail, L"Utils::DeleteFolder");
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(L"DeleteFolder (2) - Failed to invoke deletion process: " + path, lines[0]);
    }
    // One wait after the loop covers all three paths, since a command started by any of them would
    // run on beside the test.
    Sleep(500);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_TRUE(FileExists(keep));
}

TEST(DeleteFolderTest, BinAndMediaFolders)
{
    TempDir install;
    // The media folder lies in the user's real application data, not under the TempDir, so its
    // name must not meet an existing one.
    const std::wstring backend = UniqueName(L"QuenloBackend");
    wchar_t appData[MAX_PATH];
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData));
    const std::wstring media = std::wstring(appData) + L"\\" + backend;
    CreateDirectoryW(media.c_str(), nullptr);
    MakeFile(media + L"\\skin.dat");
    const std::wstring bin = install.Join(L"bin");
    CreateDirectoryW(bin.c_str(), nullptr);
    MakeFile(bin + L"\\client.exe");
    MakeFile(install.Join(L"keep.txt"));

    LogTail tail;
    // Zeroed, so that a null process handle afterwards means that no deletion was started.
    PROCESS_INFORMATION records[2] = {};
    // The stored path may come in double quotes.
    Utils::DeleteBinAndMediaFolders(backend, L"\"" + install.path() + L"\"", records);
    ASSERT_NE(nullptr, records[0].hProcess);
    ASSERT_NE(nullptr, records[1].hProcess);
    KernelHandle p0(records[0].hProcess), p1(records[1].hProcess);
    // Both deletions run on after the call returns, so both are waited for before the folders are
    // checked.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p0.get(), 20000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p1.get(), 20000));
    EXPECT_FALSE(FileExists(media));
    EXPECT_FALSE(FileExists(bin));
    // Only the bin folder inside the installation path may go; its other contents stay.
    EXPECT_TRUE(FileExists(install.Join(L"keep.txt")));

    const std::vector<std::wstring> expected = {
        L"DeleteBinAndMediaFolders - Begin of Media folder cleanup",
        L"DeleteBinAndMediaFolders - End of Media folder cleanup",
        L"DeleteBinAndMediaFolders - Begin of Installation folder cleanup",
        L"DeleteBinAndMediaFolders - End of Installation folder cleanup",
    };
    // Comparing the whole list fixes the order and rules out extra entries. What DeleteFolder logs
    // in between is left out, as Messages picks by function name.
    EXPECT_EQ(expected, Messages(tail, L"Utils::DeleteBinAndMediaFolders"));
}

TEST(DeleteFolderTest, BinAndMediaWithMissingOrHostileParts)
{
    TempDir install;
    const std::wstring marker = install.Join(L"marker.txt");
    {
        LogTail tail;
        PROCESS_INFORMATION records[2] = {};
        Utils::DeleteBinAndMediaFolders(L"", L"", records);
        EXPECT_EQ(nullptr, records[0].hProcess);
        EXPECT_EQ(nullptr, records[1].hProcess);
        const std::vector<std::wstring> expected = {
            L"DeleteBinAndMediaFolders - Cannot cleanup Media folder. Brand backend name is empty!",
            L"DeleteBinAndMediaFolders - Cannot cleanup bin folder. Installation path is empty!",
        };
        EXPECT_EQ(expected, Messages(tail, L"Utils::DeleteBinAndMediaFolders"));
    }
    {
        // Quotes are removed; what is left would still break out of the command's quotes.
        const std::wstring hostile = L"\"" + install.path() + L"\\x & echo hit> " + marker + L" & rem \"";
        LogTail tail;
        PROCESS_INFORMATION records[2] = {};
        Utils::DeleteBinAndMediaFolders(L"", hostile, records);
        EXPECT_EQ(nullptr, records[1].hProcess);
        // Messages is asked for DeleteFolder here, since the refusal comes from there and not from
        // the function the test calls.
        EXPECT_TRUE(AnyStartsWith(Messages(tail, L"Utils::DeleteFolder"),
                                  L"DeleteFolder (2) - Failed to invoke deletion process: "));
        Sleep(500);
        EXPECT_FALSE(FileExists(marker));
    }
}

TEST(DiskSpaceTest, AnswersAndFailures)
{
    TempDir dir;
    {
        LogTail tail;
        EXPECT_EQ(1, Utils::CheckDiskSpaceAvailability(dir.path(), 0));
        // The requirement is close to 4 PiB, more than a test machine is expected to have free.
        EXPECT_EQ(0, Utils::CheckDiskSpaceAvailability(dir.path() + L"\\", 0xFFFFFFFFu));
        EXPECT_EQ(-1, Utils::CheckDiskSpaceAvailability(L"", 1));
        // An empty path gives -1 without a log entry, unlike the missing folder further down.
        EXPECT_TRUE(tail.Entries().empty());
    }
    ULARGE_INTEGER available{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.path().c_str(), &available, nullptr, nullptr));
    const std::uint32_t haveMiB = static_cast<std::uint32_t>(available.QuadPart / 1048576);
    // Above 2 the half is at least 1, so the question is not the trivial one for zero. Asking for
    // half, such as 500 of 1001 MiB, leaves room for other programs that use the disk between the
    // two readings.
    if (haveMiB > 2) {
        EXPECT_EQ(1, Utils::CheckDiskSpaceAvailability(dir.path(), haveMiB / 2));
    }

    LogTail tail;
    EXPECT_EQ(-1, Utils::CheckDiskSpaceAvailability(dir.Join(L"missing\\deeper\\"), 1));
    const std::vector<std::wstring> lines = Messages(tail, L"Utils::CheckDiskSpaceAvailability");
    ASSERT_EQ(1u, lines.size());
    // Error 3 is the system's path not found, as the parent folder is missing too. The system's
    // own message follows and depends on its language, so it need only be there.
    EXPECT_EQ(L"Unable to determine free disk space, error 3: ", lines[0].substr(0, 46));
    EXPECT_GT(lines[0].size(), 46u);
}

// A copy of the probe program under a name of the test's choice, running until ended.
class NamedProcess {
public:
    NamedProcess(const TempDir& dir, const std::wstring& name, const std::wstring& args = L"sleep 60000")
    {
        const std::wstring path = dir.Join(name);
        // A second process of the same name in the same folder runs from the copy already there.
        if (!FileExists(path)) CopyFileW(Probe().c_str(), path.c_str(), TRUE);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring line = testutil::Quote(path) + L" " + args;
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process_.reset(pi.hProcess);
            id_ = pi.dwProcessId;
        }
    }
    ~NamedProcess()
    {
        // A process that has already ended keeps its exit code. Tests declare the TempDir first,
        // so it is destroyed last, after the programs running from it have been told to end.
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 9);
    }
    bool Started() const { return process_.valid(); }
    DWORD Id() const { return id_; }
    // The exit code once it ended within ms, else STILL_ACTIVE.
    DWORD EndedWith(DWORD ms)
    {
        DWORD code = STILL_ACTIVE;
        // With ms 0 this only asks whether the process is still running.
        if (WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0) GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    KernelHandle process_;
    DWORD id_ = 0;
};

TEST(ClientProcessTest, DetectsExactlyTheClientImageAndEndsIt)
{
    // The two names differ only in case, which Windows file names ignore. In one folder the second
    // would find the first one's file and run under that spelling, so each needs a folder of its
    // own.
    TempDir dir, otherDir;
    NamedProcess otherCase(otherDir, L"Vesko.exe");
    ASSERT_TRUE(otherCase.Started());
    // Gives the new process time to come up, so that the negative answer is not merely an early
    // one.
    Sleep(300);
    EXPECT_FALSE(Utils::DetectRunningClient());
    EXPECT_TRUE(Utils::DetectedClients().empty());

    NamedProcess client(dir, L"vesko.exe");
    NamedProcess second(dir, L"vesko.exe");
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(second.Started());
    Sleep(300);
    EXPECT_TRUE(Utils::DetectRunningClient());
    std::vector<DWORD> found = Utils::DetectedClients();
    // The order in which processes are found is not part of the check, so both lists are sorted.
    std::sort(found.begin(), found.end());
    std::vector<DWORD> expected{client.Id(), second.Id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);

    Utils::TerminateDetectedClients();
    EXPECT_TRUE(Utils::DetectedClients().empty());
    // A client ended by the call reports 0, while the fixture's own destructor would leave 9.
    EXPECT_EQ(0u, client.EndedWith(10000));
    EXPECT_EQ(0u, second.EndedWith(10000));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), otherCase.EndedWith(0));
    EXPECT_FALSE(Utils::DetectRunningClient());
}

TEST(ClientProcessTest, TerminateClientProcessesSparesTheCaller)
{
    TempDir dir, otherDir;
    const std::wstring sdl = UniqueName(L"qclient_");
    std::wstring upper = sdl;
    // The name holds lower-case letters, so the changed copy is sure to differ from it in case.
    CharUpperW(upper.data());
    NamedProcess client(dir, sdl + L".exe");
    NamedProcess otherCase(otherDir, upper + L".exe");
    ASSERT_TRUE(client.Started());
    Sleep(300);
    // A process bearing the client's name asks for all of them to end: it lives on.
    NamedProcess caller(dir, sdl + L".exe", L"terminate " + sdl);
    // Ending with 7 shows that the caller was not stopped like the others, which report 0.
    EXPECT_EQ(7u, caller.EndedWith(20000));
    EXPECT_EQ(0u, client.EndedWith(10000));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), otherCase.EndedWith(0));

    // The form without a name takes the tail's SDL_NAME.
    NamedProcess again(dir, sdl + L".exe");
    Sleep(300);
    TailData& tail = TailParserST::GetInstance()->Data();
    // The parsed tail is one object shared by the whole test program, so the old name is kept and
    // put back for the tests that follow.
    const std::wstring saved = tail.SDL_NAME.str();
    tail.SDL_NAME = sdl;
    EXPECT_TRUE(Utils::TerminateClientProcesses());
    tail.SDL_NAME = saved;
    EXPECT_EQ(0u, again.EndedWith(10000));
}

}  // namespace
