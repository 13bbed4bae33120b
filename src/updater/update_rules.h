// The decisions of the updater dialog that need no system: its step numbers, which attempts to
// close are honoured in which step, where a relocated installation goes and the version record
// the finalisation writes. The media step's arithmetic and texts are the installer's
// (installer/media_progress.h), and so is the program-list entry (installer/registry_plan.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/registry_plan.h"

namespace updater {

// Steps of an update (updateStage). The numbers are fixed: logs and reports of installed
// clients carry them; 9, 10 and 17 are never used.
enum UpdateStage : int {
    kStageStart = 0,  // also while the loading page is unpacked
    kStageDownloadStarted = 1,
    kStageDownloading = 2,
    kStageDownloaded = 3,
    kStageDownloadFailed = 4,
    kStagePackageUnzipStarted = 5,
    kStagePackageUnzipping = 6,
    kStagePackageUnzipped = 7,
    kStagePackageUnzipFailed = 8,
    kStageBinUnzipped = 11,
    kStageBinUnzipStarted = 12,
    kStageBinUnzipping = 13,
    kStageBinUnzipFailed = 14,
    kStageMediaExtracted = 15,
    kStageMediaRunning = 16,
    kStageMediaFailed = 18,
};

// Error codes shown to the user (as "0x%08x") for the failed steps.
constexpr std::uint32_t kCodeExtractFailed = 573009;
constexpr std::uint32_t kCodeDownloadFailed = 573020;
constexpr std::uint32_t kCodeDownloadNotStarted = 573021;
constexpr std::uint32_t kCodeMediaFailed = 573035;

// Whether the window refuses to close in this step: from the start of the bin.zip unzip to the
// end of the media extraction, when ending the process would leave the client's files half
// old and half new.
bool RefusesClose(int updateStage);

// The window's close box (a close system command).
enum class CloseBoxAction {
    CloseNow,           // view 4 and a posted WM_CLOSE
    Swallow,            // nothing happens
    DefaultProcessing,  // the system turns it into WM_CLOSE
};
CloseBoxAction CloseBoxRule(int view, int updateStage);

// A WM_CLOSE.
enum class CloseAction {
    EndDialog,   // the dialog ends now
    Ignore,      // the request is dropped
    CloseAgain,  // view 4 and WM_CLOSE posted again, which then ends it
};
CloseAction CloseRule(int view, int updateStage);

// The target of the simulated percentage, from one draw of the C runtime's generator: 75..104
// ticks of one second, since an update extracts far more media than it downloads.
int MediaTargetFromDraw(int draw);

// The installation's folder when it lies exactly in the brand's program-files folder: the
// folder given by the registry compared code unit by code unit with programFiles + "\" +
// backend + "\" (case and trailing backslash count).
bool IsInProgramFilesFolder(std::wstring_view installFolder, std::wstring_view programFiles,
                            std::wstring_view backendName);

// The folders a relocated installation needs, in the order they are made: appData\Vesko\, then
// that and the back-end name with a backslash (the new installation folder), then its bin\.
std::vector<std::wstring> RelocationFolders(std::wstring_view appData, std::wstring_view backendName);

// A file of the client's update folder that the finalisation removes: its name, in lower case,
// holds ".zip" anywhere.
bool IsUpdateArchiveName(std::wstring_view fileName);

// The version record of the SDL key, in the order written; currentVersion is the tail's Curr_Ver.
std::vector<installer::RegistryValue> UpdatedVersionRecord(std::wstring_view currentVersion);

}  // namespace updater
