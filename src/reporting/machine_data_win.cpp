/*
 * Gathers the identifiers and the description of the running machine into a MachineData, from the
 * registry, version resources, Winsock, locale data and the adapter list. fetchMachineData runs
 * the steps one after another on the same object. Identifiers are read back from the registry when
 * present and otherwise generated and stored, so later runs report the same ones. The order
 * matters in one place: fetchFirstTime tests for the MACHINE_ID value that fetchMachineId creates,
 * so it has to run first. The steps that only describe the machine mostly leave their field alone
 * when a system call fails.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <objbase.h>

#include <memory>

#include "base/code_page.h"
#include "base/format.h"
#include "config/registry.h"
#include "logging/logger.h"
#include "reporting/machine_data.h"
#include "reporting/os_name.h"

namespace {

// Used with HKEY_CURRENT_USER, so the identifiers belong to one Windows user, not to the whole
// computer. The last key part has the same name as a value stored inside it.
constexpr const wchar_t* kIdentityKey = L"Software\\OMRA\\MACHINE_ID";
constexpr const wchar_t* kOmraKey = L"Software\\OMRA";
constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr int kInstallerMode = 0;
constexpr int kInstallationGuidLogLine = 448;

// Writes out only on success, so a caller can try a second value name or keep its default after a
// false.
bool ReadString(HKEY root, const wchar_t* key, const wchar_t* name, std::wstring& out)
{
    std::unique_ptr<wchar_t[]> buffer;
    if (!Utils::RegReadString(root, key, name, &buffer) || !buffer) return false;
    out = buffer.get();
    return true;
}

class SystemTester : public reporting::IVersionTester {
public:
    bool Equals(reporting::VersionFact fact, unsigned value) override
    {
        // VerifyVersionInfoW compares only the members selected by mask, so the zeros left in the
        // other members don't take part in the test.
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof info;
        DWORD mask = 0;
        switch (fact) {
        case reporting::VersionFact::Major:
            info.dwMajorVersion = value;
            mask = VER_MAJORVERSION;
            break;
        case reporting::VersionFact::Minor:
            info.dwMinorVersion = value;
            mask = VER_MINORVERSION;
            break;
        case reporting::VersionFact::ServicePackMajor:
            info.wServicePackMajor = static_cast<WORD>(value);
            mask = VER_SERVICEPACKMAJOR;
            break;
        case reporting::VersionFact::ProductType:
            info.wProductType = static_cast<BYTE>(value);
            mask = VER_PRODUCT_TYPE;
            break;
        }
        return VerifyVersionInfoW(&info, mask, VerSetConditionMask(0, mask, VER_EQUAL)) != FALSE;
    }
};

std::wstring FromAnsi(const char* text) { return base::WidenText(text, CP_ACP); }

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut off and 0 means failure; both give an empty path
    // instead of a partial one.
    return std::wstring(path, n < MAX_PATH ? n : 0);
}

}  // namespace

namespace reporting {

IVersionTester& SystemVersionTester()
{
    static SystemTester tester;
    return tester;
}

// Reads the numeric version from the file's fixed version resource. A missing file, a missing
// resource or a bad signature all give empty text.
std::wstring FileVersionText(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]());
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.get())) return std::wstring();
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block query returns a pointer into block, not a copy, so block must stay alive
    // until the numbers are formatted.
    if (!VerQueryValueW(block.get(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof *info || info->dwSignature != 0xFEEF04BD)
        return std::wstring();
    // Each DWORD packs two 16-bit parts, high part first: MS 0x00060001 with LS 0x1DB10000 gives
    // "6.1.7601.0".
    std::wstring text = base::Format(L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                                     HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    // Four 16-bit parts and three dots take at most 23 characters, well inside this limit.
    if (text.size() > 63) text.resize(63);
    return text;
}

std::wstring NewGuidText()
{
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) return std::wstring();
    wchar_t* braced = nullptr;
    if (FAILED(StringFromCLSID(guid, &braced)) || braced == nullptr) return std::wstring();
    std::wstring text = GuidTextWithoutBraces(braced);
    // StringFromCLSID allocates with the COM task allocator, so the text must be released with
    // CoTaskMemFree, and only after it has been converted.
    CoTaskMemFree(braced);
    return text;
}

}  // namespace reporting

void fetchFirstTime(MachineData& data)
{
    // The number is stored as a DWORD; reading it as a string is enough to know it is there.
    std::wstring ignored;
    data.FirstTime = ReadString(HKEY_CURRENT_USER, kIdentityKey, L"MACHINE_ID", ignored) ? L"False" : L"True";
}

// Installer mode (0) skips the read and replaces any stored GUID, so each installer run gets its
// own. Other modes reuse the stored GUID, which ties their reports to that installation, and
// create one only when none can be read.
void fetchInstallationGuid(MachineData& data, int mode)
{
    std::wstring id;
    if (mode == kInstallerMode || !ReadString(HKEY_CURRENT_USER, kIdentityKey, L"Installation_GUID", id)) {
        id = reporting::NewGuidText();
        Utils::RegWriteString(HKEY_CURRENT_USER, kIdentityKey, L"Installation_GUID", id.c_str());
    }
    data.InstallationId = id;
    CLogger::Log(L"CReportinServiceST::fetchInstallationGuid", kInstallationGuidLogLine, false,
                 L"Installation GUID: %s", data.InstallationId);
}

// Unlike the installation GUID this one ignores the mode: once stored, it is reused by installer
// runs too.
void fetchMachineIdGuid(MachineData& data)
{
    std::wstring id;
    if (!ReadString(HKEY_CURRENT_USER, kIdentityKey, L"MACHINE_ID_GUID", id)) {
        id = reporting::NewGuidText();
        Utils::RegWriteString(HKEY_CURRENT_USER, kIdentityKey, L"MACHINE_ID_GUID", id.c_str());
    }
    data.MachineIDGUID = id;
}

// The tick count seeds the number only when no stored value can be read; afterwards the registry
// copy decides.
void fetchMachineId(MachineData& data)
{
    DWORD id = 0;
    if (!Utils::RegReadDword(HKEY_CURRENT_USER, kIdentityKey, L"MACHINE_ID", &id)) {
        id = reporting::MachineIdFromTicks(GetTickCount());
        Utils::RegWriteDword(HKEY_CURRENT_USER, kIdentityKey, L"MACHINE_ID", id);
    }
    data.MachineID = id;
}

void fetchInstallerVersion(MachineData& data) { data.InstallerVersion = reporting::FileVersionText(ProgramPath()); }

void fetchOsName(MachineData& data) { data.OperatingSystem = reporting::OperatingSystemName(reporting::SystemVersionTester()); }

// Once WSAStartup has succeeded, every path reaches WSACleanup. The host name is stored before the
// address lookup, so it is kept even when the lookup fails.
void fetchHostAndIp(MachineData& data)
{
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return;
    // Passing one byte less than the zeroed buffer holds keeps the name terminated even at full
    // length.
    char host[255] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        data.HostName = FromAnsi(host);
        const hostent* entry = gethostbyname(host);
        // The AF_INET check guarantees four-byte addresses, which the copy into in_addr relies on.
        // Only the first address in the list is reported.
        if (entry != nullptr && entry->h_addrtype == AF_INET && entry->h_addr_list != nullptr &&
            entry->h_addr_list[0] != nullptr) {
            in_addr address;
            memcpy(&address, entry->h_addr_list[0], sizeof address);
            // inet_ntoa returns a buffer owned by Winsock that later calls may overwrite, so the
            // text is converted at once.
            if (const char* dotted = inet_ntoa(address)) data.LocalIP = FromAnsi(dotted);
        }
    }
    WSACleanup();
}

void fetchSystemLangId(MachineData& data)
{
    wchar_t code[7] = {};
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, code, 7) > 0) {
        code[6] = L'\0';
        data.systemLangID = code;
    }
}

void fetchConnectionType(MachineData& data)
{
    HANDLE heap = GetProcessHeap();
    // An in-out value: on ERROR_BUFFER_OVERFLOW the call stores the size it needs here, and the
    // next round allocates that much. The list can grow between calls, hence up to three rounds.
    ULONG size = 8192;
    for (int call = 0; call < 3; ++call) {
        auto* list = static_cast<IP_ADAPTER_ADDRESSES*>(HeapAlloc(heap, 0, size));
        if (list == nullptr) return;
        const ULONG result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, list, &size);
        if (result == NO_ERROR) {
            // The description lies inside the list's own buffer, so it has to be copied before
            // HeapFree. Only the first adapter is looked at.
            if (list->Description != nullptr) data.ConnectionType = list->Description;
            HeapFree(heap, 0, list);
            return;
        }
        HeapFree(heap, 0, list);
        if (result != ERROR_BUFFER_OVERFLOW) return;
    }
}

void fetchIeVersion(MachineData& data)
{
    std::wstring version;
    // From Internet Explorer 10 on, Version still starts with 9 and svcVersion holds the real
    // number, so svcVersion is tried first and Version serves older releases.
    if (ReadString(HKEY_LOCAL_MACHINE, kBrowserKey, L"svcVersion", version) ||
        ReadString(HKEY_LOCAL_MACHINE, kBrowserKey, L"Version", version))
        data.IEVersion = reporting::IeMajorVersionText(version);
}

void fetchRealId(MachineData& data)
{
    std::wstring id;
    if (ReadString(HKEY_CURRENT_USER, kOmraKey, L"REALID", id)) data.CID = id;
}

void fetchMachineData(MachineData& data, int mode)
{
    fetchFirstTime(data);
    fetchInstallationGuid(data, mode);
    fetchMachineIdGuid(data);
    fetchMachineId(data);
    fetchInstallerVersion(data);
    fetchOsName(data);
    fetchHostAndIp(data);
    fetchSystemLangId(data);
    fetchConnectionType(data);
    fetchIeVersion(data);
    fetchRealId(data);
}
