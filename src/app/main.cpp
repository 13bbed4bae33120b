#include <windows.h>

#include "app/dll_search.h"
#include "app/quenlo_app.h"
#include "installer/mode_dialogs.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    app::RestrictDllSearchToSystemFolder();
    CQuenloApp theApp({installer::MakeModeDialog, nullptr});
    theApp.InitInstance();
    return theApp.ExitInstance();
}
