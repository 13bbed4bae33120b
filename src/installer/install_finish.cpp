// The installer's last steps: the installation's registry state, its entry in the list of
// installed programs, the program's own copy that later uninstalls it, the shortcuts, the
// finish page and the start of the client.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdlib.h>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/registry.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_paths.h"
#include "installer/quenlo_dlg.h"
#include "installer/registry_plan.h"
#include "logging/logger.h"
#include "reporting/machine_data.h"
#include "reporting/reporting_service.h"
#include "sysutil/command_lines.h"
#include "sysutil/file_process_utils.h"

using namespace installer;

namespace {

// Runs the end of the installation as a chain of posted messages: the state values, the entry in
// the program list, the cached copy with the shortcuts, then the finish page. Each step posts the
// next one only when it succeeds; a failed registry write or copy calls FailInstallStep with stage
// 17, which ends the chain. Shortcut failures are only logged. The copy helpers leave their reason
// in errorText for the failing step to show. When the finish page is done, its answer decides
// whether the client starts, and the window closes either way.
constexpr DWORD kFinishFailed = 573003;
constexpr wchar_t kUnableToWrite[] = L"Unable to write registry keys";

// Each value names its kind of key and the caller supplies the path for that kind; callers pass
// empty text for kinds their list is not meant to use. The result is true only if every write
// succeeded, so an empty list gives true.
bool WriteValues(const std::vector<RegistryValue>& values, const std::wstring& initKey, const std::wstring& sdlKey,
                 const std::wstring& listKey)
{
    bool all = true;
    for (const RegistryValue& v : values) {
        const std::wstring& key = v.key == RegistryValue::Key::Init ? initKey : v.key == RegistryValue::Key::Sdl ? sdlKey : listKey;
        // Every value is attempted, whatever happened to the one before.
        const bool written = v.isNumber ? Utils::RegWriteDword(HKEY_CURRENT_USER, key.c_str(), v.name.c_str(), v.number)
                                        : Utils::RegWriteString(HKEY_CURRENT_USER, key.c_str(), v.name.c_str(), v.text.c_str());
        // The write has already happened on the line above. Folding it into this expression behind
        // all would skip the remaining values after the first failure.
        all = all && written;
    }
    return all;
}

// The two paths name one file: the same file identity, or (when either cannot be opened) the
// same full path in any case.
bool SameFile(const std::wstring& a, const std::wstring& b)
{
    // Asks only for attributes and shares everything, so a running program or a file open
    // elsewhere can still be identified.
    auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
        const base::FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                0, nullptr));
        return file.valid() && GetFileInformationByHandle(file.get(), info) != 0;
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    // Volume serial and file index together identify a file, so a short name or a hard link to the
    // same file still matches. A copy that does not exist yet cannot be opened, and the comparison
    // falls through to the paths.
    if (identity(a, &x) && identity(b, &y)) {
        return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
               x.nFileIndexLow == y.nFileIndexLow;
    }
    wchar_t fullA[MAX_PATH] = L"", fullB[MAX_PATH] = L"";
    const DWORD na = GetFullPathNameW(a.c_str(), MAX_PATH, fullA, nullptr);
    const DWORD nb = GetFullPathNameW(b.c_str(), MAX_PATH, fullB, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // both limits are tested. Paths that do not fit count as different, and the caller then
    // attempts the copy.
    return na > 0 && na < MAX_PATH && nb > 0 && nb < MAX_PATH &&
           CompareStringOrdinal(fullA, static_cast<int>(na), fullB, static_cast<int>(nb), TRUE) == CSTR_EQUAL;
}

// Leaves path untouched on failure, with the reason in GetLastError.
bool OwnProgramPath(std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A path that filled the buffer was cut: it names no file.
    if (length == 0 || length >= MAX_PATH) {
        // cacheTheInstaller prints the last error, so a cut path is given a definite code here.
        if (length >= MAX_PATH) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    path.assign(buffer, length);
    return true;
}

// An empty path counts as failure too, and folder is written only on success.
bool ShellFolder(int id, std::wstring& folder)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) || path[0] == L'\0') return false;
    folder = path;
    return true;
}

// The time stamp the client gets: seconds since 1 January 2018 in local standard time.
double InstallerTimeStampNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    TIME_ZONE_INFORMATION zone{};
    const DWORD zoneId = GetTimeZoneInformation(&zone);
    // The bias is in minutes and is what local time lacks to UTC. For Berlin, Bias -60 plus
    // StandardBias 0 gives -60 all year, so in July the stamp runs an hour behind the wall clock.
    // If the zone is unknown, 0 makes it UTC.
    const LONG bias = zoneId == TIME_ZONE_ID_INVALID ? 0 : zone.Bias + zone.StandardBias;
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined. The
    // result counts 100-nanosecond units since 1601.
    const std::uint64_t utc = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return SecondsSince2018(utc, bias);
}

}  // namespace

// ---- 4063: the installation's state

LRESULT CQuenloDlg::OnAppRegistryInit(WPARAM, LPARAM)
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    const std::wstring backend = tail.BRAND_BACKEND_NAME.str();
    const bool written = WriteValues(InstallStateValues(tail, mediaFolder, installFolder),
                                     base::Format(kInitKeyFormat, backend), base::Format(kSdlKeyFormat, backend), L"");
    // The next step is posted rather than called, so the message loop runs in between.
    if (written) {
        Window().Post(kMsgRegisterApplication, 0, 0);
        return 0;
    }
    FailInstallStep(L"CQuenloDlg::OnAppRegistryInit", __LINE__, 17,
                    L"GeneralError - OnAppRegistryInit() - Failed to write registry keys  ", kFinishFailed, kUnableToWrite);
    return 0;
}

// ---- 4064: the entry in the list of installed programs

LRESULT CQuenloDlg::OnRegistrApplication(WPARAM, LPARAM)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnRegistrApplication";
    const std::wstring brand = TailParserST::GetInstance()->Data().BRAND_NAME.str();
    // Failing to remove the old entry does not stop the step; the new one is written regardless.
    if (!Utils::RemoveOldRegistration(brand.c_str(), true)) {
        CLogger::Log(kName, __LINE__, false, L"Unable to remove the IS application from Registry (By name)");
    }
    std::wstring program;
    // If the program's path is unknown, the version is left empty and the entry is still written.
    const std::wstring version = OwnProgramPath(program) ? reporting::FileVersionText(program) : std::wstring();
    if (WriteValues(ProgramListValues(brand, mediaFolder, version), L"", L"", ProgramListKey(brand))) {
        Window().Post(kMsgCreateShortcuts, 0, 0);
        return 0;
    }
    FailInstallStep(kName, __LINE__, 17,
                    L"GeneralError - OnRegistrApplication() - Failed to write registry keys for Uninstall section ",
                    kFinishFailed, kUnableToWrite);
    return 0;
}

// ---- the program's own copy

bool CQuenloDlg::cacheTheInstaller()
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::cacheTheInstaller";
    static constexpr wchar_t kCannot[] = L"Error in CQuenloDlg::cacheTheInstaller: cannot cache Quenlo";
    // Cleared so that the failure text built by OnCreateDeskShortcut holds only this attempt's
    // reason.
    errorText.clear();
    std::wstring appData;
    if (!AppDataFolder(appData)) {
        CLogger::Log(kName, __LINE__, false, L"%s", kCannot);
        errorText = L"Could not fetch folder path of appdata";
        return false;
    }
    std::wstring own;
    if (!OwnProgramPath(own)) {
        // Read before the log call, which could change the last error.
        const DWORD error = GetLastError();
        CLogger::Log(kName, __LINE__, false, L"%s", kCannot);
        errorText = base::Format(L"Could not fetch ModuleFileName, SysError: %d", error);
        return false;
    }
    const std::wstring copy = InstallerCopyOf(appData, TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME.str());
    return CacheProgram(own, copy);
}

// Tries CopyFileW first and the shell's copy second. When the second succeeds, the result is true
// although errorText still holds the first failure, so callers must go by the return value.
bool CQuenloDlg::CacheProgram(const std::wstring& own, const std::wstring& copy)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::cacheTheInstaller";
    static constexpr wchar_t kCannot[] = L"Error in CQuenloDlg::cacheTheInstaller: cannot cache Quenlo";
    // An update started from the media folder runs the cached copy itself.
    if (SameFile(own, copy)) {
        CLogger::Log(kName, __LINE__, false, L"CQuenloDlg::cacheTheInstaller: Quenlo runs from its cached copy %s, nothing to copy",
                     copy);
        return true;
    }
    // The prefix lifts the path length limit of the copy.
    const std::wstring source = WithLongPathPrefix(own);
    const std::wstring destination = WithLongPathPrefix(copy);
    // FALSE lets the copy replace one from an earlier installation. CopyFileW makes no folders, so
    // a missing destination folder also leads to the fallback.
    if (!CopyFileW(source.c_str(), destination.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        CLogger::Log(kName, __LINE__, false, L"%s", kCannot);
        errorText = base::Format(L"CopyFileW failed from %s to %s with SysError: %d", source, destination, error);
        // The shell takes no long-path prefix; it makes a missing folder on its way.
        std::wstring from = own + L'\0';
        // The shell reads a list of paths closed by an extra null: the one appended here ends the
        // path, and the one from c_str ends the list.
        std::wstring to = copy + L'\0';
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_COPY;
        operation.pFrom = from.c_str();
        operation.pTo = to.c_str();
        // These flags keep the shell silent: no progress, no questions about overwriting or making
        // folders, no error box.
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
        const int result = SHFileOperationW(&operation);
        // The shell can return 0 although the operation was aborted, so both are checked.
        if (result != 0 || operation.fAnyOperationsAborted) {
            // Appended, so the report shows both failures. The number is the shell's own result,
            // not one from GetLastError.
            errorText += base::Format(L" ,SHFileOperation Failure: Error %u", static_cast<unsigned>(result));
            return false;
        }
    }
    CLogger::Log(kName, __LINE__, false, L"CQuenloDlg::cacheTheInstaller: caching Quenlo:");
    CLogger::Log(kName, __LINE__, false, L"from %s", source);
    CLogger::Log(kName, __LINE__, false, L"to %s", destination);
    return true;
}

// ---- 4065: the copy and the shortcuts

void CQuenloDlg::CreateShortcutIn(int folderId, const std::wstring& target, const wchar_t* unknownFolder,
                                  const wchar_t* baseFailed, const wchar_t* processFailed, const wchar_t* logName)
{
    // Works out the folder, then tries CreateLinkFileBase and, only if that fails, CreateFileLink.
    // Nothing is returned: a missing shortcut is logged and the installation goes on.
    std::wstring folder;
    if (!ShellFolder(folderId, folder)) {
        CLogger::Log(logName, __LINE__, false, L"%s", unknownFolder);
        return;
    }
    CLogger::Log(logName, __LINE__, false, L"Creating shortcut for %s into %s", target, folder);
    wchar_t link[MAX_PATH] = L"";
    if (CreateLinkFileBase(target.c_str(), folder.c_str(), link)) return;
    CLogger::Log(logName, __LINE__, false, L"%s", baseFailed);
    if (!Utils::CreateFileLink(target, folder)) CLogger::Log(logName, __LINE__, false, L"%s", processFailed);
}

void CQuenloDlg::RebuildTaskBarPin(const std::wstring& target)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnCreateDeskShortcut";
    std::wstring appData;
    if (!AppDataFolder(appData)) {
        // The text goes in as an argument because its percent signs would be read as format
        // specifiers in the format itself.
        CLogger::Log(kName, __LINE__, false, L"%s", L"Unable to retrieve %AppData%");
        return;
    }
    const std::wstring folder = appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
    const std::wstring pin =
        folder + L"\\" + PinnedShortcutName(TailParserST::GetInstance()->Data().SDL_NAME.str()) + L".lnk";
    // Only a pin an earlier installation left is renewed; none is made.
    if (GetFileAttributesW(pin.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    CLogger::Log(kName, __LINE__, false, L"Creating shortcut for %s into %s", target, folder);
    wchar_t link[MAX_PATH] = L"";
    // Unlike CreateShortcutIn, this has no second attempt; a failure leaves only a log line.
    if (!CreateLinkFileBase(target.c_str(), folder.c_str(), link)) {
        CLogger::Log(kName, __LINE__, false, L"CreateLinkFileBase() Failed for the Programs shortcut");
    }
}

LRESULT CQuenloDlg::OnCreateDeskShortcut(WPARAM, LPARAM)
{
    // The copy comes before any shortcut, and its failure is the only one in this step that stops
    // the installation.
    if (!cacheTheInstaller()) {
        FailInstallStep(L"CQuenloDlg::OnCreateDeskShortcut", __LINE__, 17,
                        L"GeneralError - OnCreateDeskShortcut() - Failed to Cache the Quenlo.exe " + errorText, kFinishFailed,
                        L"Failed to cache the installer.");
        return 0;
    }
    const TailData& tail = TailParserST::GetInstance()->Data();
    const std::wstring target = ShortcutTargetOf(tail.installPath.str(), tail.SDL_NAME.str());
    // The three flags are independent, so any combination of shortcuts, or none, can result.
    if (tail.scDesktop) {
        CreateShortcutIn(CSIDL_DESKTOPDIRECTORY, target, L"Unable to retrieve Desktop path, no Desktop icon created.",
                         L"CreateLinkFileBase() Failed for the Desktop shortcut",
                         L"CreateFileLink() with seperate Process Failed for the Desktop shortcut");
    }
    if (tail.scStartMenu) {
        CreateShortcutIn(CSIDL_STARTMENU, target, L"Unable to retrieve Start Menu path, no Start Menu shortcut created.",
                         L"CreateLinkFileBase() Failed for the Startup Menu",
                         L"CreateFileLink() with seperate Process Failed for the Start Menu shortcut");
    }
    // Despite the flag's name, the link goes into the Programs folder of the Start menu.
    if (tail.scQuickLaunch) {
        CreateShortcutIn(CSIDL_PROGRAMS, target, L"Unable to retrieve Quick program launch Menu, no Quick launch created.",
                         L"CreateLinkFileBase() Failed for the Programs shortcut",
                         L"CreateFileLink() with seperate Process Failed for the Programs shortcut");
    }
    RebuildTaskBarPin(target);
    // Reached whatever became of the shortcuts and the pin.
    Window().Post(kMsgInstallFinished, 0, 0);
    return 0;
}

// ---- 4050, 4040: the finish page and the client's start

LRESULT CQuenloDlg::OnInstallFinished(WPARAM, LPARAM)
{
    // The close rules and the cleanup plan go by stage, so it changes before the report and the
    // page.
    stage = 18;
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    // Set before the send, which reads it from the service object.
    service->ClientVersion = TailParserST::GetInstance()->Data().firstSetupValue;
    service->DoReportExec(8);
    std::wstring ignored;
    CallPageFunction(L"NavigateInstallFinish", {}, ignored);
    return 0;
}

LRESULT CQuenloDlg::OnFinishInstallation(WPARAM, LPARAM)
{
    std::wstring answer;
    const bool asked = CallPageFunction(L"LaunchApplication", {}, answer);
    // _wtoi gives 0 for empty or non-numeric text, so "1" starts the client while "true" does not.
    // The flag in the tail suppresses the start whatever the page answers.
    if (asked && _wtoi(answer.c_str()) != 0 && !TailParserST::GetInstance()->Data().replayerFlag) runSDL(false);
    HideAndClose();
    return 0;
}

// ---- 4043, 4044: the page's links, in the user's browser

void CQuenloDlg::OpenPageLink(const wchar_t* function, const wchar_t* caller)
{
    // Filled by the page function; if that call fails, no browser is opened.
    std::wstring address;
    // The page decides the address: only a web address is handed to the shell.
    if (CallPageFunction(function, {}, address)) calls.openWebAddress(address, caller);
}

LRESULT CQuenloDlg::OnNavAgreement(WPARAM, LPARAM)
{
    OpenPageLink(L"GetAgreementLink", L"CQuenloDlg::OnNavAgreement");
    return 0;
}

LRESULT CQuenloDlg::OnNavSupport(WPARAM, LPARAM)
{
    OpenPageLink(L"GetSupportLink", L"CQuenloDlg::OnNavSupport");
    return 0;
}

// Starts the client from installFolder. A failure is only logged, so the caller closes the dialog
// in the same way.
void CQuenloDlg::runSDL(bool update)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::runSDL";
    const std::wstring launcher = ClientLauncherOf(installFolder, TailParserST::GetInstance()->Data().SDL_NAME.str());
    const std::wstring arguments = LaunchArguments(update, InstallerTimeStampNow());
    // This joined line serves the log only; the start below receives the launcher and its
    // arguments separately.
    const std::wstring command = sysutil::QuotedCommandLine(launcher, arguments);
    CLogger::Log(kName, __LINE__, false, L"About to launch Vesko SDL: %s", command);
    PROCESS_INFORMATION started{};
    // The length test comes first, so a launcher path that does not fit is never passed on. Only a
    // Started result leads to the handles being used.
    if (!FitsPathBuffer(launcher) || StartPackageProgram(launcher, arguments, 0, &started) != Utils::SignedStart::Started) {
        CLogger::Log(kName, __LINE__, false, L"Unable to launch Vesko : %s", command);
        return;
    }
    // Nothing waits for the client.
    CloseHandle(started.hThread);
    // Closing the handles does not end the client; it only gives up this program's references to
    // it.
    CloseHandle(started.hProcess);
}
