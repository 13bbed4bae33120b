// Extracts an archive with the installer's engine and prints how long it took and how much memory
// the process held at its peak:
//   unzip_bench ARCHIVE DEST [BLOCK_BYTES]
// The archive is copied first (a complete extraction deletes it); only the extraction is timed.
// Without BLOCK_BYTES the shipped path runs (VSInstall::InstallAsync and its messages).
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

}  // namespace

int wmain(int argc, wchar_t** argv)
{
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
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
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
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("seconds %.3f peak_before_kib %lu peak_after_kib %lu\n", seconds,
                static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(PeakWorkingSet() / 1024));
    return 0;
}
