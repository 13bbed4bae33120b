// Test fixture: starts like the program (optionally restricting the DLL search first, with
// the program's own function) and then loads a system DLL by name, as system code does when it
// needs a DLL late.
//   dll_probe [restricted] DLLNAME
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <cwchar>

#include "app/dll_search.h"

int wmain(int argc, wchar_t** argv)
{
    int next = 1;
    if (next < argc && std::wcscmp(argv[next], L"restricted") == 0) {
        app::RestrictDllSearchToSystemFolder();
        ++next;
    }
    if (next >= argc) return 2;
    INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
    InitCommonControlsEx(&controls);
    if (SUCCEEDED(OleInitialize(nullptr))) OleUninitialize();
    return LoadLibraryW(argv[next]) != nullptr ? 0 : 1;
}
