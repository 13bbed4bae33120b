// Test fixture linked with the shipped program's runtime replacements: eight threads race into
// a function-local static whose initialiser is slow and itself uses a nested static. Exit code
// 0 when each initialiser ran exactly once and every thread saw the finished value.
#include <windows.h>

#include <new>

namespace {

volatile LONG g_outerRuns = 0;
volatile LONG g_innerRuns = 0;

int Inner()
{
    static const int value = [] {
        InterlockedIncrement(&g_innerRuns);
        return 5;
    }();
    return value;
}

int Outer()
{
    static const int value = [] {
        InterlockedIncrement(&g_outerRuns);
        Sleep(200);
        return 37 + Inner();
    }();
    return value;
}

volatile LONG g_wrongValues = 0;

DWORD WINAPI Racer(void*)
{
    if (Outer() != 42) InterlockedIncrement(&g_wrongValues);
    return 0;
}

}  // namespace

int wmain()
{
    HANDLE threads[8];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, Racer, nullptr, 0, nullptr);
    WaitForMultipleObjects(8, threads, TRUE, 30000);
    for (HANDLE t : threads) CloseHandle(t);
    int* nothing = new (std::nothrow) int[1];
    delete[] nothing;
    return (g_outerRuns == 1 && g_innerRuns == 1 && g_wrongValues == 0) ? 0 : 1;
}
