// Times the start of Quenlo.exe next to a bare dialog program, in the same Wine, in paired rounds:
//   startup_bench ROUNDS BARE_DIALOG BARE_DIALOG_WITH_IMPORTS QUENLO [ARGS...]
// For each round it starts the bare program, the same with Quenlo's system imports, then
// Quenlo.exe, and notes, in milliseconds from CreateProcess: each bare dialog visible; Quenlo's
// dialog created (a dialog window of its process exists) and its loading page unpacked
// (preload.html written and preload.zip gone).
// Under Wine Quenlo's dialog never shows itself: it waits for the loading page, which the
// browser control cannot render without an HTML engine. Each program is ended once its
// milestones are seen. Prints one line a round, then the medians and their ratios.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kGiveUpMs = 15000;

struct Search {
    DWORD process;
    bool mustBeVisible;
    bool found;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process) return TRUE;
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (wcscmp(name, L"#32770") != 0) return TRUE;
    if (search->mustBeVisible && !IsWindowVisible(window)) return TRUE;
    search->found = true;
    return FALSE;
}

bool HasDialog(DWORD process, bool mustBeVisible)
{
    Search search{process, mustBeVisible, false};
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

double Milliseconds(const LARGE_INTEGER& from)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Quoted(const wchar_t* text) { return std::wstring(L"\"") + text + L"\""; }

struct Started {
    PROCESS_INFORMATION process{};
    LARGE_INTEGER at{};
};

bool Start(const std::wstring& commandLine, Started* started)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    QueryPerformanceCounter(&started->at);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started->process) != FALSE;
}

void End(Started& started)
{
    TerminateProcess(started.process.hProcess, 0);
    WaitForSingleObject(started.process.hProcess, INFINITE);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
}

// Polls every millisecond, lightly: the wine server that answers the polls serves the child too.
double BareVisible(const std::wstring& commandLine)
{
    Started started;
    if (!Start(commandLine, &started)) return -1;
    double visible = -1;
    while (Milliseconds(started.at) < kGiveUpMs) {
        if (HasDialog(started.process.dwProcessId, true)) {
            visible = Milliseconds(started.at);
            break;
        }
        Sleep(1);
    }
    End(started);
    return visible;
}

struct QuenloTimes {
    double created = -1;
    double unpacked = -1;
};

QuenloTimes QuenloMilestones(const std::wstring& commandLine, const std::wstring& preloadFolder)
{
    const std::wstring page = preloadFolder + L"\\preload.html";
    const std::wstring archive = preloadFolder + L"\\preload.zip";
    for (const wchar_t* name : {L"\\preload.html", L"\\loader.gif", L"\\preload.zip"}) {
        DeleteFileW((preloadFolder + name).c_str());
    }
    QuenloTimes times;
    Started started;
    if (!Start(commandLine, &started)) return times;
    while ((times.created < 0 || times.unpacked < 0) && Milliseconds(started.at) < kGiveUpMs) {
        if (times.created < 0 && HasDialog(started.process.dwProcessId, false)) times.created = Milliseconds(started.at);
        if (times.unpacked < 0 && Exists(page) && !Exists(archive)) times.unpacked = Milliseconds(started.at);
        Sleep(1);
    }
    End(started);
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        std::fwprintf(stderr, L"usage: startup_bench ROUNDS BARE_DIALOG BARE_DIALOG_WITH_IMPORTS QUENLO [ARGS...]\n");
        return 2;
    }
    const int rounds = _wtoi(argv[1]);
    const std::wstring bare = Quoted(argv[2]);
    const std::wstring bareWithImports = Quoted(argv[3]);
    std::wstring quenlo = Quoted(argv[4]);
    for (int i = 5; i < argc; ++i) quenlo += L" " + Quoted(argv[i]);
    wchar_t folder[MAX_PATH] = L"";
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, TRUE)) {
        std::fwprintf(stderr, L"no Internet cache folder\n");
        return 1;
    }
    std::vector<double> bareVisible, importsVisible, created, unpacked;
    std::printf("round  bare visible  with Quenlo's imports  Quenlo dialog created  loading page unpacked (ms)\n");
    for (int round = 0; round < rounds; ++round) {
        const double visible = BareVisible(bare);
        const double withImports = BareVisible(bareWithImports);
        const QuenloTimes times = QuenloMilestones(quenlo, folder);
        std::printf("%5d  %12.1f  %21.1f  %21.1f  %21.1f\n", round + 1, visible, withImports, times.created,
                    times.unpacked);
        if (visible < 0 || withImports < 0 || times.created < 0 || times.unpacked < 0) {
            std::fprintf(stderr, "a milestone was not reached within %lu ms\n", kGiveUpMs);
            return 1;
        }
        bareVisible.push_back(visible);
        importsVisible.push_back(withImports);
        created.push_back(times.created);
        unpacked.push_back(times.unpacked);
    }
    const double base = Median(bareVisible);
    std::printf("median of %d: bare dialog visible %.1f ms; with Quenlo's imports %.1f ms (%.2f x); "
                "Quenlo dialog created %.1f ms (%.2f x), loading page unpacked %.1f ms (%.2f x)\n",
                rounds, base, Median(importsVisible), Median(importsVisible) / base, Median(created),
                Median(created) / base, Median(unpacked), Median(unpacked) / base);
    return 0;
}
