// Where the update puts the client, and what it records once the media are extracted: the
// version record, the program-list entry, the cached program, a moved installation's folder and
// shortcuts, the update report, and the run to the client's start and the close.
#include <shlobj.h>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_paths.h"
#include "installer/registry_plan.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"
#include "sysutil/system_probes.h"
#include "updater/update_rules.h"
#include "updater/web_updater_dlg.h"

using namespace installer;
using namespace updater;

namespace {

constexpr wchar_t kRelocateFunction[] = L"WebUpdaterDlg::checkToRelocateInstallationPath";
constexpr wchar_t kFinalizeFunction[] = L"WebUpdaterDlg::OnFinalizeUpdate";

std::wstring SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return std::wstring();
    return path;
}

// 0 when the folder is there afterwards, else the system's error code. A file of that name
// is no folder: its "already exists" stays an error.
DWORD MakeFolder(const std::wstring& path)
{
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return error == ERROR_ALREADY_EXISTS && isFolder ? 0 : error;
}

void WriteValues(const std::wstring& key, const std::vector<installer::RegistryValue>& values)
{
    // Nothing of the finalisation is checked: a value that cannot be written changes nothing.
    for (const installer::RegistryValue& v : values) {
        if (v.isNumber) {
            Utils::RegWriteDword(HKEY_CURRENT_USER, key.c_str(), v.name.c_str(), v.number);
        } else {
            Utils::RegWriteString(HKEY_CURRENT_USER, key.c_str(), v.name.c_str(), v.text.c_str());
        }
    }
}

}  // namespace

bool WebUpdaterDlg::checkToRelocateInstallationPath(std::wstring& binFolder)
{
    relocated = false;
    std::unique_ptr<wchar_t[]> binPath;
    if (!Utils::ReadInitString(L"BINPATH", &binPath) || !binPath) {
        CLogger::Log(kRelocateFunction, __LINE__, false, L"Failed to get REGISTRY_BINPATH_KEY : %s", L"BINPATH");
        return false;
    }
    installFolder = binPath.get();
    binFolder = installer::ProgramFolderOf(installFolder);

    const std::wstring backend = TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME.str();
    if (!IsInProgramFilesFolder(installFolder, SpecialFolder(CSIDL_PROGRAM_FILES), backend)) return true;

    // The old folder stays as it is: nothing is copied from it, and a file of it that is
    // locked cannot stop the update.
    const std::wstring appData = SpecialFolder(CSIDL_APPDATA);
    if (appData.empty()) {
        CLogger::Log(kRelocateFunction, __LINE__, false,
                     L"checkToRelocateInstallationPath() VESKO directory creation failed, Error code from system = %d",
                     ERROR_PATH_NOT_FOUND);
        return true;
    }
    const std::vector<std::wstring> folders = RelocationFolders(appData, backend);
    static const wchar_t* const failures[] = {
        L"checkToRelocateInstallationPath() VESKO directory creation failed, Error code from system = %d",
        L"checkToRelocateInstallationPath() VESKO\\BRAND_NAME directory creation failed, Error code from system = %d",
        L"checkToRelocateInstallationPath() VESKO\\BRAND_NAME\\BIN directory creation failed, Error code from system = %d",
    };
    for (size_t i = 0; i < folders.size(); ++i) {
        if (const DWORD error = MakeFolder(folders[i])) {
            CLogger::Log(kRelocateFunction, __LINE__, false, failures[i], error);
            return true;
        }
    }
    relocated = true;
    installFolder = folders[1];
    binFolder = folders[2];
    return true;
}

LRESULT WebUpdaterDlg::OnFinalizeUpdate(WPARAM, LPARAM)
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    const std::wstring backend = tail.BRAND_BACKEND_NAME.str();
    const std::wstring brand = tail.BRAND_NAME.str();
    WriteValues(base::Format(kSdlKeyFormat, backend), UpdatedVersionRecord(tail.Curr_Ver.str()));
    Utils::RemoveOldRegistration(brand.c_str(), true);
    WriteValues(installer::ProgramListKey(brand),
                installer::ProgramListValues(brand, mediaFolder, CReportinServiceST::GetInstance()->InstallerVersion));
    cacheTheInstaller();
    if (relocated) {
        Utils::RegWriteString(HKEY_CURRENT_USER, base::Format(kInitKeyFormat, backend).c_str(), L"BINPATH",
                              installFolder.c_str());
        CreateRelocatedShortcuts();
    }
    CReportinServiceST::GetInstance()->DoReportExec(12);
    DeleteUpdateArchives();
    RemoveBundleFolder();
    Window().KillTimer(kTimerMediaPoll);
    mediaPollTimer = 0;
    finalizeTimer = Window().SetTimer(kTimerFinalize, 333);
    return 0;
}

void WebUpdaterDlg::CreateRelocatedShortcuts()
{
    // The shortcuts keep their names (taken from the launcher's), so each one made replaces
    // the one that still points into the old folder.
    const std::wstring target =
        installer::ProgramFolderOf(installFolder) + TailParserST::GetInstance()->Data().SDL_NAME.str() + L".exe";
    CreateShortcutIn(CSIDL_DESKTOPDIRECTORY, target, L"Unable to retrieve Desktop path, no Desktop icon created.",
                     L"CreateLinkFileBase() - Failed for Desktop shortcut",
                     L"CreateFileLink() second Process - Failed for Desktop shortcut", kFinalizeFunction);
    CreateShortcutIn(CSIDL_STARTMENU, target, L"Unable to retrieve Start Menu path, no Start Menu shortcut created.",
                     L"CreateLinkFileBase() - Failed for Start Menu shortcut",
                     L"CreateFileLink() second Process - Failed for Star Menu shortcut", kFinalizeFunction);
    CreateShortcutIn(CSIDL_PROGRAMS, target, L"Unable to retrieve Quick program launch Menu, no Quick launch created.",
                     L"CreateLinkFileBase() - Failed for Programs shortcut",
                     L"CreateFileLink() second Process - Failed for Programs shortcut", kFinalizeFunction);
}

void WebUpdaterDlg::RemoveBundleFolder()
{
    // What the package left beside the program (media.zip and 7za.exe; the unzips removed their
    // own archives) is of no use once the media are extracted.
    heldPackage.Release();
    if (bundleFolder.size() < 2) return;
    DeletePathSilently(bundleFolder.substr(0, bundleFolder.size() - 1));
}

bool WebUpdaterDlg::DeleteUpdateArchives()
{
    std::unique_ptr<wchar_t[]> mediaPath;
    if (!Utils::ReadInitString(L"MEDIAPATH", &mediaPath) || !mediaPath) return false;
    const std::wstring folder = std::wstring(mediaPath.get()) + L"Update\\";
    WIN32_FIND_DATAW found{};
    base::FindHandle search(FindFirstFileW((folder + L"*.*").c_str(), &found));
    if (!search) return false;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (IsUpdateArchiveName(found.cFileName)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search.get(), &found));
    return true;
}

LRESULT WebUpdaterDlg::OnFinalizeProgress(WPARAM, LPARAM)
{
    if (!FinalizeRunEnded()) return 0;
    PushPercent(100);
    Window().Post(kMsgUpdateFinished, 0, 0);
    return 0;
}

LRESULT WebUpdaterDlg::OnUpdateFinished(WPARAM, LPARAM)
{
    runSDL(true);
    Window().Show(SW_HIDE);
    closeTimer = Window().SetTimer(kTimerClose, 4000);
    return 0;
}
