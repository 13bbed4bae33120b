// Installations of packages signed by the brand's key, with everything real but the window and
// the page: the extraction threads, the package's 7za.exe, the files and the log. A package
// that is not exactly what the brand signed is refused before anything in it is opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/install_async.h"
#include "config/tail_parser.h"
#include "download/message_recorder.h"
#include "installer/dialog_messages.h"
#include "installer/dialog_fixture.h"
#include "support/log_reader.h"
#include "sysutil/signed_program.h"

namespace {

using namespace installer;
using dlgtest::DialogRig;
using testutil::FileExists;

constexpr wchar_t kVersion[] = L"p-1-en-4-7.30-0-31";

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::wstring Signed(const wchar_t* name) { return testutil::ProgramFolder() + L"\\package\\signed\\" + name; }

std::wstring KeyOf(const wchar_t* file)
{
    const std::vector<char> bytes = testutil::ReadBytes(Signed(file));
    return std::wstring(bytes.begin(), bytes.end());
}

testutil::MessageRecorder* recorder = nullptr;

bool RealUnpack(const std::wstring& destination, const std::wstring& archive, HWND, int number)
{
    return VSInstall::InstallAsync(destination, archive, recorder->window(), number);
}

// A fresh installation rig with the real unpacking and extractor, the brand's key in its tail
// and the client version it resolved.
struct CheckedInstall {
    CheckedInstall(const wchar_t* package)
    {
        recorder = &unpacking;
        unpacking.OnMessage([this](const testutil::PostedMessage& m) { r.window.Post(m.message, m.wParam, m.lParam); });
        r.dlg.calls.installAsync = RealUnpack;
        r.dlg.calls.startSignedProgram = Utils::StartSignedProgram;
        r.dlg.calls.pollProcess = Utils::TestProcess;
        r.dlg.calls.packageCheckWindow = unpacking.window();
        TailData& tail = TailParserST::GetInstance()->Data();
        tail.SDL_NAME = L"vesko_sample";
        tail.PACKAGE_KEY = KeyOf(L"package-key.b64").c_str();
        tail.setupValue = kVersion;
        tail.Curr_Ver = L"";  // the full read has none
        r.page.Define(L"LaunchApplication", L"-1");
        copied = CopyFileW(Signed(package).c_str(), r.dlg.downloadPath.c_str(), FALSE) != FALSE;
        r.dlg.stage = 3;
        r.window.Post(kMsgRunSetupProcess, 0, 0);
    }
    ~CheckedInstall()
    {
        TailData& tail = TailParserST::GetInstance()->Data();
        tail.PACKAGE_KEY = L"";
        tail.setupValue.clear();
        recorder = nullptr;
    }
    template <class Done>
    bool RunUntil(Done done)
    {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > 60000) return false;
            recorder->Drain();
            r.window.Advance(100);
            Sleep(5);
        }
        return true;
    }
    std::wstring Bundle(const wchar_t* name) const { return r.temp.Join(L"dl\\bundle\\") + name; }

    // The unpacking's messages and those of the package check's workers.
    testutil::MessageRecorder unpacking{VSInstall::kUnzipStartMessage, kMsgExtractMediaBundle};
    DialogRig r;
    bool copied = false;
};

// Whether the file can be changed, renamed or deleted by another program right now.
bool Writable(const std::wstring& path)
{
    base::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    return file.valid();
}

TEST(PackageCheck, ASignedPackageInstallsAndItsFilesStayHeldUntilTheExtractorHasEnded)
{
    testutil::LogTail log;
    CheckedInstall run(L"bundle.zip");
    ASSERT_TRUE(run.copied);
    ASSERT_TRUE(run.RunUntil([&] { return run.r.dlg.stage >= 13; })) << run.r.dlg.stage;
    ASSERT_EQ(13u, run.r.dlg.stage) << testing::PrintToString(run.r.dlg.errorText);
    // While 7za.exe runs from the bundle, nothing the check read can be replaced.
    for (const wchar_t* name : {L"media.zip", L"7za.exe", L"bin.zip"}) {
        EXPECT_FALSE(Writable(run.Bundle(name))) << Narrow(name);
        EXPECT_FALSE(MoveFileW(run.Bundle(name).c_str(), run.Bundle(L"moved").c_str())) << Narrow(name);
    }
    ASSERT_TRUE(run.RunUntil([&] { return run.r.dlg.stage == 18 || !run.r.dlg.errors.empty(); })) << run.r.dlg.stage;
    ASSERT_EQ(18u, run.r.dlg.stage) << testing::PrintToString(run.r.dlg.errorText);

    EXPECT_TRUE(FileExists(run.r.installPath + L"\\bin\\lib\\helper.dll"));
    EXPECT_TRUE(FileExists(run.r.appData + L"\\" + run.r.backend + L"\\Utils\\logo.ico"));
    EXPECT_TRUE(dlgtest::Logged(log, L"CQuenloDlg::OnExtractBinBundle",
                                 L"Package check: the package of client version p-1-en-4-7.30-0-31 is signed by the brand"));
    EXPECT_TRUE(Writable(run.Bundle(L"media.zip")));
}

TEST(PackageCheck, APackageThatIsNotExactlyWhatTheBrandSignedIsRefusedBeforeAnythingIsUsed)
{
    const struct {
        const wchar_t* package;
        const wchar_t* reason;
    } cases[] = {
        {L"dll-changed.zip", L"bin.zip does not match the manifest's SHA-256"},
        {L"media-replaced.zip", L"media.zip is not of the size the manifest gives"},
        {L"other-key.zip", L"the manifest's signature does not verify with the tail's PACKAGE_KEY"},
        {L"no-manifest.zip", L"the package has no signed manifest bundle.sig (system error 2)"},
        {L"extra-archive.zip", L"the package holds a file that is not signed: extra.zip"},
        {L"other-version.zip", L"the package is of client version p-1-en-4-7.24-0-26, not p-1-en-4-7.30-0-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.package));
        testutil::LogTail log;
        auto run = std::make_unique<CheckedInstall>(c.package);
        ASSERT_TRUE(run->copied);
        ASSERT_TRUE(run->RunUntil([&] { return !run->r.dlg.errors.empty(); })) << run->r.dlg.stage;

        const std::wstring text = std::wstring(L"Unzip failed - bundle.zip Package check: ") + c.reason;
        EXPECT_EQ(8u, run->r.dlg.stage);
        EXPECT_EQ(text, run->r.dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to extract resources"}}), run->r.dlg.errors);
        EXPECT_TRUE(run->r.ReportedError(7, text));
        EXPECT_TRUE(dlgtest::Logged(log, L"CQuenloDlg::OnExtractBinBundle", text));
        // Nothing of the package was extracted, started or kept open.
        EXPECT_FALSE(FileExists(run->r.installPath));
        EXPECT_FALSE(FileExists(run->r.appData + L"\\" + run->r.backend));
        EXPECT_TRUE(Writable(run->Bundle(L"bin.zip")));
    }
}

TEST(PackageCheck, AMediaArchiveOrExtractorChangedInPlaceEndsTheInstallationBeforeTheExtractorRuns)
{
    // Of the same size, only their hashes tell, which may come while the program archive is
    // extracted: that is in by then, and the cleanup of the failed installation removes it.
    for (const auto& [package, name] :
         {std::pair{L"media-changed.zip", L"media.zip"}, std::pair{L"extractor-changed.zip", L"7za.exe"}}) {
        SCOPED_TRACE(Narrow(package));
        testutil::LogTail log;
        auto run = std::make_unique<CheckedInstall>(package);
        ASSERT_TRUE(run->copied);
        run->r.dlg.RecordInstallFolders();
        ASSERT_TRUE(run->RunUntil([&] { return !run->r.dlg.errors.empty(); })) << run->r.dlg.stage;

        const std::wstring text =
            std::wstring(L"Unzip failed - bundle.zip Package check: ") + name + L" does not match the manifest's SHA-256";
        EXPECT_EQ(12u, run->r.dlg.stage);
        EXPECT_EQ(text, run->r.dlg.errorText);
        EXPECT_EQ((std::vector<dlgtest::Error>{{573003, L"Unable to extract resources"}}), run->r.dlg.errors);
        EXPECT_TRUE(run->r.ReportedError(7, text));
        EXPECT_TRUE(dlgtest::Logged(log, L"CQuenloDlg::OnExtractMediaBundle", text));
        EXPECT_FALSE(FileExists(run->r.appData + L"\\" + run->r.backend)) << "the extractor never ran";
        EXPECT_TRUE(Writable(run->Bundle(name)));
        run->r.dlg.doCleanupBeforeExit();
        EXPECT_FALSE(FileExists(run->r.installPath + L"\\bin"));
    }
}

TEST(PackageCheck, WithoutAVersionToAskForTheSignatureAndTheFilesAreStillChecked)
{
    // The debugging address leaves no setup value: the version is not compared, the rest is.
    for (const auto& [package, refused] : {std::pair{L"other-version.zip", false}, std::pair{L"dll-changed.zip", true}}) {
        SCOPED_TRACE(Narrow(package));
        CheckedInstall run(package);
        TailParserST::GetInstance()->Data().setupValue.clear();
        ASSERT_TRUE(run.RunUntil([&] { return run.r.dlg.stage >= 9 || !run.r.dlg.errors.empty(); }));
        EXPECT_EQ(refused ? 8u : 9u, run.r.dlg.stage) << testing::PrintToString(run.r.dlg.errorText);
        run.RunUntil([&] { return run.r.dlg.stage == 18 || !run.r.dlg.errors.empty(); });
    }
}

TEST(PackageCheck, AKeyThatIsNoP256KeyRefusesEveryPackage)
{
    CheckedInstall run(L"bundle.zip");
    TailParserST::GetInstance()->Data().PACKAGE_KEY = L"MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE";
    ASSERT_TRUE(run.RunUntil([&] { return !run.r.dlg.errors.empty(); }));
    EXPECT_EQ(L"Unzip failed - bundle.zip Package check: the tail's PACKAGE_KEY is no P-256 public key", run.r.dlg.errorText);
    EXPECT_FALSE(FileExists(run.r.installPath));
}

}  // namespace
