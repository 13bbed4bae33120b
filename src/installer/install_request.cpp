// The installer's steps from the user's request to the package on disk: the user's choices, the
// running client, the free space, and the download with its one retry from the direct address.
#include <shlobj.h>

#include "base/format.h"
#include "config/page_config.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_rules.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"
#include "reporting/reporting_service.h"

using namespace installer;

namespace {

constexpr wchar_t kSelectionFailed[] = L"Failed to get user selection";
constexpr wchar_t kDownloadFailed[] = L"Downloading installation package file has failed";
constexpr wchar_t kDiskSpaceWarning[] =
    L"You do not have enough available disk space.\nPlease free up at least 1.5GB of disk space and retry.\n"
    L"Press Cancel to abort the installation.";
constexpr UINT kDiskSpaceBox = MB_RETRYCANCEL | MB_ICONEXCLAMATION;
// GetVolumePathNameW's buffers.
constexpr DWORD kVolumeNameLength = 259;

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

// Empty when the volume cannot be found.
std::wstring VolumeOf(const std::wstring& path)
{
    wchar_t volume[kVolumeNameLength] = L"";
    if (path.empty() || !GetVolumePathNameW(path.c_str(), volume, kVolumeNameLength)) return std::wstring();
    return volume;
}

// A folder counts as new only when the system says that it is not there; any other doubt keeps it.
bool FolderMayExist(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

LRESULT CQuenloDlg::OnGoToInstallPage(WPARAM, LPARAM)
{
    // One installation per run: a second request would start a second download into the same file.
    if (stage != 0) {
        CLogger::Log(L"CQuenloDlg::OnGoToInstallPage", __LINE__, false, L"Installation already requested, stage %u",
                     stage);
        return 0;
    }
    std::wstring selection;
    CallPageFunction(L"GetUserParams", {}, selection);
    if (!Utils::ApplyUserSelection(TailParserST::GetInstance()->Data(), selection)) {
        stage = 17;
        CLogger::Log(L"CQuenloDlg::OnGoToInstallPage", __LINE__, false, L"OnGoToInstallPage Error: %s", kSelectionFailed);
        ShowInstallError(kErrorUserSelection, kSelectionFailed);
        errorText = kSelectionFailed;
        ReportFailure();
        return 0;
    }
    RecordInstallFolders();
    std::wstring ignored;
    CallPageFunction(L"NavigateInstallProgress", {}, ignored);
    PushText(L"P2DOWNLOAD");
    PushPercent(0);
    stage = 1;
    closeGuard = 1;
    closeGuardTimer = Window().SetTimer(kTimerCloseGuard, kCloseGuardMs);
    Window().Post(kMsgCheckRunningClient, 0, 0);
    return 0;
}

void CQuenloDlg::RecordInstallFolders()
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    folderRecord = install_rules::FolderRecord{};
    folderRecord.taken = true;
    folderRecord.installFolder = std::wstring(tail.installPath.view()) + L"\\";
    folderRecord.installFolderExisted = FolderMayExist(folderRecord.installFolder);
    folderRecord.programFolderExisted = FolderMayExist(folderRecord.installFolder + L"bin\\");
    const std::vector<std::wstring> chain = install_rules::FolderChain(folderRecord.installFolder);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!FolderMayExist(chain[i] + L"\\")) folderRecord.missingParents.push_back(chain[i]);
    }
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    if (!appData.empty()) {
        folderRecord.mediaFolder = appData + L"\\" + std::wstring(tail.BRAND_BACKEND_NAME.view()) + L"\\";
        folderRecord.mediaFolderExisted = FolderMayExist(folderRecord.mediaFolder);
    }
}

// The running-client check, the free-space check and the download start belong to the one
// request of stage 1: the page's answers ("AbortedCancel", "KillProcesses") can come at any time.
LRESULT CQuenloDlg::OnCheckRunningClient(WPARAM, LPARAM)
{
    if (stage != 1) return 0;
    if (calls.detectRunningClient()) {
        std::wstring ignored;
        CallPageFunction(L"DetectedInstallRunning", {}, ignored);
        runningClientDetected = 1;
        return 0;
    }
    // Once the client is gone the page's later "AbortedCancel" (resuming a paused download) must
    // not start the checks again.
    runningClientDetected = 0;
    Window().Post(kMsgStartDownload, 0, 0);
    return 0;
}

LRESULT CQuenloDlg::OnKillProcesses(WPARAM, LPARAM)
{
    if (stage != 1) return 0;
    if (calls.detectRunningClient()) calls.terminateDetectedClients();
    runningClientDetected = 0;
    Window().Post(kMsgStartDownload, 0, 0);
    return 0;
}

LRESULT CQuenloDlg::OnCheckDiskSpace(WPARAM, LPARAM)
{
    if (stage != 1) return 0;
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring appDataVolume = VolumeOf(appData);
    const std::wstring installVolume = VolumeOf(std::wstring(TailParserST::GetInstance()->Data().installPath.view()));
    auto check = [this](const std::wstring& volume, std::uint32_t mib) { return calls.checkDiskSpace(volume, mib); };
    if (install_rules::EnoughRoomForInstall(appDataVolume, installVolume, check)) {
        InitiateDownloadThread();
        return 0;
    }
    if (Window().ShowMessageBox(kDiskSpaceWarning, Window().Title(), kDiskSpaceBox) == IDRETRY) {
        Window().Post(kMsgCheckRunningClient, 0, 0);
        return 0;
    }
    ReportAbort(L"3");
    HideAndClose();
    return 0;
}

std::wstring CQuenloDlg::PackagePath() const
{
    const std::wstring name = std::wstring(TailParserST::GetInstance()->Data().BRAND_NAME.view()) + L"bundle.zip";
    const std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    if (!documents.empty()) return documents + L"\\" + name;
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp) + L"\\" + name;
}

void CQuenloDlg::InitiateDownloadThread()
{
    downloadNumber = 0;
    std::wstring ignored;
    CallPageFunction(L"DisableCancel", {}, ignored);
    PushText(L"P2DOWNLOAD");
    PushPercent(0);
    CallPageFunction(L"DisableCancel", {}, ignored);
    downloadStop = 0;
    downloadPath = PackagePath();
    const std::wstring address = TailParserST::GetInstance()->ResolveSetupUrl();
    CLogger::Log(L"CQuenloDlg::InitiateDownloadThread", __LINE__, false, L"InitiateDownloadThread: Setup to download: %s",
                 address);
    if (calls.downloadAsync(&downloadStop, address, downloadPath, Handle(), 0)) {
        stage = 2;
        CReportinServiceST* service = CReportinServiceST::GetInstance();
        service->setupUrl = address;
        service->DoReportExec(2);
        calls.prepareSignatureChecks();
        return;
    }
    DownloadNotStarted(L"CQuenloDlg::InitiateDownloadThread", GetLastError());
}

LRESULT CQuenloDlg::InitiateDownloadThreadDirect(WPARAM, LPARAM)
{
    // Posted only by the end of the first download, which left stage 1 for it.
    if (stage != 1) return 0;
    downloadNumber = 1;
    PushText(L"P2DOWNLOAD");
    // The retry continues what the first address left, when the engine can: the page keeps
    // the percentage reached instead of showing 0 until the retry's first answer.
    PushPercent(ProgressPercent(static_cast<int>(PartialDownloadLength(downloadPath)), progressTotal));
    downloadStop = 0;
    const std::wstring address = TailParserST::GetInstance()->RebuildSetupUrl();
    CLogger::Log(L"CQuenloDlg::InitiateDownloadThreadDirect", __LINE__, false,
                 L"InitiateDownloadThread: Setup to download: %s", address);
    if (calls.downloadAsync(&downloadStop, address, downloadPath, Handle(), 1)) {
        stage = 2;
        return 0;
    }
    DownloadNotStarted(L"CQuenloDlg::InitiateDownloadThreadDirect", GetLastError());
    return 0;
}

void CQuenloDlg::DownloadNotStarted(const wchar_t* function, DWORD error)
{
    stage = 4;
    const std::wstring text =
        base::Format(L"Unable to initiate DownloadAsync Thread. Error code from system = %d", error);
    errorText = text;
    CLogger::Log(function, __LINE__, false, L"InitiateDownloadThread: DownloadAsync failed to Initiate Thread! %s", text);
    ShowInstallError(kErrorDownloadNotStarted, text);
    ReportFailure();
}

LRESULT CQuenloDlg::OnDownloadStart(WPARAM, LPARAM expectedLength)
{
    stage = 2;
    PushText(L"P2DOWNLOAD");
    // An attempt that continues a partial file starts its count there, not at 0.
    progressDone = static_cast<int>(GetDownloadStatus().startOffset);
    progressTotal = static_cast<int>(expectedLength);
    PushPercent(ProgressPercent(progressDone, progressTotal));
    progressTimer = Window().SetTimer(kTimerProgress, kProgressIntervalMs);
    return 0;
}

LRESULT CQuenloDlg::OnDownloadProgress(WPARAM, LPARAM bytesWritten)
{
    progressDone = static_cast<int>(bytesWritten);
    return 0;
}

LRESULT CQuenloDlg::OnDownloadComplete(WPARAM, LPARAM result)
{
    // Only a download of this request ends it: a late message once it has ended (stage 3 or 4)
    // or in a later step must not touch the timers or the stage of that step.
    if (stage != 1 && stage != 2) return 0;
    Window().KillTimer(kTimerProgress);
    if (closeGuard) {
        Window().KillTimer(kTimerCloseGuard);
        closeGuard = 0;
    }
    if (result < kDownloadSucceeded) {
        stage = 4;
        // A download the user left (the window closes, or is about to) is no failure to show,
        // and no reason to try the direct address.
        if (view == 4 || downloadAbandoned) {
            CLogger::Log(L"CQuenloDlg::OnDownloadComplete", __LINE__, false,
                         L"OnDownloadComplete: Warning - User aborted download!");
            if (view == 4) Window().Post(WM_CLOSE, 0, 0);
        } else if (downloadNumber == 0) {
            downloadNumber = 1;
            stage = 1;
            CLogger::Log(L"CQuenloDlg::OnDownloadComplete", __LINE__, false, L"Failed download bundle, trying the direct linkl");
            Window().Post(kMsgStartDirectDownload, 0, 0);
        } else {
            const DownloadStatus& status = GetDownloadStatus();
            errorText = install_rules::DownloadFailureText(result, status.duration, status.address,
                                                           ProgressPercent(progressDone, progressTotal), status.errorText);
            CLogger::Log(L"CQuenloDlg::OnDownloadComplete", __LINE__, true, L"OnDownloadComplete Error: %s", errorText);
            // Both addresses failed: nothing will continue the partial file.
            DiscardPartialDownload(downloadPath);
            ShowInstallError(kErrorDownloadFailed, install_rules::DownloadFailureUserText(status.proxyAuthenticationAsked));
            ReportFailure();
        }
        return 0;
    }
    if (downloadAbandoned) return 0;
    const DownloadStatus& status = GetDownloadStatus();
    CReportinServiceST* service = CReportinServiceST::GetInstance();
    service->downloadTime = status.duration;
    service->isDirect = downloadNumber;
    service->DoReportExec(3);
    if (status.usedCacheFolder) downloadPath = status.fallbackPath;
    stage = 3;
    downloadStop = 0;
    PushPercent(100);
    afterDownloadTimer = Window().SetTimer(kTimerAfterDownload, kAfterDownloadDelayMs);
    return 0;
}

LRESULT CQuenloDlg::OnBrowsePath(WPARAM, LPARAM)
{
    std::wstring folder;
    if (!Window().BrowseForFolder(L"Select Installation Folder", folder)) return 0;
    customFolderChosen = 1;
    std::wstring ignored;
    CallPageFunction(L"SetInstallPath", {folder}, ignored);
    return 0;
}
