// Test fixture: a program that the system helpers' tests start, copy and rename.
//   sys_probe instance TEXT TITLE READY RESTORED QUIT [disabled]
//     Runs the single-instance check with TEXT. A second instance ends the way a dialog does
//     (exit code 1). The first shows a minimised window titled TITLE (disabled when asked),
//     sets the event READY, sets RESTORED when the window is told to restore, and ends when
//     QUIT is set (or after a minute).
//   sys_probe sleep MS              waits, then ends with 0
//   sys_probe terminate SDLNAME     ends every SDLNAME.exe but itself; exit code 7 if it lived on
//   sys_probe emulation LM CU       with HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER moved to the
//                                   keys LM and CU below the user's root, sets the browser
//                                   emulation; exit code 0 when it was written
#include <windows.h>

#include <cwchar>
#include <string>

#include "app/one_instance.h"
#include "sysutil/file_process_utils.h"
#include "sysutil/system_probes.h"

namespace {

HANDLE g_restored = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) SetEvent(g_restored);
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunFirstInstance(int argc, wchar_t** argv)
{
    if (argc < 7) return 2;
    if (!OneInstanceST::Check(argv[2])) app::EndAsSecondInstance();
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    g_restored = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]);
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[6]);
    if (!ready || !g_restored || !quit) return 3;
    const bool disabled = argc > 7 && std::wcscmp(argv[7], L"disabled") == 0;

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuenloInstanceProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, argv[3], WS_OVERLAPPEDWINDOW | (disabled ? WS_DISABLED : 0),
                                  10, 10, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 4;
    ShowWindow(window, SW_SHOWMINIMIZED);
    SetEvent(ready);

    const DWORD until = GetTickCount() + 60000;
    for (;;) {
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(until - now) <= 0) break;
        const DWORD wait = MsgWaitForMultipleObjects(1, &quit, FALSE, until - now, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"instance") return RunFirstInstance(argc, argv);
    if (mode == L"sleep" && argc > 2) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    if (mode == L"terminate" && argc > 2) return Utils::TerminateClientProcesses(argv[2]) ? 7 : 6;
    if (mode == L"emulation" && argc > 3) {
        HKEY lm = nullptr, cu = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, KEY_ALL_ACCESS, &lm) != ERROR_SUCCESS ||
            RegOpenKeyExW(HKEY_CURRENT_USER, argv[3], 0, KEY_ALL_ACCESS, &cu) != ERROR_SUCCESS)
            return 3;
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, lm);
        RegOverridePredefKey(HKEY_CURRENT_USER, cu);
        return SetBrowserEmulation() ? 0 : 1;
    }
    return 2;
}
