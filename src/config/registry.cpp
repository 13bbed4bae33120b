/*
 * Reads and writes single registry values and removes an old uninstall entry. The state and init
 * readers build a key path from a format and the record's back-end name, then go through
 * RegReadString or RegReadDword under the current user; the overloads without a record take the
 * process's own. Each call opens its own key, and a failure comes back as a plain false without
 * the system's error code.
 */
#include "config/registry.h"

#include <cwchar>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/tail_parser.h"

namespace Utils {

namespace {

// Neither mask names a registry view, so a 32-bit process on 64-bit Windows gets the redirected
// view where a key has one.
constexpr REGSAM kWrite = KEY_WRITE;  // 0x20006
constexpr REGSAM kRead = KEY_READ;    // 0x20019

bool PathFits(const wchar_t* subkey) { return std::wcslen(subkey) <= kMaxRegistryPath; }

bool OpenForWrite(HKEY root, const wchar_t* subkey, base::RegKey* key)
{
    if (!PathFits(subkey)) return false;
    if (RegOpenKeyExW(root, subkey, 0, kWrite, key->put()) == ERROR_SUCCESS) return true;
    return RegCreateKeyExW(root, subkey, 0, nullptr, 0, kWrite, nullptr, key->put(), nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool RegWriteString(HKEY root, const wchar_t* subkey, const wchar_t* name, const wchar_t* text)
{
    if (subkey == nullptr || text == nullptr) return false;
    base::RegKey key;
    if (!OpenForWrite(root, subkey, &key)) return false;
    const DWORD bytes = static_cast<DWORD>(std::wcslen(text) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

bool RegWriteDword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD value)
{
    if (subkey == nullptr) return false;
    base::RegKey key;
    if (!OpenForWrite(root, subkey, &key)) return false;
    return RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool RegReadString(HKEY root, const wchar_t* subkey, const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer)
{
    if (subkey == nullptr || buffer == nullptr || !PathFits(subkey)) return false;
    base::RegKey key;
    if (RegOpenKeyExW(root, subkey, 0, kRead, key.put()) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // This query only asks for the size, and a failure here leaves the caller's buffer alone. The
    // second one fills the new buffer; a value that has grown in between does not fit and fails,
    // with the old buffer already gone.
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
    // Twice the stored bytes plus one unit: an empty or one-byte value still ends in a
    // terminator the caller can rely on.
    const size_t units = static_cast<size_t>(size) + 1;
    // The zeroed units end the text even if it was stored without a terminator: 4 stored bytes get
    // 5 units, which is 10 bytes.
    buffer->reset(new wchar_t[units]());
    DWORD got = size;
    return RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer->get()), &got) ==
           ERROR_SUCCESS;
}

bool RegReadDword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD* value)
{
    if (subkey == nullptr || value == nullptr || !PathFits(subkey)) return false;
    base::RegKey key;
    if (RegOpenKeyExW(root, subkey, 0, kRead, key.put()) != ERROR_SUCCESS) return false;
    // Four bytes whatever the type; a longer value does not fit and fails.
    DWORD read = 0;
    // A shorter value fills only the low bytes and the zeros above them stay: a single byte 5
    // reads as 5.
    DWORD size = sizeof read;
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS) {
        return false;
    }
    *value = read;
    return true;
}

bool ReadStateString(const TailData* data, const wchar_t* pathFormat, const wchar_t* name,
                     std::unique_ptr<wchar_t[]>* buffer)
{
    if (data == nullptr || pathFormat == nullptr) return false;
    const std::wstring path = base::Format(pathFormat, data->BRAND_BACKEND_NAME.view());
    return RegReadString(HKEY_CURRENT_USER, path.c_str(), name, buffer);
}

bool ReadStateDword(const TailData* data, const wchar_t* pathFormat, const wchar_t* name, DWORD* value)
{
    if (data == nullptr || pathFormat == nullptr) return false;
    const std::wstring path = base::Format(pathFormat, data->BRAND_BACKEND_NAME.view());
    return RegReadDword(HKEY_CURRENT_USER, path.c_str(), name, value);
}

namespace {
// Points at the parser's own record, not a copy; null without a parser, which the readers above
// turn into false.
const TailData* ProcessRecord()
{
    TailParserST* parser = TailParserST::GetInstance();
    return parser ? &parser->Data() : nullptr;
}
}  // namespace

bool ReadStateString(const wchar_t* pathFormat, const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer)
{
    return ReadStateString(ProcessRecord(), pathFormat, name, buffer);
}

bool ReadStateDword(const wchar_t* pathFormat, const wchar_t* name, DWORD* value)
{
    return ReadStateDword(ProcessRecord(), pathFormat, name, value);
}

bool ReadInitString(const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer)
{
    return ReadStateString(kInitKeyFormat, name, buffer);
}

bool ReadInitDword(const wchar_t* name, DWORD* value) { return ReadStateDword(kInitKeyFormat, name, value); }

// Removes at most one key, the first match. True also when no entry matches; false for a name
// under two characters, a list or entry that cannot be opened, or a failed delete.
bool RemoveOldRegistrationIn(HKEY root, const wchar_t* listPath, const wchar_t* displayName, bool onlyInstallShield)
{
    if (displayName == nullptr || std::wcslen(displayName) < 2) return false;
    base::RegKey list;
    if (RegOpenKeyExW(root, listPath, 0, kRead, list.put()) != ERROR_SUCCESS) return false;

    std::wstring match;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // Set anew each round, since the call overwrites it with the name's length; 256 holds the
        // longest key name, 255 characters, and its NUL.
        DWORD nameSize = 256;
        if (RegEnumKeyExW(list.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        const std::wstring path = base::Format(L"%s\\%s", listPath, name);
        base::RegKey entry;
        if (RegOpenKeyExW(root, path.c_str(), 0, kRead, entry.put()) != ERROR_SUCCESS) return false;
        wchar_t shown[1025] = {};
        // 2048 bytes are 1024 units, so the last of the 1025 stays zero and ends the text for
        // wcscmp. A longer DisplayName fails the query and its entry is passed over.
        DWORD shownSize = 2048;
        if (RegQueryValueExW(entry.get(), L"DisplayName", nullptr, nullptr, reinterpret_cast<BYTE*>(shown),
                             &shownSize) != ERROR_SUCCESS) {
            continue;
        }
        if (std::wcscmp(shown, displayName) != 0) continue;
        if (onlyInstallShield && std::wcsstr(name, L"InstallShield") == nullptr) continue;
        match = path;
        break;
    }
    // The search is over before the delete, so no index shifts under the enumeration.
    // RegDeleteKeyW refuses a key that has subkeys, and such a match gives false.
    list.reset();
    if (match.empty()) return true;
    return RegDeleteKeyW(root, match.c_str()) == ERROR_SUCCESS;
}

bool RemoveOldRegistration(const wchar_t* displayName, bool onlyInstallShield)
{
    return RemoveOldRegistrationIn(HKEY_CURRENT_USER, kUninstallKey, displayName, onlyInstallShield);
}

}  // namespace Utils
