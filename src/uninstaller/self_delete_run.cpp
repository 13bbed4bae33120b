#include "uninstaller/self_delete_run.h"

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "logging/logger.h"
#include "sysutil/file_process_utils.h"
#include "uninstaller/uninstall_rules.h"

namespace uninstaller {

namespace {

constexpr const wchar_t* kFunction = L"CQuenloApp::InitInstance";

void WaitForUninstaller(std::uint32_t processId)
{
    base::KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) {
        CLogger::Log(kFunction, 224, true,
                     L"%s - Cannot get a handler to installer process (most probably it is dead already!)", kCopyName);
        return;
    }
    WaitForSingleObject(process.get(), INFINITE);
}

// The folder of the running copy, when it is one the uninstaller made for it in the temporary
// folder; empty otherwise (a copy started from anywhere else leaves its folder alone).
std::wstring OwnCopyFolder()
{
    wchar_t module[kPathCapacity] = {};
    wchar_t temp[kPathCapacity] = {};
    const DWORD m = GetModuleFileNameW(nullptr, module, kPathCapacity);
    const DWORD t = GetTempPathW(kPathCapacity, temp);
    if (m == 0 || m >= kPathCapacity || t == 0 || t >= kPathCapacity) return std::wstring();
    const std::wstring path(module, m);
    const std::wstring tempFolder(temp, t);
    const std::size_t file = path.find_last_of(L'\\');
    if (file == std::wstring::npos || lstrcmpiW(path.c_str() + file + 1, kCopyName) != 0) return std::wstring();
    const std::wstring folder = path.substr(0, file);
    const std::size_t name = folder.find_last_of(L'\\');
    if (name == std::wstring::npos || !IsCopyFolderName(std::wstring_view(folder).substr(name + 1))) return std::wstring();
    if (CompareStringOrdinal(folder.c_str(), static_cast<int>(name + 1), tempFolder.c_str(),
                             static_cast<int>(tempFolder.size()), TRUE) != CSTR_EQUAL)
        return std::wstring();
    return folder;
}

}  // namespace

void RunSelfDelete(int argc, const wchar_t* const* argv)
{
    const CleanupArguments arguments = ReadCleanupArguments(argc, argv);
    CLogger::Log(kFunction, 217, false, L"%s has started! Command line arguments: %s", kCopyName,
                 DescribeCleanupArguments(arguments));
    WaitForUninstaller(arguments.processId);
    CLogger::Log(kFunction, 233, false, L"%s - Before invoking cleanup of Bin and Media folders", kCopyName);

    // The arguments come from a command line: the same refusals as in the uninstaller hold.
    if (const wchar_t* problem = BackendNameProblem(arguments.backendName)) {
        CLogger::Log(kFunction, __LINE__, false, L"%s - no folder is deleted: the back-end name \"%s\" is refused, %s",
                     kCopyName, arguments.backendName, problem);
    } else {
        std::wstring installPath = arguments.installPath;
        const wchar_t* pathProblem = installPath.empty() ? nullptr : InstallPathProblem(installPath);
        if (pathProblem != nullptr) {
            CLogger::Log(kFunction, __LINE__, false,
                         L"%s - the bin folder is not deleted: the installation path \"%s\" is refused, %s", kCopyName,
                         installPath, pathProblem);
            installPath.clear();
        }
        Utils::DeleteBinAndMediaFolders(arguments.backendName, installPath);
    }

    CLogger::Log(kFunction, 235, false, L"%s - After invoking cleanup of Bin and Media folders", kCopyName);
    // The copy itself goes when this process ends; its folder is then empty, and is removed
    // at the next restart.
    const std::wstring folder = OwnCopyFolder();
    if (!folder.empty()) MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    CLogger::Log(kFunction, 237, false, L"%s has finished!", kCopyName);
}

}  // namespace uninstaller
