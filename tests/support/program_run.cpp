/*
 * Runs a program from a test and looks at it from outside. ProgramCopy lays out the executable
 * with its tail.ini, Running owns the started process, WaitForDialog polls for its window, and
 * ParseEntries takes its log text apart. Declare a Running after its ProgramCopy, so that the
 * process has ended before its files are deleted.
 */
#include "support/program_run.h"

#include <regex>

#include "support/log_reader.h"

namespace testutil {

ProgramCopy::ProgramCopy(const std::string& tail, const std::wstring& folder) : ownFolder_(folder.empty())
{
    if (ownFolder_) {
        static LONG counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id separates test programs running side by side, the counter the copies
        // within one.
        folder_ = std::wstring(temp) + L"quenlo-copy-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(InterlockedIncrement(&counter));
    } else {
        folder_ = folder;
    }
    CreateDirectoryW(folder_.c_str(), nullptr);
    exe_ = folder_ + L"\\Quenlo.exe";
    ok_ = CopyFileW((ProgramFolder() + L"\\Quenlo.exe").c_str(), exe_.c_str(), FALSE) &&
          WriteText(folder_ + L"\\tail.ini", tail);
}

ProgramCopy::~ProgramCopy()
{
    // A folder given by the caller stays, with whatever else is in it; only the two files put
    // there are removed.
    if (ownFolder_) {
        RemoveTree(folder_);
    } else {
        DeleteFileW(exe_.c_str());
        DeleteFileW((folder_ + L"\\tail.ini").c_str());
    }
}

Running::~Running()
{
    Kill();
    if (info_.hThread) CloseHandle(info_.hThread);
    if (info_.hProcess) CloseHandle(info_.hProcess);
}

bool Running::Start(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a copy it can change.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
        info_ = PROCESS_INFORMATION{};
        return false;
    }
    return true;
}

DWORD Running::Wait(DWORD ms) const
{
    if (!started() || WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return kStillRunning;
    DWORD code = kStillRunning;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

void Running::Kill()
{
    if (!Alive()) return;
    TerminateProcess(info_.hProcess, 9);
    // TerminateProcess returns before the process is gone; waiting lets its files be released. A
    // later Wait then gives 9.
    WaitForSingleObject(info_.hProcess, 10000);
}

namespace {

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialogOf(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (owner == search->processId && std::wstring(name) == L"#32770") {
        search->found = window;
        // Returning FALSE ends the enumeration and makes EnumWindows return FALSE too, so the
        // caller looks at found instead.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND WaitForDialog(const Running& process, DWORD ms)
{
    for (DWORD waited = 0; waited <= ms; waited += 50) {
        Search search{process.processId(), nullptr};
        EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        // This wait is also the 50 ms pause between looks, cut short when the process ends. With
        // ms 0 there is still one look.
        if (WaitForSingleObject(process.process(), 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

std::wstring WindowTitle(HWND window)
{
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    return title;
}

std::vector<LogEntry> ParseEntries(const std::wstring& logText)
{
    static const std::wregex shape(
        LR"(\[\d\d\.\d\d\.\d{4}\]\[\d\d:\d\d:\d\d\.\d{3}\]  ThID:(\d+) *  (\S+) *\(Ln: *\d+\) data: (\[\w+\]) ([^\r\n]*)\r\n([\s\S]*))");
    std::vector<LogEntry> entries;
    for (const std::wstring& text : SplitEntries(logText)) {
        LogEntry e;
        e.text = text;
        std::wsmatch m;
        // The whole entry must match, its first line break included. "ThID:12  LogWriter::Run (Ln:
        // 20) data: [Installer] t 0 5" after the stamp gives thread 12 and message "t 0 5". An
        // entry of another shape is still returned, with only its text set and whole false.
        if (std::regex_match(text, m, shape)) {
            e.threadId = static_cast<DWORD>(std::stoul(m[1].str()));
            e.function = m[2];
            e.category = m[3];
            e.message = m[4];
            // Only a second line with the decoded error may follow.
            const std::wstring rest = m[5];
            e.whole = rest.empty() || rest.find(L"Framework Error Code: ") != std::wstring::npos;
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace testutil
