// The sample client of the tests and the demo: a package's launcher that records how it was
// started in a file beside itself and ends. Started with --stay-as-vesko it keeps running as a
// process named "vesko.exe" (a copy of itself in the folder "running" beside it), as the real
// client does, so that the paths that find and end the running client have one to find.
// Beside a file "<its name>.exitcode" holding a number it ends with that exit code instead of
// 0, which lets it stand in for other programs of a package.
#include <windows.h>

#include <string>

namespace {

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

std::wstring WithoutExtension(const std::wstring& path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? path.substr(0, dot) : path;
}

std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string FileText(const std::wstring& path)
{
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read);
    CloseHandle(file);
    return text;
}

// One record per start, appended: "command=<command line>" and "folder=<working folder>". The
// records are written beside and renamed into place, so that a reader who sees the file sees
// every record whole.
void Record(const std::wstring& own)
{
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring path = WithoutExtension(own) + L".record.txt";
    const std::wstring draft = path + L".part";
    const std::string text =
        FileText(path) + "command=" + Utf8(GetCommandLineW()) + "\r\nfolder=" + Utf8(folder) + "\r\n";
    HANDLE file = CreateFileW(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    CloseHandle(file);
    if (!whole || !MoveFileExW(draft.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileW(draft.c_str());
}

int ExitCodeBeside(const std::wstring& own)
{
    HANDLE file = CreateFileW((WithoutExtension(own) + L".exitcode").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    char text[16] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    return atoi(text);
}

bool IsVesko(const std::wstring& own)
{
    const size_t slash = own.find_last_of(L"\\/");
    return lstrcmpiW(own.substr(slash + 1).c_str(), L"vesko.exe") == 0;
}

// Starts the copy named vesko.exe and does not wait for it.
void StartAsVesko(const std::wstring& own)
{
    const std::wstring folder = own.substr(0, own.find_last_of(L"\\/")) + L"\\running";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\vesko.exe";
    CopyFileW(own.c_str(), copy.c_str(), FALSE);
    std::wstring command = L"\"" + copy + L"\" --stay-as-vesko";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    const std::wstring own = OwnPath();
    Record(own);
    if (wcsstr(commandLine, L"--stay-as-vesko") != nullptr) {
        if (!IsVesko(own)) {
            StartAsVesko(own);
            return 0;
        }
        // Until somebody ends it; ten minutes at most, so that a test that forgets leaves nothing.
        Sleep(10 * 60 * 1000);
        return 0;
    }
    return ExitCodeBeside(own);
}
