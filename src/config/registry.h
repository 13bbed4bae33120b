// The per-user registry state of an installation and the helpers every step uses to reach it.
// Each helper reports failure only through its result.
#pragma once

#include <windows.h>

#include <memory>

struct TailData;

inline constexpr const wchar_t* kInitKeyFormat = L"SOFTWARE\\%s\\vesko\\INIT";
inline constexpr const wchar_t* kSdlKeyFormat = L"SOFTWARE\\%s\\vesko\\SDL";
inline constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace Utils {

// Longest subkey path the helpers accept; a longer one fails rather than reaching another key.
constexpr size_t kMaxRegistryPath = 511;

// Opens the key for writing, creating it and its parents when missing. A string is stored as
// REG_SZ without its terminator.
bool RegWriteString(HKEY root, const wchar_t* subkey, const wchar_t* name, const wchar_t* text);
bool RegWriteDword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD value);

// Hands the caller a new zero-filled buffer of twice the stored size plus one unit, so the
// text is terminated whether or not the stored data has its terminator. The buffer is the
// caller's even when the second query fails.
bool RegReadString(HKEY root, const wchar_t* subkey, const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer);
// Reads the first four bytes of the value, whatever its type; on failure value is unchanged.
bool RegReadDword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD* value);

// The same under HKEY_CURRENT_USER with a path format given the record's back-end name. The
// forms without a record use the process's tail record.
bool ReadStateString(const TailData* data, const wchar_t* pathFormat, const wchar_t* name,
                     std::unique_ptr<wchar_t[]>* buffer);
bool ReadStateDword(const TailData* data, const wchar_t* pathFormat, const wchar_t* name, DWORD* value);
bool ReadStateString(const wchar_t* pathFormat, const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer);
bool ReadStateDword(const wchar_t* pathFormat, const wchar_t* name, DWORD* value);
bool ReadInitString(const wchar_t* name, std::unique_ptr<wchar_t[]>* buffer);
bool ReadInitDword(const wchar_t* name, DWORD* value);

// Removes an earlier entry of the list of installed programs whose DisplayName is the name;
// with onlyInstallShield, only an entry whose key name contains "InstallShield". True when
// nothing matched or the match was deleted.
bool RemoveOldRegistration(const wchar_t* displayName, bool onlyInstallShield);
// The same over another list, for tests: root and the path of the list's key.
bool RemoveOldRegistrationIn(HKEY root, const wchar_t* listPath, const wchar_t* displayName, bool onlyInstallShield);

}  // namespace Utils
