// The files and folders of an installation and the command lines of the programs it starts,
// built by plain joins as the rest of the installer sees them (a folder that already ends in a
// backslash may get a second one; the system accepts that).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// Longest path the installer's 260-unit buffers take; a longer one is refused, never cut.
constexpr std::size_t kMaxPathLength = 259;
bool FitsPathBuffer(std::wstring_view path);

// The folder part of the package's path (through its last slash or backslash) + "bundle\".
std::wstring BundleFolderOf(std::wstring_view downloadPath);
std::wstring ProgramArchiveOf(std::wstring_view bundleFolder);  // bundleFolder + "\bin.zip"
std::wstring ExtractorOf(std::wstring_view bundleFolder);       // bundleFolder + "\7za.exe"
std::wstring MediaArchiveOf(std::wstring_view bundleFolder);    // bundleFolder + "media.zip"

std::wstring InstallFolderOf(std::wstring_view installPath);     // installPath + "\"
std::wstring ProgramFolderOf(std::wstring_view installFolder);   // installFolder + "bin\"
std::wstring VeskoFolderOf(std::wstring_view appData);           // appData + "\Vesko\"
std::wstring MediaFolderOf(std::wstring_view appData, std::wstring_view backendName);  // appData\name\ .

// The client's launcher: installFolder (a backslash added when missing) + "bin\" + name + ".exe".
std::wstring ClientLauncherOf(std::wstring_view installFolder, std::wstring_view sdlName);
// The same file as the shortcuts name it: installPath + "\bin\" + name + ".exe".
std::wstring ShortcutTargetOf(std::wstring_view installPath, std::wstring_view sdlName);
// The installer's own copy, the uninstaller: appData + "\" + backend name + "\Quenlo.exe".
std::wstring InstallerCopyOf(std::wstring_view appData, std::wstring_view backendName);
// The long-path prefix "\\?\" before a path.
std::wstring WithLongPathPrefix(std::wstring_view path);

// What follows the extractor's path: extract with full paths, yes to every question, into the
// media folder.
std::wstring MediaExtractArguments(std::wstring_view mediaArchive, std::wstring_view mediaFolder);
// What follows the launcher's path: " -installer Install|Update -installerTimeStamp <seconds>"
// with six decimals.
std::wstring LaunchArguments(bool update, double timeStamp);

// The name of a task-bar pin left by an earlier installation: the name up to its first "_".
std::wstring PinnedShortcutName(std::wstring_view sdlName);

// Seconds from 1 January 2018 00:00:00 local standard time to now. nowUtc is in 100-ns units
// since 1 January 1601 UTC (a FILETIME); standardBiasMinutes is what the time zone adds to local
// standard time to give UTC (its bias plus its standard bias).
double SecondsSince2018(std::uint64_t nowUtc, std::int32_t standardBiasMinutes);

}  // namespace installer
