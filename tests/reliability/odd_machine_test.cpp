// The program on a machine whose user profile is unusual: a user name that the ANSI code page
// cannot hold, or a profile path so long that little room is left below the 260-character
// limit. The suite runs in Wine prefixes made for such a user (the profile folder takes the
// user's name when the prefix is created).
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"
#include "json/json_node.h"
#include "logging/logger.h"
#include "support/log_reader.h"
#include "support/program_run.h"

namespace {

std::wstring ShellFolder(int id)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

std::wstring UserName()
{
    wchar_t name[512] = L"";
    DWORD size = 512;
    return GetUserNameW(name, &size) ? name : L"";
}

bool AnsiCodePageHolds(const std::wstring& text)
{
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                        nullptr, &lost);
    return !lost;
}

// A folder below the profile whose name holds the user's name (cut, so that it stays short
// enough for a program inside it).
class ProfileFolder {
public:
    ProfileFolder()
    {
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + UserName().substr(0, 20) + L"-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ProfileFolder() { testutil::RemoveTree(path_); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

constexpr char kTail[] =
    "[SKIN]\r\nvalue=4\r\n[LANG]\r\nvalue=en\r\n[INSTALLER_HOST_URL]\r\nvalue=http://127.0.0.1:9/pages\r\n"
    "[BRAND_NAME]\r\nvalue=Glimmer\r\n[BRAND_BACKEND_NAME]\r\nvalue=GlimmerOdd\r\n"
    "[BRAND_DISPLAY_NAME]\r\nvalue=Glimmer Cards\r\n[LANGUAGES]\r\nvalue=0,2\r\n[SERIAL]\r\nvalue=ODD-1\r\n";

// The suite means nothing on an ordinary profile: make sure the prefix is the odd one.
TEST(OddMachine, TheProfileIsOdd)
{
    const std::wstring name = UserName();
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    ASSERT_FALSE(name.empty());
    EXPECT_NE(std::wstring::npos, appData.find(name)) << "the profile folder is not named after the user";
    const bool outsideCodePage = !AnsiCodePageHolds(name);
    const bool longProfile = appData.size() > 150;
    EXPECT_TRUE(outsideCodePage || longProfile) << "user name and profile path are ordinary";
    RecordProperty("appdata_length", static_cast<int>(appData.size()));
    RecordProperty("name_outside_ansi_code_page", outsideCodePage ? 1 : 0);
}

// The log lands in the documents folder of this profile, with the user's name intact.
TEST(OddMachine, LoggerWritesIntoTheProfilesDocuments)
{
    EXPECT_EQ(0u, testutil::LogFolderPath().find(ShellFolder(CSIDL_PERSONAL)));
    CLogger::InitializeLogger(1);
    testutil::LogTail tail;
    CLogger::Log(L"OddMachine::Log", 1, false, L"user %s", UserName());
    CLogger::DeleteLogger();
    const std::wstring text = tail.Text();
    EXPECT_NE(std::wstring::npos, text.find(L"data: [Installer] user " + UserName() + L"\r\n")) << text.size();
}

// The tail read from a folder named after the user, and the start addresses built from it with
// the proposed install folder below this profile.
TEST(OddMachine, TailAndStartAddressesKeepTheProfilePathIntact)
{
    ProfileFolder folder;
    const std::wstring tailPath = folder.path() + L"\\tail.ini";
    ASSERT_TRUE(testutil::WriteText(tailPath, kTail));
    TailParserST parser;
    parser.ParseTail(tailPath);
    const TailData& d = parser.Data();
    EXPECT_EQ(L"GlimmerOdd", d.BRAND_BACKEND_NAME.str());
    EXPECT_EQ(L"ODD-1", d.SERIAL.str());

    const std::wstring installFolder = Utils::DefaultInstallFolder(PageDialog::Installer, d);
    EXPECT_EQ(ShellFolder(CSIDL_APPDATA) + L"\\Vesko\\GlimmerOdd", installFolder);
    EXPECT_LE(installFolder.size(), Utils::kMaxInstallPath);
    CrtRandomSource draw;
    const std::wstring url = Utils::BuildStartPageUrl(PageDialog::Installer, Utils::GetPageBaseUrl(&d, draw), d,
                                                      L"en", installFolder);
    const size_t from = url.find(L"?config=") + 8, to = url.find(L"&testData=");
    ASSERT_LT(from, to);
    CJsonNode* config = CJsonNode::ParseDocument(url.substr(from, to - from).c_str());
    ASSERT_NE(nullptr, config);
    EXPECT_EQ(installFolder, config->GetMembers().at(L"defaultInstallPath")->GetString());
    delete config;
}

// The real program started from a folder named after the user: it reads the tail beside it,
// unpacks its loading page into this profile's cache and logs into this profile's documents.
TEST(OddMachine, ProgramStartsFromAFolderNamedAfterTheUser)
{
    ProfileFolder folder;
    testutil::ProgramCopy copy(kTail, folder.path());
    ASSERT_TRUE(copy.ok());
    testutil::LogTail log;
    testutil::Running quenlo(testutil::Quote(copy.Exe()));
    const HWND dialog = testutil::WaitForDialog(quenlo);
    ASSERT_NE(nullptr, dialog);
    // The window can be found before its set-up has given it the tail's title.
    EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::WindowTitle(dialog) == L"Glimmer Cards"; }, 10000))
        << testutil::WindowTitle(dialog).c_str();
    const std::wstring cache = ShellFolder(CSIDL_INTERNET_CACHE);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            return log.Text().find(L"OnUnzipStart() - Preloader Resources") != std::wstring::npos &&
                   testutil::FileExists(cache + L"\\preload.html") && !testutil::FileExists(cache + L"\\preload.zip");
        },
        20000))
        << cache.size();
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, quenlo.Wait(30000));
    const std::wstring text = log.Text();
    EXPECT_NE(std::wstring::npos, text.find(L"[INSTALLATION MODE] Quenlo.exe has finished!"));
    EXPECT_EQ(std::wstring::npos, text.find(L"OnUnzipComplete Error!!!"));
}

}  // namespace
