/*
 * Makes shortcuts, deletes folders, compares free disk space and ends processes by image name. The
 * two operations that need the command interpreter take one route: the text is tested for syntax
 * characters, the interpreter's full path is built, sysutil composes the line and StartInterpreter
 * launches it. Finding and ending the fixed client image are separate steps that share one
 * process-wide list of ids, so DetectRunningClient has to run before TerminateDetectedClients.
 * That list has no lock, so these calls must not overlap on different threads.
 */
#include "sysutil/file_process_utils.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cwchar>

#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "logging/logger.h"
#include "sysutil/command_lines.h"
#include "sysutil/system_probes.h"

namespace {

// Size in characters, closing null included, of the buffer the caller of CreateLinkFileBase
// supplies; the longest path that fits has 259.
constexpr std::size_t kLinkPathCapacity = 260;
// The interpreter is a console program: without CREATE_NO_WINDOW a parent that has no console
// would see a window appear for each command.
constexpr DWORD kInterpreterFlags = CREATE_NO_WINDOW | HIGH_PRIORITY_CLASS;
// Bounds how long CreateFileLink blocks its caller. The interpreter is not ended when the time
// runs out, so the link may still appear after false was returned.
constexpr DWORD kLinkWaitMs = 2000;
constexpr const wchar_t* kClientImage = L"vesko.exe";
constexpr const wchar_t* kCleanupName = L"DeleteBinAndMediaFolders";
constexpr const wchar_t* kCleanupFunction = L"Utils::DeleteBinAndMediaFolders";

std::vector<DWORD>& ProcessList()
{
    static std::vector<DWORD> list;
    return list;
}

// The command interpreter of the system folder, never one found by the program search.
bool InterpreterPath(std::wstring& path)
{
    // On success the result is the length without the null, but for a buffer that is too small it
    // is the size needed, so from MAX_PATH on the buffer holds no usable path.
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    path.assign(folder, n);
    path += L"\\cmd.exe";
    return true;
}

// The line is taken by value because CreateProcessW may write into its buffer. With no application
// name given, the program is read from the quoted start of the line. After success the caller must
// close both handles in pi.
bool StartInterpreter(std::wstring commandLine, PROCESS_INFORMATION& pi)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    pi = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, kInterpreterFlags, nullptr, nullptr,
                          &si, &pi) != FALSE;
}

// Widens the id to pointer size before the cast, so that the %p of the log lines gets a real
// pointer argument on 64-bit builds too.
void* AsPointer(DWORD id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

// The ids of the processes with exactly this image name.
bool FindProcesses(const wchar_t* image, bool skipSelf, std::vector<DWORD>& ids)
{
    base::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (skipSelf && entry.th32ProcessID == self) continue;
        // szExeFile is the file name without its folder, so programs of the same name in different
        // folders all match.
        if (std::wcscmp(entry.szExeFile, image) == 0) ids.push_back(entry.th32ProcessID);
    }
    // Finding nothing is still a success: ids is then as it was, and false is kept for a snapshot
    // that could not be taken.
    return true;
}

// Best effort: an id that cannot be opened is passed over silently. Termination is asynchronous,
// so the process may still exist for a moment after the return.
void TerminateById(DWORD id)
{
    base::KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (process) TerminateProcess(process.get(), 0);
}

}  // namespace

// linkPath shows how far the call came: empty once the target was found, the bare folder after the
// length check, the full path once the object's file interface was obtained. For the target
// C:\App\my_tool.exe and the folder D:\Links the full path is D:\Links\my.tool.lnk.
bool CreateLinkFileBase(const wchar_t* target, const wchar_t* folder, wchar_t* linkPath)
{
    if (target == nullptr || folder == nullptr || linkPath == nullptr) return false;
    const DWORD attributes = GetFileAttributesW(target);
    // Folders pass as targets too; only a missing target or one marked as a device is refused.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return false;

    linkPath[0] = L'\0';
    const std::wstring folderPart = sysutil::WithTrailingBackslash(folder);
    const std::wstring path = folderPart + sysutil::ShellLinkBaseName(target) + L".lnk";
    // A cut path would save the shortcut under another name or in another folder: refuse it
    // before anything is made, so that the caller's fallback gets its turn.
    if (path.size() >= kLinkPathCapacity) return false;
    // The extra unit copies the null. It fits because folderPart is shorter than path, whose
    // length was just checked.
    std::wmemcpy(linkPath, folderPart.c_str(), folderPart.size() + 1);

    base::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.GetAddressOf()))))
        return false;
    link->SetPath(target);
    link->SetDescription(L"");
    link->SetHotkey(0);
    link->SetArguments(L"");

    base::ComPtr<IPersistFile> file;
    if (SUCCEEDED(link.As(&file))) {
        std::wmemcpy(linkPath, path.c_str(), path.size() + 1);
        file->Save(linkPath, TRUE);
    }
    return true;
}

namespace Utils {

bool CreateFileLink(const std::wstring& target, const std::wstring& folder)
{
    constexpr const wchar_t* kFunction = L"Utils::CreateFileLink";
    // C:\App\my_tool.exe gives my.tool.lnk, while C:\App\my_tool, without a period, gives my.tool.
    // The name consists of the target's own characters plus periods and ".lnk", so the test of
    // target below covers it as well.
    const std::wstring name = sysutil::CommandLinkName(target);
    std::wstring interpreter;
    if (!sysutil::IsSafeForCommandLine(folder) || !sysutil::IsSafeForCommandLine(target)) {
        // Text that the interpreter would read as syntax never reaches it.
        SetLastError(ERROR_INVALID_NAME);
        CLogger::Log(kFunction, __LINE__, true, L"CreateFileLink() - Failed to invoke process: %s",
                     sysutil::IsSafeForCommandLine(folder) ? target : folder);
        return false;
    }
    if (!InterpreterPath(interpreter)) {
        CLogger::Log(kFunction, __LINE__, true, L"CreateFileLink() - Failed to invoke process: %s", L"cmd.exe");
        return false;
    }
    const std::wstring command = sysutil::FileLinkCommand(interpreter, folder, name, target);
    CLogger::Log(kFunction, __LINE__, false,
                 L"CreateFileLink() - Trying to invoke process as system command (different process): %s", command);
    PROCESS_INFORMATION pi;
    if (!StartInterpreter(command, pi)) {
        CLogger::Log(kFunction, __LINE__, true, L"CreateFileLink() - Failed to invoke process: %s", command);
        return false;
    }
    // Both handles get owners at once, so that each of the returns below closes them.
    base::KernelHandle process(pi.hProcess);
    base::KernelHandle thread(pi.hThread);
    CLogger::Log(kFunction, __LINE__, false, L"CreateFileLink() - process has been invoked (pid: %d (0x%p))",
                 pi.dwProcessId, AsPointer(pi.dwProcessId));
    switch (WaitForSingleObject(process.get(), kLinkWaitMs)) {
    case WAIT_OBJECT_0:
        CLogger::Log(kFunction, __LINE__, false, L"CreateFileLink() - Process completed successfully!");
        return true;
    case WAIT_TIMEOUT:
        CLogger::Log(kFunction, __LINE__, false, L"CreateFileLink() - seperate Process didn't finish yet, Abort");
        return false;
    default:
        CLogger::Log(kFunction, __LINE__, false, L"CreateFileLink() - Unable to determine Process status, Abort");
        return false;
    }
}

// There is no result: a failure shows in the log and in *handleOut, which is written only after a
// successful start. A caller that wants to tell the cases apart must set it to null first.
void DeleteFolder(const std::wstring& path, HANDLE* handleOut)
{
    constexpr const wchar_t* kFunction = L"Utils::DeleteFolder";
    const std::wstring folder = sysutil::WithTrailingBackslash(path);
    std::wstring interpreter;
    // An empty path would become "\", the root of the current drive.
    if (path.empty() || !sysutil::IsSafeForCommandLine(path)) {
        SetLastError(ERROR_INVALID_NAME);
        CLogger::Log(kFunction, __LINE__, true, L"DeleteFolder (2) - Failed to invoke deletion process: %s", path);
        return;
    }
    if (!InterpreterPath(interpreter)) {
        CLogger::Log(kFunction, __LINE__, true, L"DeleteFolder (2) - Failed to invoke deletion process: %s",
                     L"cmd.exe");
        return;
    }
    const std::wstring command = sysutil::DeleteFolderCommand(interpreter, folder);
    CLogger::Log(kFunction, __LINE__, false,
                 L"DeleteFolder (2) - Trying to invoke deletion process as system command (different process): %s",
                 command);
    PROCESS_INFORMATION pi;
    if (!StartInterpreter(command, pi)) {
        CLogger::Log(kFunction, __LINE__, true, L"DeleteFolder (2) - Failed to invoke deletion process: %s", command);
        return;
    }
    // Closing these handles does not stop the process; the deletion goes on without them.
    CloseHandle(pi.hThread);
    if (handleOut != nullptr) {
        *handleOut = pi.hProcess;
    } else {
        CloseHandle(pi.hProcess);
    }
    CLogger::Log(kFunction, __LINE__, false, L"3) DeleteFolder (2) - Deletion process has been invoked (pid: %d (0x%p))",
                 pi.dwProcessId, AsPointer(pi.dwProcessId));
}

// The two deletions are independent: an empty backend name or an unknown %APPDATA% skips the
// first, and the second is still tried. records must have room for two elements. Only hProcess is
// written, and a skipped or failed start leaves its slot untouched, so clear the records
// beforehand.
void DeleteBinAndMediaFolders(const std::wstring& backendName, const std::wstring& installPath,
                              PROCESS_INFORMATION* records)
{
    // With an empty name the path built below would be the %APPDATA% folder itself, and the
    // deletion would take every program's data.
    if (backendName.empty()) {
        CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - Cannot cleanup Media folder. Brand backend name is empty!",
                     kCleanupName);
    } else {
        CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - Begin of Media folder cleanup", kCleanupName);
        wchar_t appData[MAX_PATH] = {};
        // The call can also answer S_FALSE, for a valid folder that does not exist; comparing with
        // S_OK treats that as an error too.
        if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData) != S_OK) {
            CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - Error while trying to get path to %%appdata%%",
                         kCleanupName);
        } else {
            DeleteFolder(std::wstring(appData) + L"\\" + backendName, records ? &records[0].hProcess : nullptr);
        }
        CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - End of Media folder cleanup", kCleanupName);
    }

    if (installPath.empty()) {
        CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - Cannot cleanup bin folder. Installation path is empty!",
                     kCleanupName);
        return;
    }
    CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - Begin of Installation folder cleanup", kCleanupName);
    // Quotes around the installation path would make DeleteFolder refuse it. With them removed,
    // "C:\App" becomes C:\App\bin, and DeleteFolder adds the closing backslash.
    DeleteFolder(sysutil::WithoutDoubleQuotes(installPath) + L"\\bin", records ? &records[1].hProcess : nullptr);
    CLogger::Log(kCleanupFunction, __LINE__, false, L"%s - End of Installation folder cleanup", kCleanupName);
}

int CheckDiskSpaceAvailability(const std::wstring& folder, std::uint32_t requiredMiB)
{
    if (folder.empty()) return -1;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &free)) {
        // Taken before the logging, whose own calls could replace the error code.
        const DWORD code = GetLastError();
        CLogger::Log(L"Utils::CheckDiskSpaceAvailability", __LINE__, false,
                     L"Unable to determine free disk space, error %d: %s", code, GetSystemErrorText(code));
        return -1;
    }
    return sysutil::DiskSpaceAnswer(available.QuadPart, requiredMiB);
}

// Collects the ids first and ends the processes afterwards. True says only that the process list
// was taken, also when nothing matched or a process could not be ended.
bool TerminateClientProcesses(const std::wstring& sdlName)
{
    std::vector<DWORD> ids;
    if (!FindProcesses((sdlName + L".exe").c_str(), true, ids)) return false;
    for (DWORD id : ids) TerminateById(id);
    return true;
}

bool TerminateClientProcesses()
{
    TailParserST* tail = TailParserST::GetInstance();
    if (tail == nullptr) return false;
    return TerminateClientProcesses(tail->Data().SDL_NAME.str());
}

// Each call replaces the former list, and a failed snapshot leaves it empty. False therefore means
// either no client or no process list. The calling process is not skipped here.
bool DetectRunningClient()
{
    std::vector<DWORD>& list = ProcessList();
    list.clear();
    if (!FindProcesses(kClientImage, false, list)) return false;
    return !list.empty();
}

// Uses the ids of the last detection without searching again, so clients started since then are
// missed, and a second call in a row does nothing.
void TerminateDetectedClients()
{
    std::vector<DWORD>& list = ProcessList();
    for (DWORD id : list) TerminateById(id);
    list.clear();
}

// This is the shared list itself, not a copy: the next detection or termination changes it and
// invalidates iterators into it.
const std::vector<DWORD>& DetectedClients() { return ProcessList(); }

}  // namespace Utils
