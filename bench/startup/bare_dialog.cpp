// The peer of the start-up benchmark: the least a Win32 program does to show a dialog of the
// installer's size and style (a template in memory, one button, shown at once, a message loop).
// Built a second time with BARE_DIALOG_WITH_PROGRAM_IMPORTS, it also imports the system
// libraries Quenlo.exe imports, so that the bench can tell what loading them costs.
#include <winsock2.h>
#include <windows.h>

#ifdef BARE_DIALOG_WITH_PROGRAM_IMPORTS
#include <commctrl.h>
#include <iphlpapi.h>
#include <ole2.h>
#include <shlobj.h>
#include <wininet.h>
#include <winver.h>
#endif

namespace {

// A dialog template with one item, laid out as the system reads it: header, menu, class,
// title, font; then the item, aligned to a DWORD.
struct Template {
    WORD words[64];
};

Template MakeTemplate()
{
    Template t{};
    auto* header = reinterpret_cast<DLGTEMPLATE*>(t.words);
    header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    header->dwExtendedStyle = WS_EX_APPWINDOW;
    header->cdit = 1;
    header->cx = 324;
    header->cy = 199;
    WORD* w = reinterpret_cast<WORD*>(header + 1);
    *w++ = 0;  // no menu
    *w++ = 0;  // the dialog class
    *w++ = 0;  // no title
    *w++ = 8;  // point size
    for (const wchar_t* c = L"MS Shell Dlg"; ; ++c) {
        *w++ = static_cast<WORD>(*c);
        if (!*c) break;
    }
    if (reinterpret_cast<ULONG_PTR>(w) & 3) ++w;
    auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(w);
    item->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    item->x = 264;
    item->y = 7;
    item->cx = 50;
    item->cy = 14;
    item->id = IDOK;
    w = reinterpret_cast<WORD*>(item + 1);
    *w++ = 0xFFFF;
    *w++ = 0x0080;  // button
    for (const wchar_t* c = L"OK"; ; ++c) {
        *w++ = static_cast<WORD>(*c);
        if (!*c) break;
    }
    *w++ = 0;  // no creation data
    return t;
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) DestroyWindow(window);
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

#ifdef BARE_DIALOG_WITH_PROGRAM_IMPORTS
// Never called: taking their addresses is what makes the loader bring the libraries in (read
// through volatile, so that the compiler keeps them).
void* volatile programImports[] = {reinterpret_cast<void*>(&InitCommonControlsEx),
                                reinterpret_cast<void*>(&GetAdaptersInfo),
                                reinterpret_cast<void*>(&OleInitialize),
                                reinterpret_cast<void*>(&VariantInit),
                                reinterpret_cast<void*>(&SHGetFolderPathW),
                                reinterpret_cast<void*>(&RegOpenKeyExW),
                                reinterpret_cast<void*>(&GetFileVersionInfoSizeW),
                                reinterpret_cast<void*>(&InternetOpenW),
                                reinterpret_cast<void*>(&WSAStartup)};
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
#ifdef BARE_DIALOG_WITH_PROGRAM_IMPORTS
    for (void* volatile& import : programImports) {
        if (import == nullptr) return 2;
    }
#endif
    Template t = MakeTemplate();
    HWND dialog = CreateDialogIndirectParamW(instance, reinterpret_cast<DLGTEMPLATE*>(t.words), nullptr, DialogProc, 0);
    if (!dialog) return 1;
    ShowWindow(dialog, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}
