/*
 * Turns counters, stages, names and paths into answers for the uninstaller's dialog and for the
 * cleanup run. Nothing is remembered between calls, so the callers own the counters and stages
 * they pass in. CleanupCommandLine and ReadCleanupArguments are the two ends of one argument
 * order, and CopyFolderName and IsCopyFolderName share one name format, so each pair has to change
 * together. The two Problem functions return the reason as log text, and null means accepted.
 */
#include "uninstaller/uninstall_rules.h"

#include <cstddef>

#include "base/format.h"
#include "sysutil/command_lines.h"
#include "sysutil/version_text.h"

namespace uninstaller {

int SimulatedPercent(int count, int target)
{
    if (target <= 0) return 0;
    // The division is done in double, since whole numbers would give 0 until the target is
    // reached: 1 of 3 gives 33.
    return static_cast<int>(static_cast<double>(count) / target * 100);
}

TickAnswer ProgressTick(int count, int target, int randomDraw)
{
    // Tested before the draw, so a tick at the target is never skipped. A target of 0 answers 99
    // here, although SimulatedPercent would give 0.
    if (count >= target) return TickAnswer{true, 99};
    if (randomDraw % 4 == 0) return TickAnswer{false, 0};
    return TickAnswer{true, SimulatedPercent(count, target)};
}

int FinishStep(int count, int target)
{
    if (count >= target) return count;
    // The added one keeps the count moving when a quarter of the gap rounds down to 0. From 0 to
    // 100 the steps begin 26, 45, 59, and 99 still becomes 100.
    const int next = count + (target - count) / 4 + 1;
    return next > target ? target : next;
}

Action ActionFor(std::wstring_view text)
{
    struct Name {
        const wchar_t* name;
        Action action;
    };
    // The order decides when a text holds several names: "Quit ShowMe" gives ShowMe. The search is
    // case-sensitive.
    static constexpr Name kNames[] = {
        {L"ShowMe", Action::ShowMe},
        {L"AbortInstallation", Action::AbortInstallation},
        {L"Quit", Action::Quit},
        {L"goToUnInstall", Action::GoToUnInstall},
        {L"NavSupport", Action::NavSupport},
    };
    for (const Name& n : kNames) {
        if (text.find(n.name) != std::wstring_view::npos) return n.action;
    }
    return Action::None;
}

CloseAnswer CloseRule(int view, int uninstallStage)
{
    // View 4 is where OnQuitByUser sends a close that views 2 and 3 did not carry out themselves.
    // With stage 0, view 3 answers CloseThroughView4, and the WM_CLOSE that follows finds view 4
    // and answers Close.
    if (view < 2 || view == 4) return uninstallStage == 4 ? CloseAnswer::CloseWithCleanup : CloseAnswer::Close;
    if (view == 2 || view == 3) {
        if (uninstallStage == 3) return CloseAnswer::Ignore;
        if (uninstallStage == 4) return CloseAnswer::MarkOnly;
        return CloseAnswer::CloseThroughView4;
    }
    // Views beyond 4 are never entered; they close like the hidden window does.
    return uninstallStage == 4 ? CloseAnswer::CloseWithCleanup : CloseAnswer::Close;
}

SysCloseAnswer SysCloseRule(int view, int uninstallStage)
{
    if (view != 3) return SysCloseAnswer::Default;
    return uninstallStage == 3 ? SysCloseAnswer::Swallow : SysCloseAnswer::CloseThenDefault;
}

namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

// Characters no folder name can hold (besides the separators and the colon, told apart).
bool IsForbiddenInName(wchar_t c)
{
    return c == L'<' || c == L'>' || c == L'|' || c == L'?' || c == L'*' || c == L'"' || IsControl(c);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

const wchar_t* BackendNameProblem(std::wstring_view name)
{
    if (name.empty()) return L"it is empty";
    // Only the whole name is compared, so "..x" passes this test.
    if (name == L"." || name == L"..") return L"it names the application-data folder or its parent";
    for (wchar_t c : name) {
        if (IsSeparator(c)) return L"it holds a path separator";
        if (c == L':') return L"it holds a colon";
        // CleanupCommandLine writes the name without quotes, so a blank would split it: "My App"
        // would arrive as argv[3] "My" and argv[4] "App".
        if (c == L' ' || c == L'\t' || c == 0x3000 || c == 0xA0) return L"it holds a blank";
        if (c == L'"' || c == L'\'') return L"it holds a quote";
        // What the command interpreter would read as syntax.
        if (c == L'&' || c == L'^' || c == L'%') return L"it holds a character the command interpreter reads";
        if (IsForbiddenInName(c)) return L"it holds a character no folder name can hold";
    }
    return nullptr;
}

const wchar_t* InstallPathProblem(std::wstring_view path)
{
    if (path.empty()) return L"it is empty";
    // The length is tested before the characters are read. "C:\" and "C:/Games" pass; "C:" and
    // "\\server\share" do not.
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && IsSeparator(path[2]);
    if (!drive) return L"it does not start with a drive letter, a colon and a backslash";
    std::size_t stepStart = 3;
    // Runs one past the last character so that the final step is tested too: in "C:\a\.." the ".."
    // is only cut out at i = 7, the size. The size test comes first, so path[7] is not read.
    for (std::size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            const std::wstring_view step = path.substr(stepStart, i - stepStart);
            if (step == L"." || step == L"..") return L"it holds a \".\" or \"..\" step";
            stepStart = i + 1;
            continue;
        }
        if (path[i] == L':') return L"it holds a colon after the drive";
        if (IsForbiddenInName(path[i])) return L"it holds a character no folder name can hold";
    }
    return nullptr;
}

std::wstring ShortcutFileName(std::wstring_view sdlName)
{
    // The name the installation gave the shortcuts to the client's program.
    return sysutil::ShellLinkBaseName(std::wstring(sdlName) + L".exe") + L".lnk";
}

std::wstring CopyFolderName(const std::uint8_t (&random)[kCopyFolderRandomBytes])
{
    std::wstring name = kCopyFolderPrefix;
    // The zero padding gives two digits for each byte (10 becomes "0a"), which keeps the length
    // fixed at 9 + 32 = 41 characters for IsCopyFolderName.
    for (std::uint8_t b : random) name += base::Format(L"%02x", static_cast<unsigned>(b));
    return name;
}

bool IsCopyFolderName(std::wstring_view name)
{
    const std::wstring_view prefix = kCopyFolderPrefix;
    if (name.size() != prefix.size() + 2 * kCopyFolderRandomBytes || name.substr(0, prefix.size()) != prefix) return false;
    for (wchar_t c : name.substr(prefix.size())) {
        // Only lowercase digits pass, as "%02x" writes them.
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    return true;
}

bool CleanupCommandLine(std::wstring_view copyPath, std::uint32_t processId, std::wstring_view backendName,
                        std::wstring_view installPath, std::wstring& line)
{
    // Backslashes before a closing quote are halved by the argument parser: double the
    // trailing ones, so that "C:\Games\" arrives as C:\Games\ and not as C:\Games".
    std::wstring path(installPath);
    std::size_t trailing = 0;
    while (trailing < path.size() && path[path.size() - 1 - trailing] == L'\\') ++trailing;
    // Backslashes inside the path stay single, because the parser takes them literally when no
    // quote follows.
    path.append(trailing, L'\\');
    std::wstring built = base::Format(L"\"%s\" SD_OE %u %s \"%s\"", std::wstring(copyPath), processId,
                                      std::wstring(backendName), path);
    // The one added is the terminator, so at most 621 characters pass. doCleanupBeforeExit relies
    // on this when it copies the line into its fixed buffer.
    if (built.size() + 1 > kCommandLineCapacity) return false;
    line = std::move(built);
    return true;
}

namespace {

std::wstring ArgumentOrEmpty(int argc, const wchar_t* const* argv, int index)
{
    if (argc <= index || argv == nullptr || argv[index] == nullptr) return std::wstring();
    return argv[index];
}

}  // namespace

CleanupArguments ReadCleanupArguments(int argc, const wchar_t* const* argv)
{
    // An absent path becomes an empty text, which RunSelfDelete does not count as a refused path.
    CleanupArguments a{argc, ArgumentOrEmpty(argc, argv, 1), 0, ArgumentOrEmpty(argc, argv, 3),
                       ArgumentOrEmpty(argc, argv, 4)};
    if (argc >= 3 && argv != nullptr && argv[2] != nullptr)
        a.processId = static_cast<std::uint32_t>(sysutil::LeadingNumber(argv[2]));
    return a;
}

std::wstring DescribeCleanupArguments(const CleanupArguments& a)
{
    return base::Format(L"__argc = %d, ArgName=__wargv[1] = %s, PID=__wargv[2] = %u, BrandBackendName=__wargv[3] = %s, "
                        L"InstallationPath=__wargv[4] = %s ",
                        a.count, a.mode, a.processId, a.backendName, a.installPath);
}

}  // namespace uninstaller
