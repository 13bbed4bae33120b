/*
 * Reads system facts through the registry and Win32, and wraps single shell, window and OLE calls.
 * SetBrowserEmulation drives a small chain: GetBrowserEmulationValue reads the installed version
 * and has the sysutil helpers map it to a number, IsWow64 decides the registry path, and the
 * number is written under the program's own file name. The remaining functions stand alone;
 * nothing here keeps state between calls, so they need no order.
 */
#include "sysutil/system_probes.h"

#include <shellapi.h>

#include <cstring>
#include <memory>

#include "config/registry.h"
#include "sysutil/version_text.h"

namespace {

// The low byte 0xFF is the maximum-width mask: FormatMessageW then ignores the line breaks in the
// message definition.
constexpr DWORD kErrorTextFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | 0xFF;
constexpr WORD kSystemDefaultLanguage = 0x0800;
// 259 characters and a null fill the 260 units of MAX_PATH.
constexpr std::size_t kLongestSilentPath = 259;
constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr const wchar_t* kEmulationKey =
    L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
constexpr const wchar_t* kEmulationKeyWow64 =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";

std::wstring ProgramFileName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that was cut makes n equal 260, so 259 characters are taken and the terminating null
    // stays out of the name. A failed call gives 0 and an empty name.
    const std::wstring full(path, n < MAX_PATH ? n : MAX_PATH - 1);
    const std::size_t sep = full.find_last_of(L"\\/");
    return sep == std::wstring::npos ? full : full.substr(sep + 1);
}

}  // namespace

bool SetBrowserEmulation()
{
    const DWORD value = GetBrowserEmulationValue();
    const std::wstring name = ProgramFileName();
    bool wow64 = false;
    // A failed check ends here, before anything is written, because the right key is not known.
    if (!IsWow64(&wow64)) return false;
    const wchar_t* path = wow64 ? kEmulationKeyWow64 : kEmulationKey;
    if (Utils::RegWriteDword(HKEY_LOCAL_MACHINE, path, name.c_str(), value)) return true;
    // Without administrator rights the machine-wide key is closed; the user's own key serves
    // this user as well.
    return Utils::RegWriteDword(HKEY_CURRENT_USER, path, name.c_str(), value);
}

DWORD GetBrowserEmulationValue()
{
    std::unique_ptr<wchar_t[]> version;
    // Internet Explorer 10 and later keep a text starting with 9 in "Version" and their real
    // number in "svcVersion". Asking in the other order would give 9000 on a system with version
    // 11.
    if (!Utils::RegReadString(HKEY_LOCAL_MACHINE, kBrowserKey, L"svcVersion", &version)) {
        version.reset();
        if (!Utils::RegReadString(HKEY_LOCAL_MACHINE, kBrowserKey, L"Version", &version)) return 8000;
    }
    return sysutil::BrowserEmulationForMajor(sysutil::MajorVersion(version ? version.get() : L""));
}

bool IsWow64(bool* flag)
{
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time, so the program also loads on a system whose kernel32 lacks the
    // function.
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    const auto check =
        kernel ? reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
               : nullptr;
    if (check == nullptr) {
        *flag = false;
        return true;
    }
    BOOL answer = FALSE;
    if (!check(GetCurrentProcess(), &answer)) return false;
    *flag = answer != FALSE;
    return true;
}

std::wstring GetSystemErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer's address. LocalFree must release it, after the copy.
    const DWORD n = FormatMessageW(kErrorTextFlags, nullptr, code, kSystemDefaultLanguage,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) {
        if (buffer) LocalFree(buffer);
        return L"FormatMessage Netive Error";
    }
    std::wstring text(buffer, n);
    LocalFree(buffer);
    return text;
}

void DeletePathSilently(const std::wstring& path)
{
    // The shell reads a list of paths ended by an empty one: two nulls after the path.
    wchar_t from[kLongestSilentPath + 2] = {};
    // Must come before the copy: 259 characters leave two of the 261 units zero, and a longer path
    // would lose the double null or overrun the array.
    if (path.size() > kLongestSilentPath) return;
    if (!path.empty()) std::memcpy(from, path.data(), path.size() * sizeof(wchar_t));
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.pTo = L"";
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

void RestoreWindowState(HWND window)
{
    if (window == nullptr) return;
    const bool maximized = (GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZE) != 0;
    const WPARAM command = maximized ? SC_MAXIMIZE : SC_RESTORE;
    const UINT state = maximized ? SW_MAXIMIZE : SW_RESTORE;
    PostMessageW(window, WM_SYSCOMMAND, command, 0);
    SetFocus(window);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the length filled in beforehand. Only showCmd is changed
    // afterwards, so the stored normal position survives.
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    placement.showCmd = state;
    SetWindowPlacement(window, &placement);
    SetFocus(window);
}

HRESULT MakeByteArrayVariant(const std::string& text, VARIANT* variant)
{
    if (variant == nullptr) return E_POINTER;
    // Initialised without being cleared, so a value already in the variant is not released. On the
    // failures below the caller is left with VT_EMPTY.
    VariantInit(variant);
    SAFEARRAYBOUND bound{};
    bound.lLbound = 0;
    bound.cElements = static_cast<ULONG>(text.size());
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array == nullptr) return E_OUTOFMEMORY;
    if (!text.empty()) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            return E_OUTOFMEMORY;
        }
        std::memcpy(data, text.data(), text.size());
        SafeArrayUnaccessData(array);
    }
    variant->vt = VT_ARRAY | VT_UI1;
    variant->parray = array;
    return S_OK;
}
