// Shortcuts, deletion of the installed folders, the free-space check, and finding and ending
// running copies of the client.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Saves a shell shortcut to target in folder. linkPath (260 units) receives the shortcut's
// path. False when the target does not exist, the link path would not fit, or the shell-link
// object cannot be made; true otherwise, even when saving the shortcut failed. The calling
// thread must have COM initialised.
bool CreateLinkFileBase(const wchar_t* target, const wchar_t* folder, wchar_t* linkPath);

namespace Utils {

// Makes the link through the command interpreter (mklink). True when that process ended within
// two seconds; its exit code is not examined.
bool CreateFileLink(const std::wstring& target, const std::wstring& folder);

// Starts a command-interpreter process that deletes the folder and all it holds, and does not
// wait for it. Its process handle goes to *handleOut when given (the caller closes it).
void DeleteFolder(const std::wstring& path, HANDLE* handleOut = nullptr);

// Starts the deletion of %APPDATA%\backendName and of installPath\bin. When records is given,
// the two process handles go to records[0].hProcess and records[1].hProcess.
void DeleteBinAndMediaFolders(const std::wstring& backendName, const std::wstring& installPath,
                              PROCESS_INFORMATION* records = nullptr);

// 1 when requiredMiB are free for the caller on the folder's volume, 0 when not, -1 unknown.
int CheckDiskSpaceAvailability(const std::wstring& folder, std::uint32_t requiredMiB);

// Ends every process whose image name is sdlName + ".exe" (exactly, case-sensitive) except
// the calling process. False when the process list could not be taken.
bool TerminateClientProcesses(const std::wstring& sdlName);
// The same with the tail's SDL_NAME.
bool TerminateClientProcesses();

// Fills the process list with the running "vesko.exe" processes; true if there is one.
bool DetectRunningClient();
// Ends the processes of that list and empties it.
void TerminateDetectedClients();
// The list DetectRunningClient filled.
const std::vector<DWORD>& DetectedClients();

}  // namespace Utils
