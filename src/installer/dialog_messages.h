// The installer dialog's own window messages and timers. The uninstaller and updater dialogs
// use the same numbers for the messages they share with it.
#pragma once

#include <windows.h>

namespace installer {

// Numbers the window messages and timers that drive the dialogs, with the delays and error codes
// they use. Handlers post the next step's number to their own window, so a chain such as 4063,
// 4064, 4065, 4050 runs one message at a time. The groups interleave, for example 4051 belongs to
// the updater and 4050 to the installer, so a new number has to be compared with all three.
enum Message : UINT {
    kMsgDownloadStarted = 4024,
    kMsgDownloadProgress = 4025,
    kMsgDownloadComplete = 4026,
    kMsgStartDownload = 4027,
    kMsgStartDirectDownload = 4028,
    kMsgUnzipStart = 4034,
    kMsgUnzipStep = 4035,
    kMsgUnzipComplete = 4036,
    kMsgCheckRunningClient = 4037,
    kMsgKillProcesses = 4038,
    kMsgRunSetupProcess = 4039,
    kMsgFinishInstallation = 4040,
    kMsgNavAgreement = 4043,
    kMsgNavSupport = 4044,
    kMsgBringToFront = 4046,
    kMsgFinalizeStep = 4049,
    kMsgInstallFinished = 4050,
    kMsgMediaTick = 4057,
    kMsgMediaFailed = 4059,
    kMsgExtractBinBundle = 4060,
    kMsgExtractMediaBundle = 4061,
    kMsgAppRegistryInit = 4063,
    kMsgRegisterApplication = 4064,
    kMsgCreateShortcuts = 4065,
    kMsgShowMe = 4074,
    kMsgBrowsePath = 4075,
    kMsgGoToInstall = 4076,
    kMsgAbortInstallation = 4077,
    kMsgQuit = 4078,
    // The updater's chain (src/updater).
    kMsgRunDownloadProcess = 4051,
    kMsgRunUpdateProcess = 4052,
    kMsgFinalizeProgress = 4055,
    kMsgFinalizeUpdate = 4070,
    kMsgUpdateMediaTick = 4071,
    kMsgUpdateFinished = 4072,
    // The uninstaller's chain (src/uninstaller).
    kMsgStartUninstall = 4042,
    kMsgUninstallProgressTick = 4045,
    kMsgFinishUninstallProgress = 4058,
    kMsgRemoveShortcuts = 4066,
    kMsgUnregisterApp = 4067,
    kMsgRemoveRegistryData = 4068,
    kMsgDeleteInstalledFolders = 4069,
    kMsgGoToUnInstall = 4079,
};

// Ids count per window: setting a timer again under a running id replaces it.
enum Timer : UINT {
    kTimerShowMe = 1,
    kTimerProgress = 2,
    kTimerFinalize = 5,
    kTimerMediaPoll = 7,
    kTimerClose = 11,
    kTimerAfterDownload = 12,
    kTimerCloseGuard = 33,
};

constexpr UINT kShowMeWaitMs = 7000;

// Request, download and closing steps.
constexpr UINT kProgressIntervalMs = 500;
// HideAndClose leaves the hidden window alive this long before its timer fires.
constexpr UINT kCloseDelayMs = 4000;
constexpr UINT kAfterDownloadDelayMs = 4000;
constexpr UINT kCloseGuardMs = 60000;
// ShowInstallError prints codes in hexadecimal, so 573020 reads 0x0008be5c there.
constexpr DWORD kErrorUserSelection = 573010;
constexpr DWORD kErrorDownloadFailed = 573020;
constexpr DWORD kErrorDownloadNotStarted = 573021;

}  // namespace installer
