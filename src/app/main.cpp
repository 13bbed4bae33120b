/*
 * Restricts the DLL search before any mode can load a library, then runs the selected mode and
 * returns 0.
 */
#include <windows.h>

#include "app/dll_search.h"
#include "app/quenlo_app.h"
#include "app/mode_dialogs.h"
#include "uninstaller/self_delete_run.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    app::RestrictDllSearchToSystemFolder();
    CQuenloApp theApp({app::MakeModeDialog, uninstaller::RunSelfDelete});
    theApp.InitInstance();
    return theApp.ExitInstance();
}
