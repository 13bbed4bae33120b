/*
 * Compares the strings and numbers behind the installer's paths, command lines and time stamps
 * with literal expected values. The cases share no state and make no files, so the folders they
 * name need not exist. Exact text matters: a closing backslash is part of a folder's value, and
 * several joins rely on it being there. The time-stamp cases pass the clock and the time-zone bias
 * in as arguments, so their results do not depend on the machine's own.
 */
#include "installer/install_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "sysutil/command_lines.h"

namespace {

using namespace installer;

TEST(InstallPaths, PackageFilesFromTheDownloadPath)
{
    // The folder is the download path with ".zip" replaced by a backslash, so a bare file name
    // gives a relative folder.
    struct Case {
        const wchar_t* download;
        const wchar_t* bundle;
    };
    const Case cases[] = {
        {L"C:\\Temp\\q\\bundle.zip", L"C:\\Temp\\q\\bundle\\"},
        {L"C:\\Temp/q/bundle.zip", L"C:\\Temp/q/bundle\\"},  // a forward slash ends the folder too
        {L"bundle.zip", L"bundle\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bundle, BundleFolderOf(c.download)) << c.download;

    // The joins the rest of the installer logs, doubled backslashes included.
    const std::wstring bundle = L"C:\\Temp\\q\\bundle\\";
    // This join and the next add a backslash to a folder that already ends in one; the media join
    // adds none.
    EXPECT_EQ(L"C:\\Temp\\q\\bundle\\\\bin.zip", ProgramArchiveOf(bundle));
    EXPECT_EQ(L"C:\\Temp\\q\\bundle\\\\7za.exe", ExtractorOf(bundle));
    EXPECT_EQ(L"C:\\Temp\\q\\bundle\\media.zip", MediaArchiveOf(bundle));
}

TEST(InstallPaths, InstallationFolders)
{
    EXPECT_EQ(L"D:\\Games\\Glimmer\\", InstallFolderOf(L"D:\\Games\\Glimmer"));
    EXPECT_EQ(L"D:\\Games\\Glimmer\\bin\\", ProgramFolderOf(L"D:\\Games\\Glimmer\\"));
    EXPECT_EQ(L"C:\\AD\\Vesko\\", VeskoFolderOf(L"C:\\AD"));
    EXPECT_EQ(L"C:\\AD\\GlimmerBE\\", MediaFolderOf(L"C:\\AD", L"GlimmerBE"));
    EXPECT_EQ(L"C:\\AD\\GlimmerBE\\Quenlo.exe", InstallerCopyOf(L"C:\\AD", L"GlimmerBE"));
    EXPECT_EQ(L"\\\\?\\C:\\AD\\GlimmerBE\\Quenlo.exe", WithLongPathPrefix(L"C:\\AD\\GlimmerBE\\Quenlo.exe"));

    // The launcher gets one backslash whether or not the folder has its own.
    EXPECT_EQ(L"D:\\G\\bin\\vesko_gl.exe", ClientLauncherOf(L"D:\\G\\", L"vesko_gl"));
    EXPECT_EQ(L"D:\\G\\bin\\vesko_gl.exe", ClientLauncherOf(L"D:\\G", L"vesko_gl"));
    EXPECT_EQ(L"D:\\G\\bin\\vesko_gl.exe", ShortcutTargetOf(L"D:\\G", L"vesko_gl"));
}

TEST(InstallPaths, CommandLines)
{
    EXPECT_EQ(L"\"C:\\b\\\\7za.exe\" x -y \"C:\\b\\media.zip\" -o\"C:\\AD\\BE\\\"",
              sysutil::QuotedCommandLine(L"C:\\b\\\\7za.exe", MediaExtractArguments(L"C:\\b\\media.zip", L"C:\\AD\\BE\\")));
    EXPECT_EQ(L"\"D:\\G\\bin\\v.exe\" -installer Install -installerTimeStamp 60.000000",
              sysutil::QuotedCommandLine(L"D:\\G\\bin\\v.exe", LaunchArguments(false, 60.0)));
    // The arguments start with a space, which separates them from the quoted program name. The
    // flag picks Update over Install.
    EXPECT_EQ(L" -installer Update -installerTimeStamp 283996800.250000", LaunchArguments(true, 283996800.25));
}

TEST(InstallPaths, PinnedShortcutNameEndsAtTheFirstUnderscore)
{
    EXPECT_EQ(L"abc", PinnedShortcutName(L"abc_def"));
    EXPECT_EQ(L"abc", PinnedShortcutName(L"abc"));
    EXPECT_EQ(L"abc", PinnedShortcutName(L"abc_d_e"));
    EXPECT_EQ(L"", PinnedShortcutName(L"_abc"));
}

TEST(InstallPaths, PathBufferBound)
{
    // 259 characters and the terminating null fill a buffer of MAX_PATH (260).
    EXPECT_TRUE(FitsPathBuffer(std::wstring(259, L'a')));
    EXPECT_FALSE(FitsPathBuffer(std::wstring(260, L'a')));
}

TEST(InstallPaths, TimeStampCountsFromNewYear2018InLocalStandardTime)
{
    // FILETIME counts units of 100 ns from 1601, hence ten million to the second.
    constexpr std::uint64_t kSecond = 10000000;
    constexpr std::uint64_t k2018Utc = 13159238400ull * kSecond;
    struct Case {
        const char* what;
        std::uint64_t nowUtc;
        // Minutes, as Windows defines it: UTC = local time + bias. With 300, 301 minutes past the
        // UTC new year is local 00:01, so 60 seconds.
        std::int32_t bias;
        double want;
    };
    const Case cases[] = {
        {"one minute in, UTC", k2018Utc + 60 * kSecond, 0, 60.0},
        // Central Europe (bias -60): local 00:01 is 23:01 UTC of the day before.
        {"one minute in, UTC+1", k2018Utc - 59 * 60 * kSecond, -60, 60.0},
        // Eastern time (bias 300): local 00:01 is 05:01 UTC.
        {"one minute in, UTC-5", k2018Utc + 301 * 60 * kSecond, 300, 60.0},
        {"fractions kept", k2018Utc + 15 * kSecond + 2500000, 0, 15.25},
        {"before 2018", k2018Utc - 2 * kSecond, 0, -2.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.want, SecondsSince2018(c.nowUtc, c.bias)) << c.what;
    // Eight years later the micro-seconds still survive.
    const std::uint64_t later = k2018Utc + 283996800ull * kSecond + 1234560;
    // 1234560 units are 0.123456 s. A double of this size has steps of about 0.00000006, fine
    // enough for six decimals.
    EXPECT_EQ(L" -installer Install -installerTimeStamp 283996800.123456", LaunchArguments(false, SecondsSince2018(later, 0)));
}

}  // namespace
