// The installer's steps from the downloaded package to the extracted media: the package is
// unpacked beside itself, its program archive into the installation folder, and its media
// archive by the package's own console extractor, a process polled once a second whose
// progress is estimated.
#include <windows.h>
#include <shlobj.h>
#include <stdlib.h>

#include "base/format.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/install_paths.h"
#include "installer/media_progress.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"
#include "sysutil/command_lines.h"
#include "sysutil/file_process_utils.h"

using namespace installer;

namespace {

// Shared by the failures up to the start of the extractor. A failing exit code of the extractor
// itself is reported with 573035 instead.
constexpr DWORD kUnpackFailed = 573003;
constexpr wchar_t kUnableToExtract[] = L"Unable to extract resources";
constexpr wchar_t kBundleFailed[] = L"Unzip failed - bundle.zip ";
constexpr wchar_t kBinFailed[] = L"Unzip failed - bin.zip ";
constexpr wchar_t kMediaFailed[] = L"Unzip failed - media.zip ";
constexpr DWORD kMediaCreationFlags = CREATE_NO_WINDOW | HIGH_PRIORITY_CLASS;
// One poll is one tick, and the target of 30 to 59 ticks set in the constructor stands for roughly
// as many seconds. Another period here stretches or shrinks the whole estimate.
constexpr UINT kMediaPollMs = 1000;
constexpr UINT kFinalizeMs = 333;

// An existing folder is as good as a new one.
bool MakeFolder(const std::wstring& path)
{
    // On failure the last error stays that of CreateDirectoryW. Callers print it in their failure
    // text, so no call that changes it may come in between.
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A folder the user typed may lie below folders that are not there yet ("D:\Games\Cards"
// without "D:\Games"): they are made on the way, from below the drive's root.
bool MakeFolderAndParents(const std::wstring& path)
{
    const std::vector<std::wstring> chain = install_rules::FolderChain(path);
    // A path that yields no chain is tried as a single folder. Without this line the loop would
    // run zero times and report success with nothing made.
    if (chain.empty()) return MakeFolder(path);
    for (const std::wstring& folder : chain) {
        // CreateDirectoryW makes only the last part of a path, so the chain must run from the
        // outermost folder inwards. The first failure stops it, and folders already made stay.
        if (!MakeFolder(folder)) return false;
    }
    return true;
}

}  // namespace

// On failure the caller's string is left as it was, so the return value must be checked before the
// folder is used.
bool CQuenloDlg::AppDataFolder(std::wstring& folder)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
    folder = path;
    return true;
}

// The common end of a failed step. Stage and text are stored before ReportFailure, which takes no
// arguments, and before the error is shown. The failure stages (8, 12, 16) match no case of
// OnUnzipStart or OnUnzipComplete, so a late archive message is logged as unexpected and cannot
// restart the flow.
void CQuenloDlg::FailInstallStep(const wchar_t* function, int line, UINT failStage, const std::wstring& text,
                                 DWORD code, const wchar_t* message)
{
    stage = failStage;
    errorText = text;
    ReportFailure();
    CLogger::Log(function, line, false, L"%s", errorText);
    ShowInstallError(code, message);
}

// Closes the handles only; a running extractor goes on. Zeroing the structure makes a second call
// harmless, which matters because a new start, the end of the process and the destructor all come
// through here.
void CQuenloDlg::CloseMediaProcess()
{
    if (mediaProcess.hThread != nullptr) CloseHandle(mediaProcess.hThread);
    if (mediaProcess.hProcess != nullptr) CloseHandle(mediaProcess.hProcess);
    mediaProcess = PROCESS_INFORMATION{};
}

Utils::SignedStart CQuenloDlg::StartPackageProgram(const std::wstring& path, const std::wstring& arguments, DWORD flags,
                                                   PROCESS_INFORMATION* started)
{
    return calls.startSignedProgram(path, arguments, flags, started);
}

// ---- 4039: the package

LRESULT CQuenloDlg::OnRunSetupProcess(WPARAM, LPARAM)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnRunSetupProcess";
    // Timer 12 and the report channel's completion may both have posted this step: the package
    // is unpacked once, from a finished download only.
    if (stage != 3) {
        CLogger::Log(kName, __LINE__, false, L"Unexpected OnRunSetupProcess() status");
        return 0;
    }
    Utils::TerminateClientProcesses();
    PushText(L"P2UNPACK");
    PushPercent(0);

    // Kept as a member because the two later steps look for the program archive, the media archive
    // and the extractor below it.
    bundleFolder = BundleFolderOf(downloadPath);
    if (!MakeFolder(bundleFolder)) {
        FailInstallStep(kName, __LINE__, 8,
                        base::Format(L"%sOnRunSetupProcess() _BUNDLE directory creation failed, Error code from system = %d",
                                     kBundleFailed, GetLastError()),
                        kUnpackFailed, kUnableToExtract);
        return 0;
    }
    // From here a second posted start fails the check for stage 3 above, and OnUnzipStart knows
    // that the next archive to announce itself is the package.
    stage = 5;
    CLogger::Log(kName, __LINE__, false, L"About to Unzip (Bundle.zip) - %s into %s ", downloadPath, bundleFolder);
    // True means only that the work was started. The result arrives later as messages to this
    // window and ends in OnUnzipComplete.
    if (!calls.installAsync(bundleFolder, downloadPath, Handle(), 1)) {
        FailInstallStep(kName, __LINE__, 8,
                        std::wstring(kBundleFailed) + L"OnRunSetupProcess() - Failed to launch VSInstall::InstallAsync() thread!!!",
                        kUnpackFailed, kUnableToExtract);
    }
    return 0;
}

// ---- 4034..4036: both archives and the loading page, by stage

LRESULT CQuenloDlg::OnUnzipStart(WPARAM, LPARAM entries)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnUnzipStart";
    // The loading page, the package and the program archive send the same messages, so the stage
    // alone tells them apart: 0, 5 and 9 in that order.
    switch (stage) {
    case 0:
        CLogger::Log(kName, __LINE__, false, L"OnUnzipStart() - Preloader Resources ");
        break;
    case 5:
        BeginArchive(6, L"P2EXTRACT", entries, L"OnUnzipStart() - Bundle.zip ");
        break;
    case 9:
        BeginArchive(10, L"P2UNPACK", entries, L"OnUnzipStart() - bin.zip ");
        // The program archive's percentage goes out twice a second, not per entry.
        progressTimer = Window().SetTimer(kTimerProgress, 500);
        break;
    default:
        CLogger::Log(kName, __LINE__, false, L"Unexpected OnUnzipStart() status");
        break;
    }
    return 0;
}

// Both counters are reset together. A count left over from the previous archive would otherwise be
// shown against the new total until the first entry is done.
void CQuenloDlg::BeginArchive(UINT runningStage, const wchar_t* text, LPARAM entries, const wchar_t* line)
{
    stage = runningStage;
    PushText(text);
    PushPercent(0);
    progressDone = 0;
    progressTotal = static_cast<int>(entries);
    CLogger::Log(L"CQuenloDlg::OnUnzipStart", __LINE__, false, L"%s", line);
}

// The count is stored in whatever stage it arrives, but pushed here only for the package: 30 of
// 120 entries shows 25.
LRESULT CQuenloDlg::OnUnzipStep(WPARAM, LPARAM done)
{
    progressDone = static_cast<int>(done);
    // The program archive's percentage goes out with timer 2, twice a second.
    if (stage == 6) PushPercent(ProgressPercent(progressDone, progressTotal));
    return 0;
}

LRESULT CQuenloDlg::OnUnzipComplete(WPARAM, LPARAM succeeded)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnUnzipComplete";
    switch (stage) {
    case 0:
        // A missing loading page does not stop the installation. The cleared folder makes
        // LoadPreloader show an empty page, and the completion of that navigation carries the
        // start on just the same.
        if (succeeded < 1) {
            CLogger::Log(kName, __LINE__, false, L"OnUnzipComplete Error!!!");
            preloadFolder.clear();
        }
        SetView(0);
        break;
    // An archive that cannot be opened, or holds no entry, ends without announcing its entries
    // (no 4034): its failure comes in the stage of its start, and must not leave the flow waiting.
    case 5:
    case 6:
        EndArchive(succeeded > 0, 7, 8, L"OnUnzipComplete() - Bundle.zip ", kMsgExtractBinBundle, kBundleFailed);
        break;
    case 9:
    case 10:
        // EndArchive kills the timer by its id but does not touch this field, so it is cleared
        // here.
        progressTimer = 0;
        EndArchive(succeeded > 0, 11, 12, L"OnUnzipComplete() - bin.zip ", kMsgExtractMediaBundle, kBinFailed);
        break;
    default:
        CLogger::Log(kName, __LINE__, false, L"Unexpected OnUnzipProgress() status");
        break;
    }
    return 0;
}

// Ends either archive: on success the next step is posted, on failure nothing follows. It is
// posted rather than called so that this handler returns to the message loop first.
void CQuenloDlg::EndArchive(bool succeeded, UINT doneStage, UINT failStage, const wchar_t* doneLine, UINT next,
                            const wchar_t* failPrefix)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnUnzipComplete";
    // Stopped before the result is looked at, or the next tick would push an old percentage over
    // the 100 or the error. For the package no such timer was set, and killing it does nothing.
    Window().KillTimer(kTimerProgress);
    if (!succeeded) {
        FailInstallStep(kName, __LINE__, failStage, std::wstring(failPrefix) + L"OnUnzipComplete() - completed with errors",
                        kUnpackFailed, kUnableToExtract);
        return;
    }
    stage = doneStage;
    // The last timer tick may have shown less than 100, as the final entries can finish between
    // two ticks.
    PushPercent(100);
    CLogger::Log(kName, __LINE__, false, L"%s", doneLine);
    Window().Post(next, 0, 0);
}

// ---- 4060: the program archive

LRESULT CQuenloDlg::OnExtractBinBundle(WPARAM, LPARAM)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnExtractBinBundle";
    if (!InstallPackageChecked()) return 0;
    installFolder = InstallFolderOf(TailParserST::GetInstance()->Data().installPath.str());
    const std::wstring archive = ProgramArchiveOf(bundleFolder);
    const std::wstring target = ProgramFolderOf(installFolder);

    // Reports the failure and yields the handler's answer in one expression. The line is a
    // parameter because __LINE__ written inside would name this lambda in every log entry.
    auto fail = [&](int line, const std::wstring& text) {
        FailInstallStep(kName, line, 12, kBinFailed + text, kUnpackFailed, kUnableToExtract);
        return 0;
    };
    // Reads the last error when it is called, so it must directly follow the failed creation.
    auto creationFailed = [](const wchar_t* which) {
        return base::Format(L"OnExtractBinBundle() %s directory creation failed, Error code from system = %d", which,
                            GetLastError());
    };

    // Both branches end with the target folder in place. The default path is made folder by folder
    // so that the log can name the one that failed; a chosen path is made as one chain.
    if (customFolderChosen) {
        if (!MakeFolderAndParents(target)) return fail(__LINE__, creationFailed(L"BIN"));
        CLogger::Log(kName, __LINE__, false, L"About to Unzip (bin.zip, Not default path) - %s into %s ", archive, target);
    } else {
        std::wstring appData;
        // No application-data folder: the Vesko folder below it cannot be made either.
        if (!AppDataFolder(appData)) {
            // The shell call need not leave a last error that fits, and creationFailed prints
            // whatever is there. Setting it keeps a stale code out of the log.
            SetLastError(ERROR_PATH_NOT_FOUND);
            return fail(__LINE__, creationFailed(L"VESKO"));
        }
        if (!MakeFolder(VeskoFolderOf(appData))) return fail(__LINE__, creationFailed(L"VESKO"));
        // The installation folder comes before the target inside it: the plain MakeFolder on the
        // next line cannot create a missing parent.
        if (!MakeFolderAndParents(installFolder)) return fail(__LINE__, creationFailed(L"BRAND_NAME"));
        if (!MakeFolder(target)) return fail(__LINE__, creationFailed(L"BRAND_NAME\\BIN"));
        CLogger::Log(kName, __LINE__, false, L"About to Unzip (bin.zip) - %s into %s ", archive, target);
    }
    // Set only once the folders exist. If the launch below fails, the failure stage 12 replaces
    // it.
    stage = 9;
    if (!calls.installAsync(target, archive, Handle(), 1)) {
        return fail(__LINE__, L"OnExtractBinBundle() - Failed to launch VSInstall::InstallAsync() thread!!!");
    }
    return 0;
}

// ---- 4061: the media archive, by the package's extractor

LRESULT CQuenloDlg::OnExtractMediaBundle(WPARAM, LPARAM)
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnExtractMediaBundle";
    if (!MediaPackageChecked()) return 0;
    std::wstring appData;
    // The media go below the application-data folder even when the user chose another installation
    // folder, so this step cannot do without it.
    if (!AppDataFolder(appData)) {
        FailInstallStep(kName, __LINE__, 16, std::wstring(kMediaFailed) + L"OnExtractMediaBundle() - Error in extractAppDataFolder",
                        kUnpackFailed, kUnableToExtract);
        return 0;
    }
    // Also sets mediaFolder, which StartMediaRun checks for length, so the two calls must keep
    // this order.
    const MediaRun run = PrepareMediaRun(appData);

    PushText(L"P2INSTALL");
    PushPercent(0);
    stage = 13;
    CLogger::Log(kName, __LINE__, false, L"About to Unzip Media.zip, cmd to execute: %s", run.command);

    if (StartMediaRun(run)) {
        CLogger::Log(kName, __LINE__, false, L"OnExtractMediaBundle - Extraction to MEDIA folder has started. Path to zip: %s",
                     run.archive);
        // The handler returns at once and the process is watched by timer, so the window stays
        // responsive. Without a started process there is no timer and the tick counter does not
        // move.
        mediaPollTimer = Window().SetTimer(kTimerMediaPoll, kMediaPollMs);
        return 0;
    }
    FailInstallStep(kName, __LINE__, 16,
                    kMediaFailed + base::Format(L"OnExtractMediaBundle() - Failed to execute Extract(7Zip) for Media command: %s",
                                                run.command),
                    kUnpackFailed, kUnableToExtract);
    return 0;
}

// The joined command line is for the log and the error text only. The start takes program and
// arguments separately.
CQuenloDlg::MediaRun CQuenloDlg::PrepareMediaRun(const std::wstring& appData)
{
    mediaFolder = MediaFolderOf(appData, TailParserST::GetInstance()->Data().BRAND_BACKEND_NAME.str());
    MediaRun run;
    run.extractor = ExtractorOf(bundleFolder);
    run.archive = MediaArchiveOf(bundleFolder);
    run.arguments = MediaExtractArguments(run.archive, mediaFolder);
    run.command = sysutil::QuotedCommandLine(run.extractor, run.arguments);
    return run;
}

bool CQuenloDlg::StartMediaRun(const MediaRun& run)
{
    // A path the buffers cannot hold is refused: a cut one would name another program or folder.
    const bool fits = FitsPathBuffer(run.extractor) && FitsPathBuffer(run.archive) && FitsPathBuffer(mediaFolder);
    // Handles of an earlier run are closed before the start writes new ones into the same
    // structure, or they would leak. This happens even when the paths do not fit.
    CloseMediaProcess();
    // The test of the lengths comes first, so nothing is launched for a path that is too long. Any
    // start result other than Started counts as a failure.
    return fits &&
           StartPackageProgram(run.extractor, run.arguments, kMediaCreationFlags, &mediaProcess) == Utils::SignedStart::Started;
}

// ---- timer 7, 4057, 4059: the running extractor

void CQuenloDlg::PollMediaExtractor()
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnTimer";
    // Counted before the state is known, so the first poll is tick 1 and the poll that finds the
    // process ended counts too.
    ++mediaTicks;
    DWORD exitCode = 0;
    const Utils::ProcessState state = calls.pollProcess(mediaProcess.hProcess, &exitCode);
    if (state == Utils::ProcessState::Running) {
        Window().Post(kMsgMediaTick, 0, 0);
        return;
    }
    Window().KillTimer(kTimerMediaPoll);
    mediaPollTimer = 0;
    // Released only once the process is no longer seen running, whatever its outcome.
    heldPackage.Release();
    if (state == Utils::ProcessState::Unknown) {
        CLogger::Log(kName, __LINE__, false, L"Unable to determined 7za.exe status");
        return;
    }
    CloseMediaProcess();
    switch (ClassifyMediaExit(exitCode)) {
    case MediaExit::Finished:
        CLogger::Log(kName, __LINE__, false, L"Extraction to MEDIA folder has finished!");
        break;
    case MediaExit::FinishedWithWarning:
        CLogger::Log(kName, __LINE__, false, L"Extraction to MEDIA folder has finished with Warning, some files were locked");
        break;
    case MediaExit::Failed:
        // Posted with the exit code in the LPARAM. The stage stays 13 until On7zaFinishedWithError
        // sets 16.
        Window().Post(kMsgMediaFailed, 0, static_cast<LPARAM>(exitCode));
        return;
    }
    // A finish with warning arrives here as well and counts as success. The tick counter is not
    // reset, so the quick run goes on from where the polls stopped instead of jumping back to 0.
    stage = 15;
    finalizeTimer = Window().SetTimer(kTimerFinalize, kFinalizeMs);
}

LRESULT CQuenloDlg::OnMediaTick(WPARAM, LPARAM)
{
    // The random draw decides whether this tick shows anything. With a target of 40, tick 10
    // pushes 25 or nothing, and from tick 40 on it pushes 99.
    const int percent = MediaTickPercent(mediaTicks, mediaTarget, rand());
    if (percent >= 0) PushPercent(percent);
    return 0;
}

LRESULT CQuenloDlg::On7zaFinishedWithError(WPARAM, LPARAM exitCode)
{
    stage = 16;
    // The cast undoes the one made when the code was posted, so codes with the top bit set come
    // through unchanged where LPARAM has 32 bits.
    const MediaFailure failure = MediaFailureFor(static_cast<std::uint32_t>(exitCode));
    errorText = failure.errorText;
    CLogger::Log(L"CQuenloDlg::On7zaFinishedWithError", __LINE__, false, L"%s", errorText);
    ShowInstallError(573035, failure.message);
    ReportFailure();
    return 0;
}

// ---- 4049: the quick run to 100

bool CQuenloDlg::FinalizeRunEnded()
{
    // With a target of 40 and the extractor done at tick 10, the counter goes 18, 24, 29 and on to
    // 40. The call after that finds the target reached, stops the timer and returns true.
    const FinalizeStep step = NextFinalizeStep(mediaTicks, mediaTarget);
    if (!step.done) {
        mediaTicks = step.ticks;
        PushPercent(step.percent);
        return false;
    }
    Window().KillTimer(kTimerFinalize);
    finalizeTimer = 0;
    return true;
}

LRESULT CQuenloDlg::OnFinalizeStep(WPARAM, LPARAM)
{
    if (!FinalizeRunEnded()) return 0;
    PushText(L"P2FINALIZE");
    PushPercent(100);
    Window().Post(kMsgAppRegistryInit, 0, 0);
    return 0;
}
