#include <windows.h>

#include "app/dll_search.h"
#include "app/quenlo_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    app::RestrictDllSearchToSystemFolder();
    CQuenloApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
