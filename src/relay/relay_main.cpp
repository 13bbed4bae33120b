// Quenlo-relay.exe: the program with its dialogs' browsers shown by a harness over a loopback
// connection instead of the hosted controls (see relay_link.h). Everything else is the product.
#include <windows.h>

#include "app/dll_search.h"
#include "app/quenlo_app.h"
#include "app/mode_dialogs.h"
#include "uninstaller/self_delete_run.h"
#include "relay/relay_binding.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    app::RestrictDllSearchToSystemFolder();
    app::browserBinding = relay::BindDialog;
    CQuenloApp theApp({app::MakeModeDialog, uninstaller::RunSelfDelete});
    theApp.InitInstance();
    return theApp.ExitInstance();
}
