// Test fixture linked with the shipped programs' delay-load failure hook and three delay-loaded
// imports. Its argument picks the call: "present" calls htons of ws2_32, which must not be
// loaded before that call (exit 0 when it was not and the call worked, 1 otherwise); "library"
// calls a function of a library that does not exist; "function" a function kernel32 lacks.
// Returning from either of the last two is a failure (exit 2).
#include <winsock2.h>
#include <windows.h>

#include <cwchar>

extern "C" {
int WINAPI QuenloAbsentLibraryCall(void);
int WINAPI QuenloAbsentKernelCall(void);
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 3;
    if (std::wcscmp(argv[1], L"present") == 0) {
        const bool loadedBefore = GetModuleHandleW(L"ws2_32.dll") != nullptr;
        const bool swapped = htons(0x1234) == 0x3412;
        return !loadedBefore && swapped && GetModuleHandleW(L"ws2_32.dll") != nullptr ? 0 : 1;
    }
    if (std::wcscmp(argv[1], L"library") == 0) QuenloAbsentLibraryCall();
    if (std::wcscmp(argv[1], L"function") == 0) QuenloAbsentKernelCall();
    return 2;
}
