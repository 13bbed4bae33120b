// The uninstaller's decisions, as plain functions: the simulated percentage, the close rules,
// the script actions, the names and paths it accepts, and the command line of the cleanup run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace uninstaller {

// ---- the simulated percentage

// count / target × 100 in floating point, truncated; 0 for a target of 0 or less.
int SimulatedPercent(int count, int target);

// What one progress tick sends: nothing, or the percentage as decimal text.
struct TickAnswer {
    bool send;
    int percent;
};
// While count < target a draw whose remainder by 4 is 0 skips the tick; from the target on
// the page waits at 99.
TickAnswer ProgressTick(int count, int target, int randomDraw);

// One finishing tick: a quarter of the remaining gap plus one, never past the target.
int FinishStep(int count, int target);

// ---- script actions

enum class Action { None, ShowMe, AbortInstallation, Quit, GoToUnInstall, NavSupport };
// The first of the dialog's names found anywhere in the text, in the dialog's order.
Action ActionFor(std::wstring_view text);

// ---- closing

enum class CloseAnswer {
    Close,              // the dialog ends now
    CloseWithCleanup,   // mark the self-deletion, start the cleanup run, then end
    Ignore,             // the removal is running
    MarkOnly,           // mark the self-deletion; the dialog stays open
    CloseThroughView4,  // view 4, then WM_CLOSE again
};
CloseAnswer CloseRule(int view, int uninstallStage);

enum class SysCloseAnswer { Default, Swallow, CloseThenDefault };
// The close box (SC_CLOSE) is only the dialog's business while the page is shown (view 3).
SysCloseAnswer SysCloseRule(int view, int uninstallStage);

// ---- names and paths

// Why a back-end name must not name the media folder or enter a command line: empty, "." or
// "..", a separator, a colon, a blank, a quote, or a character the command interpreter or the
// file system would read otherwise. Null when the name is fine.
const wchar_t* BackendNameProblem(std::wstring_view name);

// Why an installation path is not an absolute local path ("X:\..." with no "." or ".." step
// and no character a folder name cannot hold). Null when it is one.
const wchar_t* InstallPathProblem(std::wstring_view path);

// The file name of the client's shortcuts, as the installation names them: the client's name
// with its first "_" made a ".", and ".lnk".
std::wstring ShortcutFileName(std::wstring_view sdlName);

// ---- the cleanup run

inline constexpr std::size_t kPathCapacity = 260;
inline constexpr std::size_t kCommandLineCapacity = 622;
inline constexpr const wchar_t* kCopyName = L"QuenloSD.exe";
inline constexpr const wchar_t* kCopyFolderPrefix = L"QuenloSD-";
inline constexpr std::size_t kCopyFolderRandomBytes = 16;

// "QuenloSD-" and the random bytes in hexadecimal: the folder of one run's copy.
std::wstring CopyFolderName(const std::uint8_t (&random)[kCopyFolderRandomBytes]);
// Whether a folder name is one CopyFolderName makes.
bool IsCopyFolderName(std::wstring_view name);

// "copy" SD_OE pid backend "installPath", the path's trailing backslashes doubled so that the
// closing quote stays a quote for the argument parser. False (line untouched) when the result
// would not fit kCommandLineCapacity with its terminator.
bool CleanupCommandLine(std::wstring_view copyPath, std::uint32_t processId, std::wstring_view backendName,
                        std::wstring_view installPath, std::wstring& line);

// The arguments of the cleanup run, missing ones as 0 and empty texts.
struct CleanupArguments {
    int count;
    std::wstring mode;
    std::uint32_t processId;
    std::wstring backendName;
    std::wstring installPath;
};
CleanupArguments ReadCleanupArguments(int argc, const wchar_t* const* argv);
// The text the cleanup run logs its arguments with.
std::wstring DescribeCleanupArguments(const CleanupArguments& arguments);

}  // namespace uninstaller
