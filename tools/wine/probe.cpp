// wine_probe: a program that crashes ("crash") or waits for ever (anything else), for the test
// of the Wine scripts.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    Sleep(INFINITE);
    return 0;
}
