// From the package beside the running program to the extracted media: the running clients
// ended, bundle.zip unpacked, bin.zip into the installation's (possibly moved) bin folder, and
// media.zip with the package's signed 7za.exe, polled by timer 7.
#include "base/format.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_paths.h"
#include "installer/media_progress.h"
#include "logging/logger.h"
#include "sysutil/command_lines.h"
#include "sysutil/file_process_utils.h"
#include "updater/update_rules.h"
#include "updater/web_updater_dlg.h"

using namespace installer;
using namespace updater;

namespace {
constexpr wchar_t kUnzipFailedPackage[] = L"Unzip failed - bundle.zip ";
constexpr wchar_t kUnzipFailedBin[] = L"Unzip failed - bin.zip ";
constexpr wchar_t kUnzipFailedMedia[] = L"Unzip failed - media.zip ";
constexpr wchar_t kExtractFailedMessage[] = L"Unable to extract resources";
}  // namespace

LRESULT WebUpdaterDlg::OnRunUpdateProcess(WPARAM, LPARAM)
{
    // Clients are ended before anything is unpacked, since Windows keeps the files of a running
    // program locked against replacement.
    if (calls.detectRunningClient()) calls.terminateDetectedClients();
    Utils::TerminateClientProcesses();

    bundleFolder = programFolder + L"bundle\\";
    std::wstring failure;
    // A folder left by an earlier run is welcome: only an error other than "already exists" fails
    // the step.
    if (!CreateDirectoryW(bundleFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        failure = base::Format(L"OnRunUpdateProcess() _BUNDLE directory creation failed, Error code from system = %d",
                               GetLastError());
    } else if (TailParserST::GetInstance() == nullptr) {
        failure = L"OnRunSetupProcess() - unable to fetch TailData";
    } else {
        // OnUnzipStart and OnUnzipComplete tell the two unzips apart by this stage alone, so it is
        // set before the worker starts.
        updateStage = kStagePackageUnzipStarted;
        if (calls.installAsync(bundleFolder, programFolder + L"bundle.zip", Handle(), 1)) return 0;
    }
    const std::wstring text = kUnzipFailedPackage + failure;
    CLogger::Log(L"WebUpdaterDlg::OnRunUpdateProcess", __LINE__, false, L"%s", text);
    FailStep(kStagePackageUnzipFailed, text, kCodeExtractFailed, kExtractFailedMessage);
    return 0;
}

// Moves stage 5 to 6 for the package and 12 to 13 for bin.zip. A start in another stage, such as
// that of the loading page's archive in stage 0, changes nothing.
LRESULT WebUpdaterDlg::OnUnzipStart(WPARAM, LPARAM entries)
{
    if (updateStage == kStagePackageUnzipStarted) {
        updateStage = kStagePackageUnzipping;
        PushPercent(0);
        progressDone = 0;
        progressTotal = static_cast<int>(entries);
        // From here on the estimate of timer 7 moves the page's bar until the finalisation.
        mediaTicks = 0;
        // Started once, with the package, and not again for bin.zip: the one-second ticks run
        // through both unzips and the media extraction until OnFinalizeUpdate kills the timer.
        mediaPollTimer = Window().SetTimer(kTimerMediaPoll, 1000);
        CLogger::Log(L"WebUpdaterDlg::OnUnzipStart", __LINE__, false, L"OnUnzipStart() - Bundle.zip ");
    } else if (updateStage == kStageBinUnzipStarted) {
        updateStage = kStageBinUnzipping;
        progressDone = 0;
        progressTotal = static_cast<int>(entries);
        CLogger::Log(L"WebUpdaterDlg::OnUnzipStart", __LINE__, false, L"OnUnzipStart() - bin.zip ");
    }
    return 0;
}

// How one of the two unzips of an update ends.
struct WebUpdaterDlg::UnzipEnd {
    // doneStage, doneLine and next serve a success, the failed fields a failure. failedText is
    // only the start of the message; EndUnzip adds the rest.
    int doneStage;
    const wchar_t* doneLine;
    UINT next;
    int failedStage;
    const wchar_t* failedText;
};

LRESULT WebUpdaterDlg::OnUnzipComplete(WPARAM wParam, LPARAM succeeded)
{
    switch (updateStage) {
    case kStageStart:
        // The loading page's archive, as in the installer.
        return CQuenloDlg::OnUnzipComplete(wParam, succeeded);
    // The started stage is accepted beside the running one, so an unzip that ends without a start
    // message is still handled.
    case kStagePackageUnzipStarted:
    case kStagePackageUnzipping:
        EndUnzip(succeeded > 0, {kStagePackageUnzipped, L"OnUnzipComplete() - Bundle.zip ", kMsgExtractBinBundle,
                                 kStagePackageUnzipFailed, kUnzipFailedPackage});
        break;
    case kStageBinUnzipStarted:
    case kStageBinUnzipping:
        EndUnzip(succeeded > 0, {kStageBinUnzipped, L"OnUnzipComplete() - bin.zip ", kMsgExtractMediaBundle,
                                 kStageBinUnzipFailed, kUnzipFailedBin});
        break;
    // An end that arrives in another stage is dropped. After a success the stage is already 7 or
    // 11, so a repeated message cannot post the next step twice.
    default:
        break;
    }
    return 0;
}

void WebUpdaterDlg::EndUnzip(bool succeeded, const UnzipEnd& end)
{
    if (succeeded) {
        // The stage must change before the next step runs: with a package key set,
        // UpdatePackageChecked lets the step go on only from kStagePackageUnzipped.
        updateStage = end.doneStage;
        CLogger::Log(L"WebUpdaterDlg::OnUnzipComplete", __LINE__, false, end.doneLine);
        Window().Post(end.next, 0, 0);
        return;
    }
    const std::wstring text = std::wstring(end.failedText) + L"OnUnzipComplete() - completed with errors";
    CLogger::Log(L"WebUpdaterDlg::OnUnzipComplete", __LINE__, false, L"%s", text);
    FailStep(end.failedStage, text, kCodeExtractFailed, kExtractFailedMessage);
}

LRESULT WebUpdaterDlg::OnExtractBinBundle(WPARAM, LPARAM)
{
    // False means either that the check is still waiting, and this message will come again, or
    // that the package was refused and the failure is already reported. In both cases there is
    // nothing more to do here.
    if (!UpdatePackageChecked()) return 0;
    std::wstring binFolder;
    std::wstring failure;
    // Fills binFolder with the bin folder of the registered installation, or of the new one if it
    // moves out of the program-files folder. It fails only when BINPATH cannot be read.
    if (!checkToRelocateInstallationPath(binFolder)) {
        CLogger::Log(L"WebUpdaterDlg::OnExtractBinBundle", __LINE__, false, L"Failed to Fetch INSTALL_PATH : %s",
                     L"BINPATH");
    } else {
        // From here the window refuses to close. Leaving stage 7 also turns away further posts of
        // this step when a package key is set.
        updateStage = kStageBinUnzipStarted;
        if (calls.installAsync(binFolder, ProgramArchiveOf(bundleFolder), Handle(), 1)) return 0;
        failure = L"OnExtractBinBundle() - Failed to launch VSInstall::InstallAsync() thread!!!";
    }
    const std::wstring text = kUnzipFailedBin + failure;
    CLogger::Log(L"WebUpdaterDlg::OnExtractBinBundle", __LINE__, false, L"%s", text);
    // The failed stage is not among those RefusesClose holds, so the user can close the window
    // again.
    FailStep(kStageBinUnzipFailed, text, kCodeExtractFailed, kExtractFailedMessage);
    return 0;
}

LRESULT WebUpdaterDlg::OnExtractMediaBundle(WPARAM, LPARAM)
{
    std::wstring failure;
    std::wstring appData;
    if (!AppDataFolder(appData)) {
        failure = L"OnExtractMediaBundle() - Error in extractAppDataFolder";
    } else {
        const MediaRun run = PrepareMediaRun(appData);
        PushText(L"P2INSTALL");
        PushPercent(0);
        // Set before the extractor starts, so that closing stays refused while it writes the
        // media.
        updateStage = kStageMediaRunning;
        if (StartMediaRun(run)) {
            CLogger::Log(L"WebUpdaterDlg::OnExtractMediaBundle", __LINE__, false,
                         L"OnExtractMediaBundle - Extraction to MEDIA folder has started. Path to zip: %s", run.archive);
            // No message announces the end of this process: it is found by polling, in
            // PollUpdateExtractor.
            return 0;
        }
        failure = base::Format(L"OnExtractMediaBundle() - Failed to execute Extract(7Zip) for Media command: %s",
                               run.command);
    }
    const std::wstring text = kUnzipFailedMedia + failure;
    CLogger::Log(L"WebUpdaterDlg::OnExtractMediaBundle", __LINE__, false, L"%s", text);
    FailStep(kStageMediaFailed, text, kCodeExtractFailed, kExtractFailedMessage);
    return 0;
}

// Returns true while the extractor runs and when it has finished, false once the step has failed.
// By then the failure has been reported or its message posted, so the caller need not report it.
bool WebUpdaterDlg::PollUpdateExtractor()
{
    DWORD exitCode = 0;
    switch (calls.pollProcess(mediaProcess.hProcess, &exitCode)) {
    case Utils::ProcessState::Running:
        return true;
    case Utils::ProcessState::Unknown: {
        // Once is enough: a process that cannot be asked now will not answer the next tick
        // either. The step fails, so that the window can be closed.
        CLogger::Log(L"WebUpdaterDlg::OnTimer", __LINE__, false, L"Unable to determine 7zip.exe status");
        FailStep(kStageMediaFailed, std::wstring(kUnzipFailedMedia) + L"Unable to determine 7zip.exe status",
                 kCodeExtractFailed, kExtractFailedMessage);
        return false;
    }
    case Utils::ProcessState::Ended:
        break;
    }
    // The extractor has ended and no longer needs the package, so the hold on it can go before the
    // bundle folder is deleted.
    heldPackage.Release();
    CloseMediaProcess();
    switch (ClassifyMediaExit(exitCode)) {
    case MediaExit::Finished:
        CLogger::Log(L"WebUpdaterDlg::OnTimer", __LINE__, false, L"Extraction to MEDIA folder has finished!");
        break;
    // Counts as a success: a few locked files do not stop the update, and the finalisation follows
    // as usual.
    case MediaExit::FinishedWithWarning:
        CLogger::Log(L"WebUpdaterDlg::OnTimer", __LINE__, false,
                     L"Extraction to MEDIA folder has finished with Warning, some files were locked");
        break;
    case MediaExit::Failed:
        // The handles are gone: no later tick may poll them before 4059 arrives.
        updateStage = kStageMediaFailed;
        Window().Post(kMsgMediaFailed, 0, static_cast<LPARAM>(exitCode));
        return false;
    }
    // As after a failure, the stage must leave kStageMediaRunning once the handles are closed. It
    // also lifts the refusal to close.
    updateStage = kStageMediaExtracted;
    Window().Post(kMsgFinalizeUpdate, 0, 0);
    return true;
}

LRESULT WebUpdaterDlg::On7zaFinishedWithError(WPARAM, LPARAM exitCode)
{
    // The exit code travelled as a signed LPARAM. The cast back to 32 bits restores it even where
    // LPARAM is 32 bits wide and a code like 0xC0000005 arrives negative.
    const MediaFailure failure = MediaFailureFor(static_cast<std::uint32_t>(exitCode));
    CLogger::Log(L"WebUpdaterDlg::On7zaFinishedWithError", __LINE__, false, L"%s", failure.errorText);
    // errorText goes to the log and the failure record, message to the user. Unlike the other
    // failures of the unpacking, this one asks for its report to come after the error page.
    FailStep(kStageMediaFailed, failure.errorText, kCodeMediaFailed, failure.message, ReportOrder::AfterErrorPage);
    return 0;
}
