/*
 * Runs the machine data fetchers against the real system and against registry sandboxes, then
 * checks what they return and what they store. A sandbox is filled or left empty, the user or
 * machine hive is redirected to it, and the fetchers then read and write there; results are read
 * back through the sandbox's own handles. Facts that cannot be faked, such as the system version
 * and the first adapter, are asked for a second time through the Windows API and compared.
 * winsock2.h has to come before windows.h, which may otherwise pull in the older, conflicting
 * winsock.h.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "reporting/machine_data.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"
#include "support/registry_sandbox.h"

namespace {

using testutil::ReadSandboxDword;
using testutil::ReadSandboxString;
using testutil::RegistrySandbox;

// Relative to the user hive, so the same path works through the sandbox handle and through the
// redirected HKEY_CURRENT_USER.
constexpr const wchar_t* kIdentityKey = L"Software\\OMRA\\MACHINE_ID";

// Accepts the 36-character form without braces: dashes at 8, 13, 18 and 23, hexadecimal digits
// elsewhere. Lower-case letters are refused, so a change of case in the stored identifiers shows
// up.
bool LooksLikeGuid(const std::wstring& text)
{
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
        if (!dash && std::iswlower(text[i])) return false;
    }
    return true;
}

// fetchFirstTime has to run first: the calls after it write their values into the identity key,
// and a stored MACHINE_ID is enough to turn the answer into "False". The mode matters to the
// installation GUID alone: 0 draws a new one, 1 and 2 reuse the stored one.
void FetchIdentity(MachineData& d, int mode)
{
    fetchFirstTime(d);
    fetchInstallationGuid(d, mode);
    fetchMachineIdGuid(d);
    fetchMachineId(d);
}

TEST(MachineDataWin, FirstRunStoresIdentifiersLaterRunsKeepThem)
{
    RegistrySandbox sandbox;
    // From here on the fetchers' registry writes land in the sandbox, which starts without
    // identifiers, so the first fetch really is a first run.
    ASSERT_TRUE(sandbox.RedirectUser());

    testutil::LogTail tail;
    MachineData first;
    FetchIdentity(first, 0);
    EXPECT_EQ(L"True", first.FirstTime);
    EXPECT_TRUE(LooksLikeGuid(first.InstallationId)) << testing::PrintToString(first.InstallationId);
    EXPECT_TRUE(LooksLikeGuid(first.MachineIDGUID)) << testing::PrintToString(first.MachineIDGUID);
    EXPECT_NE(first.InstallationId, first.MachineIDGUID);
    EXPECT_LE(first.MachineID, 0x3FFFFFFFu);
    std::wstring stored;
    DWORD storedId = 0;
    ASSERT_TRUE(ReadSandboxString(sandbox.user(), kIdentityKey, L"Installation_GUID", stored));
    EXPECT_EQ(first.InstallationId, stored);
    ASSERT_TRUE(ReadSandboxString(sandbox.user(), kIdentityKey, L"MACHINE_ID_GUID", stored));
    EXPECT_EQ(first.MachineIDGUID, stored);
    ASSERT_TRUE(ReadSandboxDword(sandbox.user(), kIdentityKey, L"MACHINE_ID", storedId));
    EXPECT_EQ(first.MachineID, storedId);
    const std::wstring log = tail.Text();
    EXPECT_NE(std::wstring::npos, log.find(L"CReportinServiceST::fetchInstallationGuid"));
    // The number is part of the expected log text as a literal, so a change to the number that is
    // logged must be made here too.
    EXPECT_NE(std::wstring::npos, log.find(L"(Ln: 448)"));
    EXPECT_NE(std::wstring::npos, log.find(L"Installation GUID: " + first.InstallationId + L"\r\n"));

    // Another installer run: a new installation, the same machine.
    MachineData second;
    FetchIdentity(second, 0);
    EXPECT_EQ(L"False", second.FirstTime);
    EXPECT_EQ(first.MachineIDGUID, second.MachineIDGUID);
    EXPECT_EQ(first.MachineID, second.MachineID);
    EXPECT_NE(first.InstallationId, second.InstallationId);

    // The uninstaller and the updater report under the last installer run's identity.
    for (int mode : {1, 2}) {
        MachineData later;
        FetchIdentity(later, mode);
        EXPECT_EQ(second.InstallationId, later.InstallationId) << mode;
    }
}

TEST(MachineDataWin, UninstallerWithoutStoredIdentityMakesOne)
{
    RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.RedirectUser());
    MachineData d;
    // Mode 1 normally reuses the stored GUID. With none stored it must make one and also save it,
    // so that later runs find the same value.
    fetchInstallationGuid(d, 1);
    EXPECT_TRUE(LooksLikeGuid(d.InstallationId));
    std::wstring stored;
    ASSERT_TRUE(ReadSandboxString(sandbox.user(), kIdentityKey, L"Installation_GUID", stored));
    EXPECT_EQ(d.InstallationId, stored);
}

TEST(MachineDataWin, StoredValuesAreTakenAsTheyAre)
{
    RegistrySandbox sandbox;
    HKEY key = nullptr;
    // The values are planted through the sandbox handle before the redirection, so they are in
    // place when the first fetcher looks.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(sandbox.user(), kIdentityKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    const DWORD id = 0xCAFE;
    RegSetValueExW(key, L"MACHINE_ID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
    RegCloseKey(key);
    // The size is in bytes and counts the terminator: five characters of "cid-7" plus one.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(sandbox.user(), L"Software\\OMRA", L"REALID", REG_SZ, L"cid-7",
                                             6 * sizeof(wchar_t)));
    ASSERT_TRUE(sandbox.RedirectUser());
    MachineData d;
    fetchFirstTime(d);
    fetchMachineId(d);
    fetchRealId(d);
    // MACHINE_ID is the sole value in the identity key here, and it alone makes this a later run.
    EXPECT_EQ(L"False", d.FirstTime);
    EXPECT_EQ(0xCAFEu, d.MachineID);
    EXPECT_EQ(L"cid-7", d.CID);

    // A second, empty sandbox takes over the redirection, so the REALID planted above is out of
    // sight and CID must stay empty.
    RegistrySandbox empty;
    ASSERT_TRUE(empty.RedirectUser());
    MachineData none;
    fetchRealId(none);
    EXPECT_EQ(L"", none.CID);
}

TEST(MachineDataWin, BrowserVersionFromEitherValue)
{
    struct Row {
        const wchar_t* svcVersion;
        const wchar_t* version;
        const wchar_t* expected;
    };
    // svcVersion wins when both values exist: Internet Explorer 10 and later keep a 9.x number in
    // Version, so the first row would otherwise give 9. With neither value the field stays empty
    // instead of becoming the "0" that IeMajorVersionText gives for an empty text.
    const Row rows[] = {
        {L"11.0.9600.18231", L"9.11.9600.18231", L"11"},
        {nullptr, L"9.10.9200.16384", L"9"},
        {nullptr, nullptr, L""},
    };
    for (const Row& row : rows) {
        // A new sandbox for each row keeps the svcVersion of the first row from deciding the
        // second.
        RegistrySandbox sandbox;
        const wchar_t* path = L"SOFTWARE\\Microsoft\\Internet Explorer";
        for (const auto& [name, value] : {std::pair{L"svcVersion", row.svcVersion}, std::pair{L"Version", row.version}}) {
            if (value == nullptr) continue;
            ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(sandbox.machine(), path, name, REG_SZ, value,
                                                     static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
        }
        ASSERT_TRUE(sandbox.RedirectMachine());
        MachineData d;
        fetchIeVersion(d);
        EXPECT_EQ(row.expected, d.IEVersion);
    }
}

TEST(MachineDataWin, InstallerVersionFromTheVersionResource)
{
    EXPECT_EQ(L"1.0.0.1", reporting::FileVersionText(testutil::ProgramFolder() + L"\\Quenlo.exe"));
    // The test program has no version resource.
    MachineData d;
    // This fetcher takes no path and looks at the running program, which is why it gives an empty
    // text here while Quenlo.exe, asked by path, gives 1.0.0.1.
    fetchInstallerVersion(d);
    EXPECT_EQ(L"", d.InstallerVersion);
    EXPECT_EQ(L"", reporting::FileVersionText(testutil::ProgramFolder() + L"\\missing.exe"));
}

TEST(MachineDataWin, OperatingSystemIsTheOneWineReports)
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion is used because it reports the real version, whereas GetVersionEx answers
    // according to the program's manifest. It is looked up in ntdll at run time, so no import
    // library is needed.
    const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
    ASSERT_NE(nullptr, getVersion);
    OSVERSIONINFOEXW v{};
    // The size has to be set before the call, since it tells the function that the longer
    // structure, with service pack and product type, is wanted.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(0, getVersion(&v));
    struct Known {
        DWORD major, minor;
        WORD sp;
        BYTE type;
        const wchar_t* name;
    };
    // The rows cover workstations, product type 1. A prefix set to another version stops at the
    // assertion below, which prints the numbers a new row would need.
    const Known known[] = {
        {10, 0, 0, 1, L"Windows 10"}, {6, 3, 0, 1, L"Windows 8.1"}, {6, 2, 0, 1, L"Windows 8"},
        {6, 1, 1, 1, L"Windows 7 SP1"}, {6, 1, 0, 1, L"Windows 7"}, {5, 1, 3, 1, L"Windows XP SP3"},
        {6, 0, 2, 1, L"Windows Vista SP2"},
    };
    const wchar_t* expected = nullptr;
    for (const Known& k : known)
        if (k.major == v.dwMajorVersion && k.minor == v.dwMinorVersion && k.sp == v.wServicePackMajor &&
            k.type == v.wProductType)
            expected = k.name;
    ASSERT_NE(nullptr, expected) << v.dwMajorVersion << "." << v.dwMinorVersion << " SP" << v.wServicePackMajor
                                 << " type " << int(v.wProductType);
    MachineData d;
    fetchOsName(d);
    EXPECT_EQ(expected, d.OperatingSystem);
}

TEST(MachineDataWin, HostLanguageAndAdapter)
{
    MachineData d;
    fetchHostAndIp(d);
    fetchSystemLangId(d);
    fetchConnectionType(d);
    EXPECT_FALSE(d.HostName.empty());
    // An empty address is accepted, as a machine may have no network. Otherwise inet_addr must be
    // able to parse it; INADDR_NONE is its answer to malformed text.
    if (!d.LocalIP.empty()) {
        char dotted[32] = {};
        WideCharToMultiByte(CP_ACP, 0, d.LocalIP.c_str(), -1, dotted, sizeof dotted, nullptr, nullptr);
        EXPECT_NE(INADDR_NONE, inet_addr(dotted)) << dotted;
    }
    EXPECT_GE(d.systemLangID.size(), 2u);
    EXPECT_LE(d.systemLangID.size(), 3u);

    // The first adapter's description, asked for independently with room for everything.
    ULONG size = 0;
    // Called without a buffer just to learn the size needed. The 65536 bytes added below leave
    // room for adapters that appear between the two calls.
    GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size);
    std::vector<unsigned char> buffer(size + 65536);
    size = static_cast<ULONG>(buffer.size());
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, list, &size) == NO_ERROR) {
        EXPECT_EQ(std::wstring(list->Description), d.ConnectionType);
    } else {
        // When the list cannot be had, for example because there is no adapter, the fetcher must
        // leave the field empty too.
        EXPECT_EQ(L"", d.ConnectionType);
    }
}

TEST(MachineDataWin, FetchAllFillsTheTextOfEventOne)
{
    RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.RedirectUser());
    MachineData d;
    fetchMachineData(d, 0);
    std::wstring text;
    JsonMembers json;
    buildMachineData(d, text, json);
    // rfind with start position 0 can match only at the beginning, so this checks that the text
    // starts with the operating system.
    EXPECT_EQ(0u, text.rfind(L"{\"OperatingSystem\": \"" + d.OperatingSystem + L"\", ", 0)) << testing::PrintToString(text);
    EXPECT_NE(std::wstring::npos, text.find(L"\"MachineIDGUID\": \"" + d.MachineIDGUID + L"\", \"MachineID\": \"" +
                                            std::to_wstring(d.MachineID) + L"\"}"));
    // The map holds raw pointers; the object built from it takes them over and frees them at the
    // end of the test.
    CJsonNode owner(json);
}

}  // namespace
