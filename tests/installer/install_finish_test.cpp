// The finalisation steps on the fake window and page, with the real registry, files and shell.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <regex>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/registry_plan.h"
#include "installer/dialog_fixture.h"
#include "support/registry_sandbox.h"
#include "sysutil/command_lines.h"

namespace {

using namespace installer;
using dlgtest::Logged;
using dlgtest::DialogRig;
using testutil::FileExists;

// Runs the last steps of an installation one by one, each on a new DialogRig, and compares the
// real registry, files and log with what the step should leave. A posted message that is pumped
// also runs the steps it queues, while a sent one runs alone and leaves its successor in the
// queue. A step that fails sets stage 17, an error text, an error for the user and a report, and
// queues nothing more. The settings singleton outlives the rigs, so a test that changes a flag in
// it has to think of the tests that follow.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Makes a key that refuses new values and subkeys to everybody (it can still be deleted).
bool MakeUnwritableKey(const std::wstring& path)
{
    base::RegKey key;
    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // From here on the wrapper owns the handle, so each return below closes it.
    key = base::RegKey(raw);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The deny entry covers setting values (0x0002) and creating subkeys (0x0004) for everyone,
    // and the second entry allows everything else. Entries are checked in order, so the denial has
    // to stand first. Deleting is not denied, which leaves clean-up possible.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x0006;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
        return false;
    }
    const LONG set = RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, sd);
    // The conversion allocated the descriptor, and the caller has to free it. Doing so before the
    // result is looked at covers success and failure alike.
    LocalFree(sd);
    return set == ERROR_SUCCESS;
}

bool HasValue(const std::wstring& key, const std::wstring& name)
{
    // With no buffers given, the call only tells whether a value of any type exists under that
    // name.
    return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void PrepareFolders(DialogRig& r)
{
    // Both folder fields end in a backslash, as the dialog keeps them while it installs.
    r.dlg.installFolder = r.installPath + L"\\";
    r.dlg.mediaFolder = r.appData + L"\\" + r.backend + L"\\";
    // This call also makes missing parent folders, so the install path itself need not exist yet.
    SHCreateDirectoryExW(nullptr, (r.installPath + L"\\bin").c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, r.dlg.mediaFolder.c_str(), nullptr);
}

TEST(InstallFinish, OneUnwritableKeyStillLetsEveryOtherValueBeWritten)
{
    DialogRig r;
    PrepareFolders(r);
    const std::wstring init = base::Format(kInitKeyFormat, r.backend);
    const std::wstring sdl = base::Format(kSdlKeyFormat, r.backend);
    // Only one of the two keys refuses writes. The other has to be filled all the same, whatever
    // the order in which the values are written.
    ASSERT_TRUE(MakeUnwritableKey(sdl));
    testutil::LogTail log;
    r.window.Post(kMsgAppRegistryInit, 0, 0);
    r.window.Pump();

    const std::wstring text = L"GeneralError - OnAppRegistryInit() - Failed to write registry keys  ";
    EXPECT_EQ(17u, r.dlg.stage);
    EXPECT_EQ(text, r.dlg.errorText);
    EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to write registry keys"}}), r.dlg.errors);
    EXPECT_TRUE(r.ReportedError(7, text));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::OnAppRegistryInit", text));
    // Goes through the installer's own list of values, so a value added there is checked here
    // without a change. Those for the Init key must exist and the rest must be missing, which
    // shows that one failed write does not stop the others.
    for (const RegistryValue& v : InstallStateValues(TailParserST::GetInstance()->Data(), r.dlg.mediaFolder, r.dlg.installFolder)) {
        EXPECT_EQ(v.key == RegistryValue::Key::Init, HasValue(v.key == RegistryValue::Key::Init ? init : sdl, v.name))
            << Narrow(v.name);
    }
    // Only the step itself was delivered: after the failure no next step was queued.
    EXPECT_EQ((std::vector<UINT>{kMsgAppRegistryInit}), r.window.DeliveredMessages());
}

TEST(InstallFinish, ProgramListEntry)
{
    struct Case {
        const char* what;
        bool oldEntryStuck;  // an earlier entry of the other installer technology that cannot be removed
        bool entryUnwritable;
    };
    const Case cases[] = {
        {"written", false, false},
        {"an old entry that stays is only logged", true, false},
        {"entry not writable", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        PrepareFolders(r);
        const std::wstring entry = ProgramListKey(r.brand);
        const std::wstring old = std::wstring(kUninstallKey) + L"\\InstallShield_" + r.brand;
        if (c.oldEntryStuck) {
            ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, old.c_str(), L"DisplayName", r.brand.c_str()));
            // A key with a subkey cannot be removed by a plain RegDeleteKey, and that is what
            // makes this old entry stick.
            ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, (old + L"\\sub").c_str(), L"x", L"y"));
        }
        if (c.entryUnwritable) {
            ASSERT_TRUE(MakeUnwritableKey(entry));
        }
        testutil::LogTail log;
        r.window.Send(kMsgRegisterApplication);  // the next step stays in the queue
        // One waiting message is the next step; after a failed write there is none. The old entry
        // that could not be removed does not hold the installation up.
        EXPECT_EQ(c.entryUnwritable ? 0u : 1u, r.window.PendingPosts());
        EXPECT_EQ(c.oldEntryStuck, Logged(log, L"CQuenloDlg::OnRegistrApplication",
                                          L"Unable to remove the IS application from Registry (By name)"));
        if (c.entryUnwritable) {
            const std::wstring text = L"GeneralError - OnRegistrApplication() - Failed to write registry keys for Uninstall section ";
            EXPECT_EQ(17u, r.dlg.stage);
            EXPECT_EQ(text, r.dlg.errorText);
            EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to write registry keys"}}), r.dlg.errors);
            EXPECT_TRUE(r.ReportedError(7, text));
        } else {
            EXPECT_TRUE(r.dlg.errors.empty());
            std::wstring uninstall;
            ASSERT_TRUE(testutil::ReadSandboxString(HKEY_CURRENT_USER, entry, L"UninstallString", uninstall));
            // The quotes keep a path with spaces in one piece, apart from the MODE_UNINSTALL
            // argument.
            EXPECT_EQ(L"\"" + r.dlg.mediaFolder + L"\\Quenlo.exe\" MODE_UNINSTALL", uninstall);
            DWORD size = 0;
            ASSERT_TRUE(testutil::ReadSandboxDword(HKEY_CURRENT_USER, entry, L"EstimatedSize", size));
            // Windows reads EstimatedSize in kilobytes, so the program list shows about 755 MB.
            EXPECT_EQ(773500u, size);
        }
        // Only the stuck row made this key and its subkey. In the other rows both calls find
        // nothing, and their results do not matter.
        RegDeleteTreeW(HKEY_CURRENT_USER, old.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, old.c_str());
    }
}

TEST(InstallFinish, InstallerCopyFallsBackToTheShellAndFailsWithBothReasons)
{
    wchar_t own[MAX_PATH] = L"";
    // The running test program plays the installer here: its own file is the one that gets cached.
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    {
        // No media folder: the plain copy fails, the shell makes the folder and copies.
        DialogRig r;
        const std::wstring copy = r.appData + L"\\" + r.backend + L"\\Quenlo.exe";
        testutil::LogTail log;
        EXPECT_TRUE(r.dlg.cacheTheInstaller());
        EXPECT_EQ(testutil::ReadBytes(own), testutil::ReadBytes(copy));
        // The text of the failed first try remains although the shell's copy succeeded, so a
        // filled errorText does not by itself mean failure. System error 3 is "path not found",
        // from the missing media folder.
        EXPECT_EQ(0u, r.dlg.errorText.find(L"CopyFileW failed from \\\\?\\" + std::wstring(own) + L" to \\\\?\\" + copy +
                                           L" with SysError: 3"))
            << Narrow(r.dlg.errorText);
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::cacheTheInstaller", L"from \\\\?\\" + std::wstring(own)));
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::cacheTheInstaller", L"to \\\\?\\" + copy));
    }
    {
        // A back-end name no folder can have: neither way works, and the step fails with both.
        DialogRig r;
        // Windows allows no "|" in a file name, so the shell cannot make this folder either.
        TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME = L"no|folder";
        testutil::LogTail log;
        r.window.Post(kMsgCreateShortcuts, 0, 0);
        r.window.Pump();
        EXPECT_EQ(17u, r.dlg.stage);
        const std::wstring prefix = L"GeneralError - OnCreateDeskShortcut() - Failed to Cache the Quenlo.exe CopyFileW failed from ";
        EXPECT_EQ(0u, r.dlg.errorText.find(prefix)) << Narrow(r.dlg.errorText);
        // The shell's reason follows that of CopyFileW in the same text, so the report tells why
        // each way failed.
        EXPECT_NE(std::wstring::npos, r.dlg.errorText.find(L" ,SHFileOperation Failure: Error ")) << Narrow(r.dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Failed to cache the installer."}}), r.dlg.errors);
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::cacheTheInstaller", L"Error in CQuenloDlg::cacheTheInstaller: cannot cache Quenlo"));
        EXPECT_EQ((std::vector<UINT>{kMsgCreateShortcuts}), r.window.DeliveredMessages());
    }
}

// An update started from the media folder runs the cached copy: nothing is copied onto itself,
// and the log says so instead of an error.
TEST(InstallFinish, TheCachedCopyIsNotCopiedOntoItself)
{
    DialogRig r;
    const std::wstring media = r.temp.Join(L"media");
    ASSERT_TRUE(CreateDirectoryW(media.c_str(), nullptr));
    const std::wstring copy = media + L"\\Quenlo.exe";
    ASSERT_TRUE(testutil::WriteText(copy, "the cached program"));
    // A hard link is a second name for the same file. Comparing paths cannot find that out, so
    // CacheProgram has to recognise the file itself.
    ASSERT_TRUE(CreateHardLinkW((media + L"\\linked.exe").c_str(), copy.c_str(), nullptr));
    // Four ways to name the cached copy: the same path, other letter case, a "." folder in the
    // path, and the hard link.
    for (const std::wstring& own : {copy, media + L"\\QUENLO.EXE", media + L"\\.\\Quenlo.exe", media + L"\\linked.exe"}) {
        SCOPED_TRACE(Narrow(own));
        testutil::LogTail log;
        EXPECT_TRUE(r.dlg.CacheProgram(own, copy));
        EXPECT_TRUE(Logged(log, L"CQuenloDlg::cacheTheInstaller",
                           L"CQuenloDlg::cacheTheInstaller: Quenlo runs from its cached copy " + copy + L", nothing to copy"));
        EXPECT_FALSE(dlgtest::LoggedAnywhere(log, L"cannot cache Quenlo"));
        EXPECT_TRUE(r.dlg.errorText.empty()) << Narrow(r.dlg.errorText);
        // The text is 18 characters long, and the length is given because the bytes read carry no
        // ending zero. Unchanged content shows that the file was not emptied or replaced.
        EXPECT_EQ(std::string("the cached program"), std::string(testutil::ReadBytes(copy).data(), 18));
    }
    // A copy elsewhere is made, and one that cannot be made keeps its error line.
    testutil::LogTail log;
    // The source is the same as before and only the target differs, so the shortcut out of copying
    // must depend on both being one file.
    EXPECT_TRUE(r.dlg.CacheProgram(copy, r.temp.Join(L"Quenlo.exe")));
    EXPECT_FALSE(dlgtest::LoggedAnywhere(log, L"nothing to copy"));
    EXPECT_FALSE(r.dlg.CacheProgram(copy, r.temp.Join(L"no|folder\\Quenlo.exe")));
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::cacheTheInstaller", L"Error in CQuenloDlg::cacheTheInstaller: cannot cache Quenlo"));
}

TEST(InstallFinish, WithoutShortcutFlagsOnlyAnEarlierTaskBarPinIsRenewed)
{
    struct Case {
        const wchar_t* sdlName;
        const wchar_t* pin;  // left by an earlier installation; null for none
        bool renewed;
    };
    // The name looked for is the launcher's up to the first underscore, so qpin_def and qpin both
    // match qpin.lnk, while qpin.def.lnk is left alone. Without a pin none is made.
    const Case cases[] = {
        {L"qpin_def", L"qpin.lnk", true},  // the pin's name ends before the first "_"
        {L"qpin", L"qpin.lnk", true},
        {L"qpin_def", L"qpin.def.lnk", false},
        {L"qpin_def", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(std::wstring(c.sdlName) + L" " + (c.pin ? c.pin : L"-")));
        DialogRig r;
        PrepareFolders(r);
        TailParserST::GetInstance()->Data().SDL_NAME = c.sdlName;
        const std::wstring target = r.installPath + L"\\bin\\" + c.sdlName + L".exe";
        ASSERT_TRUE(testutil::WriteText(target, "launcher"));
        const std::wstring pins = r.appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
        // Empties the task bar folder first, so that the pin written below is the only one the
        // step can find.
        testutil::RemoveTree(pins);
        SHCreateDirectoryExW(nullptr, pins.c_str(), nullptr);
        if (c.pin) {
            ASSERT_TRUE(testutil::WriteText(pins + L"\\" + c.pin, "old"));
        }
        wchar_t desktop[MAX_PATH] = L"";
        SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
        // The new link is named by the shell's rule for the target, which need not give the old
        // pin's file name.
        const std::wstring made = sysutil::ShellLinkBaseName(target) + L".lnk";
        testutil::LogTail log;
        r.window.Post(kMsgCreateShortcuts, 0, 0);
        r.window.Pump();
        // The installation goes on to its end in each row: having no pin to renew is not an error.
        EXPECT_EQ((std::vector<UINT>{kMsgCreateShortcuts, kMsgInstallFinished}), r.window.DeliveredMessages());
        // If the new link has the old pin's name, its existence proves nothing, as the leftover
        // file is there anyway. That file holds the three bytes "old", so a longer one must have
        // been written by this step.
        EXPECT_EQ(c.renewed, FileExists(pins + L"\\" + made) && (c.pin == nullptr || made != c.pin ||
                                                                 testutil::ReadBytes(pins + L"\\" + made).size() > 3));
        EXPECT_EQ(c.renewed, Logged(log, L"CQuenloDlg::OnCreateDeskShortcut",
                                    L"Creating shortcut for " + target + L" into " + pins));
        // Without the flags no row may put a shortcut on the desktop, not even the ones that renew
        // the pin.
        EXPECT_FALSE(FileExists(std::wstring(desktop) + L"\\" + made));
        testutil::RemoveTree(r.appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned");
    }
}

TEST(InstallFinish, TheFinishPageDecidesTheLaunchAndTheWindowAlwaysCloses)
{
    struct Case {
        const char* what;
        const wchar_t* answer;  // of "LaunchApplication"; null: the page has no such function
        bool replayer;
        bool started;
    };
    // Any number other than zero starts the program, -1 being the usual automation value for true.
    // An empty answer or a missing function counts as no, and the replayer flag wins over a ticked
    // box.
    const Case cases[] = {
        {"ticked", L"-1", false, true},
        {"number", L"1", false, true},
        {"not ticked", L"0", false, false},
        {"empty", L"", false, false},
        {"no function", nullptr, false, false},
        {"replayer", L"-1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig r;
        PrepareFolders(r);
        TailParserST::GetInstance()->Data().replayerFlag = c.replayer;
        if (c.answer) r.page.Define(L"LaunchApplication", c.answer);
        r.window.visible = true;
        r.window.Post(kMsgFinishInstallation, 0, 0);
        r.window.Pump();
        // The page is asked before anything else, in the replayer row too, where its answer
        // changes nothing.
        EXPECT_EQ((fakes::FakeBrowser::Call{L"LaunchApplication", {}}), r.page.calls.at(0));
        // An ASSERT, because the checks below read the first start and need it to exist.
        ASSERT_EQ(c.started ? 1u : 0u, r.outside.starts.size());
        // Hiding and the four-second timer do not depend on the launch, so the window also goes
        // when nothing was started.
        EXPECT_FALSE(r.window.visible);
        EXPECT_TRUE(r.window.TimerArmed(kTimerClose));
        EXPECT_EQ(4000u, r.window.TimerInterval(kTimerClose));
        if (!c.started) continue;
        EXPECT_EQ(r.installPath + L"\\bin\\" + r.sdlName + L".exe", r.outside.starts[0].path);
        // The time stamp differs on each run, so only its form is checked: digits, a point and six
        // decimals.
        EXPECT_TRUE(std::regex_match(Narrow(r.outside.starts[0].arguments),
                                     std::regex(" -installer Install -installerTimeStamp [0-9]+\\.[0-9]{6}")))
            << Narrow(r.outside.starts[0].arguments);
        EXPECT_EQ(0u, r.outside.starts[0].flags);
    }
    // The last row leaves the flag set in the shared settings, where it would stop the launches
    // that later tests expect.
    TailParserST::GetInstance()->Data().replayerFlag = false;
}

TEST(InstallFinish, LaunchForTheUpdaterAndRefusedLaunches)
{
    DialogRig r;
    PrepareFolders(r);
    testutil::LogTail log;
    r.dlg.installFolder = r.installPath;  // without its backslash: one is added
    r.dlg.runSDL(true);
    ASSERT_EQ(1u, r.outside.starts.size());
    EXPECT_EQ(r.installPath + L"\\bin\\" + r.sdlName + L".exe", r.outside.starts[0].path);
    // Only the part before the time stamp is fixed. The true passed to runSDL turns Install into
    // Update.
    EXPECT_EQ(0u, r.outside.starts[0].arguments.find(L" -installer Update -installerTimeStamp "));
    // The arguments begin with a space of their own, so none is added between them and the quoted
    // path.
    const std::wstring command = L"\"" + r.outside.starts[0].path + L"\"" + r.outside.starts[0].arguments;
    EXPECT_TRUE(Logged(log, L"CQuenloDlg::runSDL", L"About to launch Vesko SDL: " + command));

    // Not trusted, and a launcher path longer than its buffer: neither starts, both are logged.
    r.outside.startAnswer = Utils::SignedStart::NotTrusted;
    r.dlg.runSDL(false);
    // The count goes up to 2 because the refused start was still attempted; the refusal is the
    // answer to that attempt.
    EXPECT_EQ(2u, r.outside.starts.size());
    // The folder has 3 + 250 + 1 = 254 characters. With "bin\" and ".exe" that makes 262 before
    // the program's name is counted, more than the 260 of MAX_PATH.
    r.dlg.installFolder = L"C:\\" + std::wstring(250, L'i') + L"\\";
    r.dlg.runSDL(false);
    // Still 2: a path that does not fit is turned down before any start is attempted.
    EXPECT_EQ(2u, r.outside.starts.size());
    int refused = 0;
    // Each entry adds 1 if it holds the text and 0 if not, which gives one line for each of the
    // two refusals.
    for (const std::wstring& e : log.Entries()) refused += e.find(L"Unable to launch Vesko : \"") != std::wstring::npos;
    EXPECT_EQ(2, refused);
}

TEST(InstallFinish, AgreementAndSupportLinksOpenWhatThePageGives)
{
    DialogRig r;
    r.page.Define(L"GetAgreementLink", L"https://127.0.0.1/agreement");
    r.window.Post(kMsgNavAgreement, 0, 0);
    r.window.Post(kMsgNavSupport, 0, 0);  // the page has no support link
    // Defined after the message was posted but before it is handled. The link still opens, so the
    // page is asked when the message is handled, not when it is queued.
    r.page.Define(L"GetSupportLink", L"http://127.0.0.1/help");
    r.window.Pump();
    EXPECT_EQ((std::vector<std::wstring>{L"https://127.0.0.1/agreement", L"http://127.0.0.1/help"}), r.outside.opened);
    r.page.Undefine(L"GetSupportLink");
    r.window.Post(kMsgNavSupport, 0, 0);
    r.window.Pump();
    // The count stays at 2: without the function on the page nothing is opened, and the link from
    // the earlier call is not used again.
    EXPECT_EQ(2u, r.outside.opened.size());
}

}  // namespace
