// A whole installation from the signed test package with everything real but the window and the
// page: the extraction engine's threads, the package's 7za.exe, the registry, the shell and the
// sample client as the launcher. Also the extractor's exit codes from real processes.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/install_async.h"
#include "base/format.h"
#include "base/win_handles.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "download/message_recorder.h"
#include "installer/dialog_messages.h"
#include "installer/registry_plan.h"
#include "installer/dialog_fixture.h"
#include "support/registry_sandbox.h"
#include "reporting/machine_data.h"
#include "sysutil/command_lines.h"
#include "sysutil/file_process_utils.h"
#include "sysutil/signed_program.h"

namespace {

using namespace installer;
using dlgtest::DialogRig;
using testutil::FileExists;
using testutil::LinkTarget;
using testutil::ShellFolder;

std::wstring Package(const wchar_t* name) { return testutil::ProgramFolder() + L"\\package\\" + name; }

// The extraction threads post to a hidden window of the test's thread; what comes is handed on
// to the fake window, where the dialog's other messages wait.
testutil::MessageRecorder* recorder = nullptr;

bool RealUnpack(const std::wstring& destination, const std::wstring& archive, HWND, int number)
{
    return VSInstall::InstallAsync(destination, archive, recorder->window(), number);
}

void ForwardTo(fakes::FakeWindow& window)
{
    recorder->OnMessage([&window](const testutil::PostedMessage& m) { window.Post(m.message, m.wParam, m.lParam); });
}

// Runs the real threads and processes against the virtual clock until done says so.
template <class Done>
bool RunUntil(DialogRig& r, Done done, DWORD realMs = 60000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > realMs) return false;
        recorder->Drain();
        r.window.Advance(100);
        Sleep(5);
    }
    return true;
}

std::string ReadText(const std::wstring& path)
{
    const std::vector<char> bytes = testutil::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class RealInstall : public testing::Test {
protected:
    void SetUp() override
    {
        recorder = &unpacking;
        ForwardTo(r.window);
        r.dlg.calls.installAsync = RealUnpack;
        r.dlg.calls.startSignedProgram = Utils::StartSignedProgram;
        r.dlg.calls.pollProcess = Utils::TestProcess;
    }
    void TearDown() override { recorder = nullptr; }
    testutil::MessageRecorder unpacking{VSInstall::kUnzipStartMessage, VSInstall::kUnzipCompleteMessage};
    DialogRig r;
};

TEST_F(RealInstall, FromThePackageToTheStartedClient)
{
    TailData& tail = TailParserST::GetInstance()->Data();
    tail.SDL_NAME = L"vesko_sample";
    tail.scDesktop = tail.scStartMenu = tail.scQuickLaunch = true;
    tail.IP_Main = L"10.1.2.3";
    tail.SSL = 0;
    // A pin an earlier installation left on the task bar.
    const std::wstring pins = r.appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
    SHCreateDirectoryExW(nullptr, pins.c_str(), nullptr);
    ASSERT_TRUE(testutil::WriteText(pins + L"\\vesko.lnk", "old pin"));
    ASSERT_TRUE(CopyFileW(Package(L"bundle.zip").c_str(), r.dlg.downloadPath.c_str(), FALSE));
    r.page.Define(L"LaunchApplication", L"-1");

    r.dlg.stage = 3;
    r.window.Post(kMsgRunSetupProcess, 0, 0);
    ASSERT_TRUE(RunUntil(r, [&] { return r.dlg.stage == 18 || !r.dlg.errors.empty(); })) << r.dlg.stage;
    ASSERT_EQ(18u, r.dlg.stage) << testing::PrintToString(r.dlg.errorText);

    // The package unpacked beside itself, the program files into the install folder, the
    // media by 7za.exe into the media folder.
    const std::wstring bin = r.installPath + L"\\bin\\";
    for (const wchar_t* f : {L"vesko_sample.exe", L"lib\\settings.txt", L"res\\lang\\en.txt"}) {
        EXPECT_TRUE(FileExists(bin + f)) << Narrow(f);
    }
    const std::wstring media = r.appData + L"\\" + r.backend + L"\\";
    EXPECT_EQ(media, r.dlg.mediaFolder);
    for (const wchar_t* f : {L"Utils\\logo.ico", L"sounds\\chip.txt", L"readme.txt"}) {
        EXPECT_TRUE(FileExists(media + f)) << Narrow(f);
    }
    EXPECT_TRUE(FileExists(r.temp.Join(L"dl\\bundle\\7za.exe")));

    // The registry state and the program-list entry, each value with its type.
    const std::wstring init = base::Format(kInitKeyFormat, r.backend);
    const std::wstring sdl = base::Format(kSdlKeyFormat, r.backend);
    const std::wstring list = ProgramListKey(r.brand);
    std::vector<RegistryValue> values = InstallStateValues(tail, r.dlg.mediaFolder, r.dlg.installFolder);
    for (const RegistryValue& v : ProgramListValues(r.brand, r.dlg.mediaFolder, L"")) values.push_back(v);
    for (const RegistryValue& v : values) {
        const std::wstring& key = v.key == RegistryValue::Key::Init ? init : v.key == RegistryValue::Key::Sdl ? sdl : list;
        DWORD type = 0;
        BYTE data[2048] = {};
        DWORD size = sizeof data - 2;
        ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, key.c_str(), v.name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                              &type, data, &size))
            << Narrow(v.name);
        if (v.isNumber) {
            EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type) << Narrow(v.name);
            EXPECT_EQ(v.number, *reinterpret_cast<DWORD*>(data)) << Narrow(v.name);
        } else if (v.name != L"DisplayVersion") {
            EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << Narrow(v.name);
            EXPECT_EQ(v.text, std::wstring(reinterpret_cast<wchar_t*>(data))) << Narrow(v.name);
        }
    }
    wchar_t own[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring version;
    ASSERT_TRUE(testutil::ReadSandboxString(HKEY_CURRENT_USER, list, L"DisplayVersion", version));
    EXPECT_EQ(reporting::FileVersionText(own), version);
    DWORD ssl = 7;
    ASSERT_TRUE(testutil::ReadSandboxDword(HKEY_CURRENT_USER, init, L"SSL", ssl));
    EXPECT_EQ(0u, ssl);

    // The cached copy is the running program, byte for byte.
    EXPECT_EQ(testutil::ReadBytes(own), testutil::ReadBytes(media + L"Quenlo.exe"));

    // The shortcuts lead to the launcher; the old pin was rebuilt beside itself under the
    // shell-link object's name.
    const std::wstring launcher = r.installPath + L"\\bin\\vesko_sample.exe";
    const std::wstring linkName = sysutil::ShellLinkBaseName(launcher) + L".lnk";
    EXPECT_EQ(L"vesko.sample.lnk", linkName);
    for (int folder : {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS}) {
        const std::wstring link = ShellFolder(folder) + L"\\" + linkName;
        EXPECT_EQ(launcher, LinkTarget(link)) << folder;
        DeleteFileW(link.c_str());
    }
    EXPECT_EQ(launcher, LinkTarget(pins + L"\\" + linkName));
    EXPECT_EQ("old pin", ReadText(pins + L"\\vesko.lnk"));
    testutil::RemoveTree(r.appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned");

    // Finish with the launch box ticked: the client starts with its exact command line and the
    // window closes four seconds later.
    r.window.Post(kMsgFinishInstallation, 0, 0);
    r.window.Pump();
    EXPECT_FALSE(r.window.visible);
    EXPECT_TRUE(r.window.TimerArmed(kTimerClose));
    const std::wstring record = bin + L"vesko_sample.record.txt";
    // The client makes its record file, then writes it: a whole record ends with its folder line.
    auto whole = [](const std::string& t) { return t.find("\r\nfolder=") != std::string::npos && t.back() == '\n'; };
    std::string text;
    for (int i = 0; i < 1500 && !whole(text = FileExists(record) ? ReadText(record) : std::string()); ++i) Sleep(20);
    const std::string prefix = "command=\"" + Narrow(launcher) + "\" -installer Install -installerTimeStamp ";
    ASSERT_EQ(0u, text.find(prefix)) << text;
    const std::string stamp = text.substr(prefix.size(), text.find("\r\n") - prefix.size());
    EXPECT_EQ(6u, stamp.size() - stamp.find('.') - 1) << stamp;
    // Seconds since 1 January 2018 in local standard time, as the C runtime counts them.
    std::tm newYear{};
    newYear.tm_year = 118;
    newYear.tm_mday = 1;
    newYear.tm_isdst = 0;
    const double expected = std::difftime(std::time(nullptr), std::mktime(&newYear));
    EXPECT_NEAR(expected, std::stod(stamp), 60.0);
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    EXPECT_NE(std::string::npos, text.find("folder=" + Narrow(folder) + "\r\n")) << text;
    EXPECT_TRUE(r.dlg.errors.empty());
}

TEST_F(RealInstall, ExtractorExitCodesFromRealProcesses)
{
    struct Case {
        const char* what;
        const wchar_t* extractor;  // file of the test package that becomes 7za.exe
        const char* exitCode;      // for the stand-in
        bool corruptMedia;
        UINT stage;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"real, good archive", L"7za.exe", nullptr, false, 15, nullptr},
        {"real, corrupt archive", L"7za.exe", nullptr, true, 16, L"Failed to Extract media after installation!"},
        {"stand-in 1", L"sample_client.exe", "1", false, 15, nullptr},
        {"stand-in 8", L"sample_client.exe", "8", false, 16,
         L"Failed to Extract media after installation, you do not have enough disk space!"},
        {"stand-in 255", L"sample_client.exe", "255", false, 16, L"Failed to Extract media after installation!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig rig;
        ForwardTo(rig.window);
        rig.dlg.calls.startSignedProgram = Utils::StartSignedProgram;
        rig.dlg.calls.pollProcess = Utils::TestProcess;
        const std::wstring bundle = rig.temp.Join(L"dl\\bundle\\");
        CreateDirectoryW(bundle.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(Package(c.extractor).c_str(), (bundle + L"7za.exe").c_str(), FALSE));
        if (c.exitCode) {
            ASSERT_TRUE(testutil::WriteText(bundle + L"7za.exitcode", c.exitCode));
        }
        std::vector<char> media = testutil::ReadBytes(Package(L"media.zip"));
        if (c.corruptMedia) media.resize(media.size() / 2);
        ASSERT_TRUE(testutil::WriteBytes(bundle + L"media.zip", media.data(), media.size()));

        rig.dlg.stage = 11;
        rig.dlg.bundleFolder = bundle;
        rig.window.Post(kMsgExtractMediaBundle, 0, 0);
        ASSERT_TRUE(RunUntil(rig, [&] { return rig.dlg.stage != 13 && rig.dlg.stage != 11; }));
        EXPECT_EQ(c.stage, rig.dlg.stage);
        if (c.message == nullptr) {
            EXPECT_TRUE(rig.dlg.errors.empty());
        } else {
            EXPECT_EQ((std::vector<dlgtest::Error>{{573035, c.message}}), rig.dlg.errors);
        }
        if (!c.exitCode && !c.corruptMedia) {
            EXPECT_TRUE(FileExists(rig.dlg.mediaFolder + L"Utils\\logo.ico"));
        }
    }
    ForwardTo(r.window);
}

TEST_F(RealInstall, AnUnsignedExtractorIsNeverStarted)
{
    const std::wstring bundle = r.temp.Join(L"dl\\bundle\\");
    CreateDirectoryW(bundle.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(Package(L"7za-unsigned.exe").c_str(), (bundle + L"7za.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Package(L"media.zip").c_str(), (bundle + L"media.zip").c_str(), FALSE));
    r.dlg.stage = 11;
    r.dlg.bundleFolder = bundle;
    r.window.Post(kMsgExtractMediaBundle, 0, 0);
    r.window.Pump();
    EXPECT_EQ(16u, r.dlg.stage);
    EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to extract resources"}}), r.dlg.errors);
    EXPECT_EQ(nullptr, r.dlg.mediaProcess.hProcess);
    Sleep(300);
    EXPECT_FALSE(FileExists(r.dlg.mediaFolder + L"readme.txt"));
}

TEST(SampleClient, StaysRunningAsVeskoWhenAskedSoThatTheInstallerFindsIt)
{
    testutil::TempDir temp;
    const std::wstring client = temp.Join(L"vesko_sample.exe");
    ASSERT_TRUE(CopyFileW(Package(L"sample_client.exe").c_str(), client.c_str(), FALSE));
    const testutil::ProcessResult started = testutil::RunProcess(L"\"" + client + L"\" --stay-as-vesko", 30000);
    ASSERT_TRUE(started.finished);
    // The running copy writes its record first thing.
    const std::wstring record = temp.Join(L"running\\vesko.record.txt");
    for (int i = 0; i < 500 && !FileExists(record); ++i) Sleep(20);
    ASSERT_TRUE(FileExists(record));
    EXPECT_TRUE(Utils::DetectRunningClient());
    Utils::TerminateDetectedClients();
    bool gone = false;
    for (int i = 0; i < 500 && !(gone = !Utils::DetectRunningClient()); ++i) Sleep(20);
    EXPECT_TRUE(gone);
}

}  // namespace
