// Downloads one address with the engine or with a bare network-library loop and prints
//   <seconds> <bytes> <peak working set bytes> <progress messages>
// Usage: download_bench engine|bare URL OUTFILE [--read BYTES] [--no-cache-write] [--post] [--shown-window]
// With --post the bare loop runs on a worker thread and posts one progress message per
// 4096-byte block to a window of the main thread, as the engine's contract asks. The window is a
// message-only one; with --shown-window it is a shown top-level window, as the installer's dialog
// is: under Wine a thread with a window on the display takes each of those messages at a higher
// cost, and the engine's thread waits on the same server.
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "download/download_engine.h"

namespace {

long long g_progress = 0;
LPARAM g_result = 0;
bool g_done = false;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kDownloadProgressMessage) ++g_progress;
    if (message == kDownloadCompleteMessage) {
        g_result = lParam;
        g_done = true;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool g_shownWindow = false;

HWND MakeWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DownloadBench";
    RegisterClassW(&wc);
    if (g_shownWindow) {
        return CreateWindowExW(0, wc.lpszClassName, L"download_bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                               nullptr, nullptr, wc.hInstance, nullptr);
    }
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void PumpUntilDone()
{
    MSG msg;
    while (!g_done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

bool RunEngine(const std::wstring& url, const std::wstring& out)
{
    HWND window = MakeWindow();
    if (!DownloadAsync(nullptr, url, out, window, 0)) return false;
    PumpUntilDone();
    return g_result == kDownloadSucceeded;
}

// The same requests and flags as the engine, and nothing else.
bool RunBare(const std::wstring& url, const std::wstring& out, DWORD readSize, bool cacheWrite, HWND window)
{
    HINTERNET session = InternetOpenW(L"TORVELIN", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY | (cacheWrite ? 0 : INTERNET_FLAG_NO_CACHE_WRITE);
    HINTERNET request = session ? InternetOpenUrlW(session, url.c_str(), nullptr, 0, flags, 1) : nullptr;
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = request && file != INVALID_HANDLE_VALUE;
    char* buffer = static_cast<char*>(malloc(readSize));
    while (ok) {
        DWORD got = 0, written = 0;
        if (!InternetReadFile(request, buffer, readSize, &got)) ok = false;
        if (!ok || got == 0) break;
        if (!WriteFile(file, buffer, got, &written, nullptr) || written != got) ok = false;
        if (window) {
            for (DWORD offset = 0; offset < got; offset += 4096) PostMessageW(window, kDownloadProgressMessage, 0, offset);
        }
    }
    if (window) PostMessageW(window, kDownloadCompleteMessage, 0, ok ? kDownloadSucceeded : kDownloadAttemptsFailed);
    free(buffer);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (request) InternetCloseHandle(request);
    if (session) InternetCloseHandle(session);
    return ok;
}

struct BareJob {
    std::wstring url, out;
    DWORD readSize;
    bool cacheWrite;
    HWND window;
};

DWORD WINAPI BareThread(void* parameter)
{
    auto* job = static_cast<BareJob*>(parameter);
    RunBare(job->url, job->out, job->readSize, job->cacheWrite, job->window);
    return 0;
}

bool RunBarePosting(const std::wstring& url, const std::wstring& out, DWORD readSize, bool cacheWrite)
{
    BareJob job{url, out, readSize, cacheWrite, MakeWindow()};
    HANDLE thread = CreateThread(nullptr, 0, BareThread, &job, 0, nullptr);
    if (!thread) return false;
    PumpUntilDone();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return g_result == kDownloadSucceeded;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: download_bench engine|bare URL OUTFILE [--read BYTES] [--no-cache-write] [--post] [--shown-window]\n");
        return 2;
    }
    const std::wstring mode = argv[1], url = argv[2], out = argv[3];
    DWORD readSize = 4096;
    bool cacheWrite = true;
    bool post = false;
    for (int i = 4; i < argc; ++i) {
        if (wcscmp(argv[i], L"--read") == 0 && i + 1 < argc) readSize = static_cast<DWORD>(_wtoi(argv[++i]));
        if (wcscmp(argv[i], L"--no-cache-write") == 0) cacheWrite = false;
        if (wcscmp(argv[i], L"--post") == 0) post = true;
        if (wcscmp(argv[i], L"--shown-window") == 0) g_shownWindow = true;
    }
    download_tuning::SetReadSize(readSize);
    download_tuning::SetCacheWrite(cacheWrite);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const bool ok = mode == L"engine" ? RunEngine(url, out)
                    : post            ? RunBarePosting(url, out, readSize, cacheWrite)
                                      : RunBare(url, out, readSize, cacheWrite, nullptr);
    QueryPerformanceCounter(&end);
    // Leave no copy in the library's cache for the next run.
    DeleteUrlCacheEntryW(url.c_str());
    if (!ok) fprintf(stderr, "download failed:%ls\n", GetDownloadStatus().errorText.c_str());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(out.c_str(), GetFileExInfoStandard, &data);
    const unsigned long long bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    printf("%.3f %llu %lu %lld\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart), bytes,
           static_cast<unsigned long>(memory.PeakWorkingSetSize), g_progress);
    return ok ? 0 : 1;
}
