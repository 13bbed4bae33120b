// What the uninstaller tests look at in the test prefix: the shell folders of the shortcuts
// and the registry keys of an installation.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "support/win_test_util.h"

namespace testutil {

inline bool UserKeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The desktop, start-menu and programs folders, where an installation puts its shortcuts.
inline constexpr int kShortcutFolders[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS};

}  // namespace testutil
