#include "app/dll_search.h"

#include <windows.h>

namespace app {

bool RestrictDllSearchToSystemFolder()
{
    // Looked up at run time: systems older than Windows 8 without the update that added it
    // lack SetDefaultDllDirectories, and a static import would keep the program from starting.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                             : nullptr;
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    // The older fallback at least takes the current folder out of the search.
    SetDllDirectoryW(L"");
    return false;
}

}  // namespace app
