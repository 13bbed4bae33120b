/*
 * Compares the proposed install folders with the system's own shell folders, then builds whole
 * start addresses from the process record and a language stored in the registry. The second test
 * fills the shared record, so it must empty it again before other tests run.
 */
#include "config/page_config.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "base/format.h"
#include "config/random_source.h"
#include "config/registry.h"
#include "config/tail_parser.h"

namespace {

std::wstring ShellFolder(int id)
{
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, 0, path)));
    return path;
}

TEST(PageConfigWin, ProposedInstallFolders)
{
    TailData d;
    d.BRAND_BACKEND_NAME = L"GlimmerBE";
    // The installer proposes a folder in the user's roaming profile, the uninstaller one in
    // Program Files, the updater none.
    EXPECT_EQ(ShellFolder(CSIDL_APPDATA) + L"\\Vesko\\GlimmerBE", Utils::DefaultInstallFolder(PageDialog::Installer, d));
    EXPECT_EQ(ShellFolder(CSIDL_PROGRAM_FILES) + L"\\GlimmerBE", Utils::DefaultInstallFolder(PageDialog::Uninstaller, d));
    EXPECT_EQ(L"", Utils::DefaultInstallFolder(PageDialog::Updater, d));
}

TEST(PageConfigWin, StartAddressFromTheProcessRecordAndItsStoredLanguage)
{
    TailData& d = TailParserST::GetInstance()->Data();
    const std::wstring backEnd = base::Format(L"QuenloTest_%u_%u_page", GetCurrentProcessId(), GetTickCount());
    const std::wstring init = L"Software\\" + backEnd + L"\\vesko\\INIT";
    d.BRAND_BACKEND_NAME = backEnd;
    d.BRAND_NAME = L"b";
    d.INSTALLER_HOST_URL = L"https://pages.test";
    d.INSTALLER_HOST_URL_AB_value1 = L"one";
    d.INSTALLER_HOST_URL_AB_value2 = L"two";
    d.languages = {0, 5};
    d.langId = 0;
    // The stored 5 must outrank the record's langId 0, so both addresses say fr.
    ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, init.c_str(), L"CURRENT_LANG_ID", 5));

    // An even draw picks the second variant, two.
    FixedRandomSource even(2);
    const std::wstring installer = Utils::GetStartPageUrl(PageDialog::Installer, &even);
    const std::wstring updater = Utils::GetStartPageUrl(PageDialog::Updater, &even);
    // The key and the shared values go before the checks, which need only the two finished
    // strings.
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + backEnd).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + backEnd).c_str());
    d.BRAND_BACKEND_NAME.Clear();
    d.BRAND_NAME.Clear();
    d.INSTALLER_HOST_URL.Clear();
    d.INSTALLER_HOST_URL_AB_value1.Clear();
    d.INSTALLER_HOST_URL_AB_value2.Clear();
    d.languages.clear();
    d.langId = -1;

    EXPECT_EQ(0u, installer.find(L"https://pages.test/b/two/index.html?config={\"brand\":\"b\",\"defaultInstallPath\":"));
    EXPECT_NE(std::wstring::npos, installer.find(L"\\\\Vesko\\\\" + backEnd + L"\",\"defaultLang\":\"fr\""));
    EXPECT_EQ(0u, updater.find(L"https://pages.test/b/two/index.html#/updateProgress?config={\"brand\":\"b\",\"defaultLang\":\"fr\""));
}

}  // namespace
