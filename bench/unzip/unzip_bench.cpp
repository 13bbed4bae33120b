// Extracts an archive with the installer's engine and prints how long it took and how much memory
// the process held at its peak:
//   unzip_bench ARCHIVE DEST [BLOCK_BYTES]
// The archive is copied first (a complete extraction deletes it); only the extraction is timed.
// Without BLOCK_BYTES the shipped path runs (VSInstall::InstallAsync and its messages).
//   unzip_bench --process PROGRAM [ARGS...]
// Times another extractor from CreateProcess to its exit, in the same Wine, its output thrown
// away; prints the same line.
//   unzip_bench --process-as-installer PROGRAM [ARGS...]
// The same, the program started as the installer starts its extractor: without a window, at high
// priority, with default start-up information (its output then goes to the console it is given,
// which under Wine costs time of its own).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "archive/install_async.h"

namespace {

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

bool WaitForEnd(HWND window, LPARAM* result)
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == window && msg.message == VSInstall::kUnzipCompleteMessage) {
            *result = msg.lParam;
            return true;
        }
        DispatchMessageW(&msg);
    }
    return false;
}

void PrintResult(double seconds, SIZE_T peakBefore, SIZE_T peakAfter)
{
    std::printf("seconds %.3f peak_before_kib %lu peak_after_kib %lu\n", seconds,
                static_cast<unsigned long>(peakBefore / 1024), static_cast<unsigned long>(peakAfter / 1024));
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Arguments quoted so that CommandLineToArgvW reads them back as they were: backslashes before
// a quote (or the closing quote) doubled, quotes escaped.
std::wstring CommandLine(int argc, wchar_t** argv)
{
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += L' ';
        line += L'"';
        size_t backslashes = 0;
        for (const wchar_t* c = argv[i]; *c; ++c) {
            if (*c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(*c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += *c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

int TimeProcess(int argc, wchar_t** argv, bool asInstaller)
{
    std::wstring line = CommandLine(argc, argv);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!asInstaller) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
    }
    // The installer's flags (src/installer/install_unpack.cpp).
    const DWORD flags = asInstaller ? CREATE_NO_WINDOW | HIGH_PRIORITY_CLASS : 0;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, asInstaller ? FALSE : TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        std::fwprintf(stderr, L"cannot start %ls (%lu)\n", argv[0], GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    QueryPerformanceCounter(&end);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    if (code != 0) {
        std::fwprintf(stderr, L"%ls ended with %lu\n", argv[0], code);
        return 1;
    }
    // The peaks of another program are not this program's to tell: they print as 0.
    PrintResult(Seconds(start, end), 0, 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 2 && std::wcscmp(argv[1], L"--process") == 0) return TimeProcess(argc - 2, argv + 2, false);
    if (argc > 2 && std::wcscmp(argv[1], L"--process-as-installer") == 0) return TimeProcess(argc - 2, argv + 2, true);
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: unzip_bench ARCHIVE DEST [BLOCK_BYTES]\n");
        return 2;
    }
    const std::wstring source = argv[1];
    const std::wstring dest = argv[2];
    const unsigned block = argc > 3 ? static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)) : 0;
    const std::wstring work = source + L".work.zip";
    if (!CopyFileW(source.c_str(), work.c_str(), FALSE)) {
        std::fwprintf(stderr, L"cannot copy the archive\n");
        return 1;
    }
    const SIZE_T before = PeakWorkingSet();
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    LPARAM result = 0;
    bool ended;
    if (block == 0) {
        ended = VSInstall::InstallAsync(dest, work, window, 1) && WaitForEnd(window, &result);
    } else {
        result = VSInstall::RunExtraction(dest, work, nullptr, 1, block) == 0 ? 1 : 0;
        ended = true;
    }
    QueryPerformanceCounter(&end);
    DeleteFileW(work.c_str());
    if (!ended || result != 1) {
        std::fwprintf(stderr, L"extraction failed\n");
        return 1;
    }
    PrintResult(Seconds(start, end), before, PeakWorkingSet());
    return 0;
}
