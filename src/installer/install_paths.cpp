/*
 * Builds the installer's paths and command-line tails as plain strings, without touching the disk.
 * Results feed one another: the package path gives the bundle folder, which gives the archive and
 * extractor paths, and the install path gives the install folder and then its program folder.
 * Nearly all of it rests on a join that adds no separator, so each function relies on its argument
 * ending the way its suffix expects. The time helper is separate arithmetic on FILETIME units.
 */
#include "installer/install_paths.h"

#include "base/format.h"

namespace installer {

namespace {

std::wstring Join(std::wstring_view a, std::wstring_view b)
{
    std::wstring s(a);
    s += b;
    return s;
}

bool EndsInSeparator(std::wstring_view path)
{
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// 2018-01-01 00:00:00 as a FILETIME: 13159238400 seconds after 1601-01-01.
constexpr std::uint64_t k2018 = 13159238400ull * 10000000ull;

}  // namespace

// 259 characters still leave room for the terminating null in a 260-unit buffer.
bool FitsPathBuffer(std::wstring_view path) { return path.size() <= kMaxPathLength; }

std::wstring BundleFolderOf(std::wstring_view downloadPath)
{
    // The cut keeps the separator, so "D:\Get\a.zip" gives "D:\Get\bundle\"; a bare file name
    // gives the relative "bundle\".
    const std::size_t last = downloadPath.find_last_of(L"\\/");
    const std::wstring_view folder = last == std::wstring_view::npos ? std::wstring_view() : downloadPath.substr(0, last + 1);
    return Join(folder, L"bundle\\");
}

std::wstring ProgramArchiveOf(std::wstring_view bundleFolder) { return Join(bundleFolder, L"\\bin.zip"); }
std::wstring ExtractorOf(std::wstring_view bundleFolder) { return Join(bundleFolder, L"\\7za.exe"); }
// Unlike its two neighbours this suffix brings no backslash, so bundleFolder must end in one, as
// BundleFolderOf leaves it.
std::wstring MediaArchiveOf(std::wstring_view bundleFolder) { return Join(bundleFolder, L"media.zip"); }

std::wstring InstallFolderOf(std::wstring_view installPath) { return Join(installPath, L"\\"); }
std::wstring ProgramFolderOf(std::wstring_view installFolder) { return Join(installFolder, L"bin\\"); }
std::wstring VeskoFolderOf(std::wstring_view appData) { return Join(appData, L"\\Vesko\\"); }

std::wstring MediaFolderOf(std::wstring_view appData, std::wstring_view backendName)
{
    return Join(Join(appData, L"\\"), Join(backendName, L"\\"));
}

std::wstring ClientLauncherOf(std::wstring_view installFolder, std::wstring_view sdlName)
{
    std::wstring path(installFolder);
    if (!EndsInSeparator(path)) path += L'\\';
    return path + L"bin\\" + std::wstring(sdlName) + L".exe";
}

std::wstring ShortcutTargetOf(std::wstring_view installPath, std::wstring_view sdlName)
{
    return Join(installPath, L"\\bin\\") + std::wstring(sdlName) + L".exe";
}

// With the same arguments this lies inside the folder MediaFolderOf names, so deleting that folder
// takes the copy too.
std::wstring InstallerCopyOf(std::wstring_view appData, std::wstring_view backendName)
{
    return Join(appData, L"\\") + std::wstring(backendName) + L"\\Quenlo.exe";
}

// Windows does not normalise a path behind this prefix, so it must already be absolute and use
// backslashes.
std::wstring WithLongPathPrefix(std::wstring_view path) { return Join(L"\\\\?\\", path); }

std::wstring MediaExtractArguments(std::wstring_view mediaArchive, std::wstring_view mediaFolder)
{
    return base::Format(L" x -y \"%s\" -o\"%s\"", mediaArchive, mediaFolder);
}

std::wstring LaunchArguments(bool update, double timeStamp)
{
    return base::Format(L" -installer %s -installerTimeStamp %f", update ? L"Update" : L"Install", timeStamp);
}

std::wstring PinnedShortcutName(std::wstring_view sdlName)
{
    // Without an underscore find gives npos and substr keeps the whole name; "Card_x" gives
    // "Card".
    return std::wstring(sdlName.substr(0, sdlName.find(L'_')));
}

double SecondsSince2018(std::uint64_t nowUtc, std::int32_t standardBiasMinutes)
{
    // Local standard time is UTC minus the bias; the difference is taken in whole 100-ns units
    // before it becomes a floating-point number, so no precision is lost on the large values.
    const std::int64_t bias = static_cast<std::int64_t>(standardBiasMinutes) * 60 * 10000000;
    // With a bias of -60, midnight UTC on 1 January 2018 becomes 01:00 local and the result is
    // 3600.
    const std::int64_t local = static_cast<std::int64_t>(nowUtc) - bias;
    // Both operands are signed, so a clock set before 2018 gives a negative number instead of
    // wrapping.
    return static_cast<double>(local - static_cast<std::int64_t>(k2018)) / 1e7;
}

}  // namespace installer
