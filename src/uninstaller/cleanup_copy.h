// The copy of the running program that the cleanup run is started from: a folder made by this
// run alone and a handle that keeps the copy as it was written and deletes it once unused.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/win_handles.h"
#include "uninstaller/uninstall_rules.h"

namespace uninstaller {

// Creates parent (ending in a backslash) + CopyFolderName(random), which must not exist yet;
// only the system and the administrators may change what it holds. False with the system's
// error code when it cannot be made.
bool MakeCopyFolder(const std::wstring& parent, const std::uint8_t (&random)[kCopyFolderRandomBytes],
                    std::wstring& folder);
// The same with random bytes of the system's generator.
bool MakeCopyFolder(const std::wstring& parent, std::wstring& folder);

// Opens the copy for reading only, letting others read it but neither write, rename nor delete
// it; the system deletes the file once this handle and every later user of it have closed.
base::FileHandle HoldCopy(const wchar_t* path);

}  // namespace uninstaller
