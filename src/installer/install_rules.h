// The decisions of the installer's request, download and closing steps that need no system
// call: what a close request does in which view and stage, the free-space rule, the failure
// texts, and what the final close removes after a failed installation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace install_rules {

// The window's close box (SC_CLOSE), by view, stage and the close guard.
enum class CloseBoxAction {
    kAskPageOrLeave,   // call "CancelInstallation"; when the page cannot, report and leave
    kAskPage,          // call "CancelInstallation"
    kPauseAndAskPage,  // pause the download, then call "CancelInstallation"
    kHideAndClose,
    kLeaveUnseen,      // the interface was never shown: report, no-download page, hide and close
    kDefault,          // the framework turns it into WM_CLOSE
    kIgnore,
};
CloseBoxAction ForCloseBox(int view, unsigned stage, bool closeGuard);

// WM_CLOSE, by view and stage.
enum class CloseAction {
    kEnd,                 // clean up and end the dialog
    kLeaveAtStart,        // report the start page abandoned, no-download page, hide and close
    kAbandonDownload,     // stop the download, report it abandoned, no-download page, hide and close
    kHideAndClose,
    kEndWithNextMessage,  // view 4 and WM_CLOSE again
    kDrop,
};
CloseAction ForCloseMessage(int view, unsigned stage);

// The room an installation needs, in MiB: on one volume for both folders, or on each of the two.
constexpr std::uint32_t kSharedVolumeMiB = 1500;
constexpr std::uint32_t kAppDataVolumeMiB = 1000;
constexpr std::uint32_t kInstallVolumeMiB = 500;

// check(volume, MiB) answers 1 enough, 0 not enough, -1 unknown (which counts as enough). An
// empty volume name is one that could not be found: the check then passes. The install volume is
// asked only when the application-data volume did not answer "not enough".
template <class Check>
bool EnoughRoomForInstall(const std::wstring& appDataVolume, const std::wstring& installVolume, Check&& check)
{
    if (appDataVolume.empty() || installVolume.empty()) return true;
    if (appDataVolume == installVolume) return check(appDataVolume, kSharedVolumeMiB) != 0;
    if (check(appDataVolume, kAppDataVolumeMiB) == 0) return false;
    return check(installVolume, kInstallVolumeMiB) != 0;
}

// errorText of a download that failed on both addresses.
std::wstring DownloadFailureText(long long result, long long durationSeconds, const std::wstring& address, int percent,
                                 const std::wstring& engineTrace);
// What the user is shown when the download failed: the plain text, or one that says a proxy
// wants a login, which only the user (or the network's owner) can give.
std::wstring DownloadFailureUserText(bool proxyAuthenticationAsked);
// errorText of a download the user left.
std::wstring AbortedDownloadText(int percent);
// errorText when the page could not ask the user whether to leave the start page.
std::wstring CancelPromptFailureText(bool showMeReceived, const std::wstring& lastNavigationError);

// Which of the folders an installation may create existed when the user asked for it. Taken
// once the choice is known, so that the final close after a failure removes only what this run
// made: never a folder the user picked, an earlier installation's, or a drive root.
struct FolderRecord {
    bool taken = false;
    std::wstring installFolder;  // the install path with a backslash, as the unpacking builds it
    bool installFolderExisted = true;
    bool programFolderExisted = true;  // installFolder + "bin"
    std::wstring mediaFolder;
    bool mediaFolderExisted = true;
    // Folders above installFolder that were missing (the unpacking makes them), outermost first.
    std::vector<std::wstring> missingParents;
};

// The folders of a local folder path below its drive's root, outermost first, ending with the
// folder itself: "D:\Games\Cards\" gives "D:\Games" and "D:\Games\Cards". Empty for what
// IsInstallFolderPath refuses.
std::vector<std::wstring> FolderChain(std::wstring_view folder);

struct CleanupFacts {
    unsigned stage = 0;
    FolderRecord record;
    std::wstring installFolder;  // the dialog's fields at the final close
    std::wstring mediaFolder;
    std::wstring backendName;
    std::wstring sdlName;
    std::wstring desktopFolder;  // empty when unknown
    std::wstring bundleFolder;   // where the package was unpacked; empty before that
};

struct CleanupPlan {
    std::vector<std::wstring> deletions;  // in this order
    std::vector<std::wstring> emptyFolders;  // then these, innermost first, each only while it is empty
    std::wstring registryKey;             // under HKEY_CURRENT_USER; empty: none
    bool removeRegistration = false;      // the program-list entry of the brand
    std::wstring shortcut;                // the desktop shortcut to delete; empty: none
    // The package's own files in its unpacking folder, then that folder if nothing else is in it.
    std::vector<std::wstring> packageFiles;
    std::wstring packageFolder;
    bool operator==(const CleanupPlan&) const = default;
};

CleanupPlan PlanCleanup(const CleanupFacts& facts);

// Two spellings of one folder: separators of either kind, doubled or trailing, and the case of
// ASCII letters do not matter.
bool SameFolder(std::wstring_view a, std::wstring_view b);

}  // namespace install_rules
