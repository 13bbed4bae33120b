// Linked into the shipped programs, which load the system libraries they need only after their
// dialog is up at the first call into each (quenlo_product_binary). The runtime's loading helper
// raises an exception when a library or one of its functions cannot be had, which nothing here
// catches; the program ends instead, at once and with an exit code that says which of the two
// was missing.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI EndOnFailedDelayLoad(unsigned notification, PDelayLoadInfo)
{
    ExitProcess(notification == dliFailLoadLib ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND);
}

}  // namespace

// Declared with C linkage by the header.
PfnDliHook __pfnDliFailureHook2 = EndOnFailedDelayLoad;
