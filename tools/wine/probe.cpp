// wine_probe: a program that crashes ("crash") or waits for ever (anything else), for the test
// of the Wine scripts. With "test" it first says, as a test program does, that a test began.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "test") == 0) {
        std::printf("[ RUN      ] Probe.Ends\n[       OK ] Probe.Ends (0 ms)\n[ RUN      ] Probe.Waits\n");
        std::fflush(stdout);
    }
    Sleep(INFINITE);
    return 0;
}
