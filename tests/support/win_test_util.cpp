/*
 * Gives each test a scratch folder and small wrappers for files, processes and the shell. TempDir
 * makes its folder when constructed and hands it to RemoveTree when destroyed, so whatever a test
 * leaves there goes with it. The wrappers report failure through their result (an empty vector or
 * string, false, or unset flags) and do not throw or assert, so the calling test must check it.
 */
#include "support/win_test_util.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/format.h"
#include "base/win_handles.h"

namespace testutil {

TempDir::TempDir()
{
    // The process id separates programs that run side by side; the counter separates folders made
    // within the same tick.
    static LONG counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = base::Format(L"%squenlo-test-%u-%u-%ld", temp, GetCurrentProcessId(), GetTickCount(),
                         InterlockedIncrement(&counter));
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    base::FindHandle find(FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &data));
    }
    // An open search keeps the folder in use, so it is closed before the folder itself is removed.
    find.reset();
    RemoveDirectoryW(path.c_str());
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<char> ReadBytes(const std::wstring& path)
{
    std::vector<char> bytes;
    // Full sharing lets a file be read while another process still has it open for writing.
    base::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that cannot be opened and an empty file both give an empty vector.
    if (!file) return bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) bytes.insert(bytes.end(), block, block + got);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const void* data, size_t size)
{
    base::FileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // The cast cuts a size beyond 32 bits; the comparison with the full size then gives false.
    return WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool WriteText(const std::wstring& path, const std::string& text) { return WriteBytes(path, text.data(), text.size()); }

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // The separator goes too: C:\t\a.exe gives C:\t.
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs)
{
    ProcessResult result;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return result;
    base::KernelHandle process(pi.hProcess);
    base::KernelHandle thread(pi.hThread);
    result.started = true;
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        // After a timeout the caller sees started true, finished false and exitCode still 0, so
        // finished must be checked before exitCode.
        TerminateProcess(process.get(), 99);
        return result;
    }
    result.finished = true;
    GetExitCodeProcess(process.get(), &result.exitCode);
    return result;
}

std::wstring Quote(const std::wstring& path) { return L"\"" + path + L"\""; }

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

std::wstring LinkTarget(const std::wstring& link)
{
    base::ComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shellLink)))) return L"";
    base::ComPtr<IPersistFile> file;
    if (FAILED(shellLink.As(&file)) || FAILED(file->Load(link.c_str(), STGM_READ))) return L"";
    wchar_t target[MAX_PATH] = L"";
    if (FAILED(shellLink->GetPath(target, MAX_PATH, nullptr, 0))) return L"";
    return target;
}

}  // namespace testutil
