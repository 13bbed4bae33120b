// The download of the blocked mode: the package from the setup address into the folder of the
// running program, once, with no retry from another address.
#include "base/format.h"
#include "config/tail_parser.h"
#include "download/download_engine.h"
#include "installer/dialog_messages.h"
#include "installer/install_rules.h"
#include "logging/logger.h"
#include "updater/update_rules.h"
#include "updater/web_updater_dlg.h"

using namespace installer;
using namespace updater;

LRESULT WebUpdaterDlg::OnRunDownloadProcess(WPARAM, LPARAM)
{
    const std::wstring address = TailParserST::GetInstance()->ResolveSetupUrl();
    downloadPath = programFolder + L"bundle.zip";
    CLogger::Log(L"WebUpdaterDlg::OnRunDownloadProcess", __LINE__, false, L"InitiateDownloadThread: Setup to download: %s",
                 address);
    downloadStop = 0;
    downloadNumber = 0;
    if (calls.downloadAsync(&downloadStop, address, downloadPath, Handle(), 0)) {
        updateStage = kStageDownloadStarted;
        // The media extractor's signature check comes after the package, as in an installation.
        calls.prepareSignatureChecks();
        return 0;
    }
    const std::wstring text =
        base::Format(L"Unable to initiate DownloadAsync Thread. Error code from system = %d", GetLastError());
    CLogger::Log(L"WebUpdaterDlg::OnRunDownloadProcess", __LINE__, false,
                 L"InitiateDownloadThread: DownloadAsync failed to Initiate Thread! %s", text);
    FailStep(kStageDownloadFailed, text, kCodeDownloadNotStarted, text);
    return 0;
}

LRESULT WebUpdaterDlg::OnUpdateDownloadStart(WPARAM, LPARAM expectedLength)
{
    updateStage = kStageDownloading;
    // An attempt that continues a partial file starts its count there, not at 0.
    progressTotal = static_cast<int>(expectedLength);
    progressDone = static_cast<int>(GetDownloadStatus().startOffset);
    PushPercent(ProgressPercent(progressDone, progressTotal));
    return 0;
}

LRESULT WebUpdaterDlg::OnUpdateDownloadProgress(WPARAM, LPARAM written)
{
    // Every block is shown at once: the progress window has nothing else to show.
    progressDone = static_cast<int>(written);
    PushPercent(ProgressPercent(progressDone, progressTotal));
    return 0;
}

LRESULT WebUpdaterDlg::OnDownloadComplete(WPARAM, LPARAM result)
{
    if (result > 0) {
        updateStage = kStageDownloaded;
        Window().Post(kMsgRunUpdateProcess, 0, 0);
        return 0;
    }
    const std::wstring text = L"Download completed with errors!";
    CLogger::Log(L"WebUpdaterDlg::OnDownloadComplete", __LINE__, false,
                 L"InitiateDownloadThread: DownloadAsync failed to Initiate Thread! %s", text);
    // There is no second address: nothing will continue the partial file.
    DiscardPartialDownload(downloadPath);
    FailStep(kStageDownloadFailed, text, kCodeDownloadFailed,
             install_rules::DownloadFailureUserText(GetDownloadStatus().proxyAuthenticationAsked));
    return 0;
}
