/*
 * Checks the functions that build and vet command lines, and the disk space comparison, by their
 * return values alone. The expected command texts are spelled out in full, since the interpreter
 * takes them literally, down to quotes and trailing spaces. Link names come in two forms, one for
 * the shell object and one for mklink, and a shared table pins where they agree and where they
 * differ.
 */
#include "sysutil/command_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace sysutil;

TEST(CommandLines, UnsafeCharactersAreRefused)
{
    for (const wchar_t* ok : {L"", L"C:\\Program Files (x86)\\Brand", L"D:\\a b\\c.d_e!~'`$@#(){}[];,=+-",
                              L"\\\\server\\share\\x", L"C:\\Spiele\\\u00e9t\u00e9"}) {
        EXPECT_TRUE(IsSafeForCommandLine(ok)) << testing::PrintToString(std::wstring(ok));
    }
    const std::wstring base = L"C:\\Games\\x";
    for (wchar_t bad : {L'"', L'&', L'|', L'<', L'>', L'^', L'%', L'\r', L'\n', L'\0'}) {
        // The character goes in right after C:\, so it is met inside a path and, below, as the
        // whole text. For the null character this demands a check over the string's full length,
        // not one that stops at a terminator.
        std::wstring path = base;
        path.insert(3, 1, bad);
        EXPECT_FALSE(IsSafeForCommandLine(path)) << static_cast<int>(bad);
        EXPECT_FALSE(IsSafeForCommandLine(std::wstring(1, bad))) << static_cast<int>(bad);
    }
}

TEST(CommandLines, BothLinkNamesAgreeOnClientTargets)
{
    // The first underscore of the file name becomes a period and the last extension falls away:
    // x_y_z.tar.exe gives x.y_z.tar. The command name puts .lnk in place of the extension, so a
    // target without one, such as tool, gets no .lnk.
    struct Row {
        const wchar_t* target;
        const wchar_t* shellName;    // + ".lnk"
        const wchar_t* commandName;  // complete
    };
    const Row rows[] = {
        {L"C:\\Games\\my_client_app.exe", L"my.client_app", L"my.client_app.lnk"},
        {L"C:/Games/my_client_app.exe", L"my.client_app", L"my.client_app.lnk"},
        {L"C:\\a_b\\c.d\\x_y_z.tar.exe", L"x.y_z.tar", L"x.y_z.tar.lnk"},
        {L"C:\\Games\\plain.exe", L"plain", L"plain.lnk"},
        {L"relative_name.exe", L"relative.name", L"relative.name.lnk"},
        // A period in the folder is not the file's extension.
        {L"C:\\v1.2\\tool", L"tool", L"tool"},
        // No file name: the shell link takes the drive letter.
        {L"C:\\Games\\", L"C", L""},
        {L"D:", L"D", L"D:"},
        {L"\\Games\\", L"", L""},
        {L"C:\\Games\\.hidden", L"C", L".lnk"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.shellName, ShellLinkBaseName(r.target)) << testing::PrintToString(std::wstring(r.target));
        EXPECT_EQ(r.commandName, CommandLinkName(r.target)) << testing::PrintToString(std::wstring(r.target));
    }
}

TEST(CommandLines, ExactCommandTexts)
{
    const std::wstring cmd = L"C:\\windows\\system32\\cmd.exe";
    // The backslash added to the folder stands before the closing quote, and a space ends the
    // command.
    EXPECT_EQ(L"\"C:\\windows\\system32\\cmd.exe\" /C RD /S /Q \"C:\\A\\\" ",
              DeleteFolderCommand(cmd, WithTrailingBackslash(L"C:\\A")));
    EXPECT_EQ(L"\"C:\\windows\\system32\\cmd.exe\" /C cd /d \"C:\\Users\\x\\Desktop\" && mklink "
              L"\"my.client_app.lnk\" \"C:\\Games\\my_client_app.exe\" ",
              FileLinkCommand(cmd, L"C:\\Users\\x\\Desktop", L"my.client_app.lnk", L"C:\\Games\\my_client_app.exe"));
}

TEST(CommandLines, PathClean)
{
    EXPECT_EQ(L"C:\\A\\", WithTrailingBackslash(L"C:\\A"));
    EXPECT_EQ(L"C:\\A\\", WithTrailingBackslash(L"C:\\A\\"));
    // An empty path becomes a lone backslash, the root of the current drive, so callers must
    // refuse an empty path beforehand.
    EXPECT_EQ(L"\\", WithTrailingBackslash(L""));
    EXPECT_EQ(L"C:\\Program Files\\Brand", WithoutDoubleQuotes(L"\"C:\\Program Files\\Brand\""));
    EXPECT_EQ(L"C:\\ab", WithoutDoubleQuotes(L"C:\\\"a\"\"b"));
    EXPECT_EQ(L"", WithoutDoubleQuotes(L"\"\""));
}

TEST(CommandLines, DiskSpaceBoundary)
{
    constexpr std::uint64_t MiB = 1048576;
    EXPECT_EQ(1, DiskSpaceAnswer(1500 * MiB, 1500));
    EXPECT_EQ(0, DiskSpaceAnswer(1500 * MiB - 1, 1500));
    // Fractions count: 1500 MiB and one byte is more than 1500, not rounded down to it.
    EXPECT_EQ(1, DiskSpaceAnswer(1500 * MiB + 1, 1500));
    EXPECT_EQ(1, DiskSpaceAnswer(0, 0));
    EXPECT_EQ(0, DiskSpaceAnswer(0, 1));
    // The largest requirement is nearly 2^52 bytes, so the comparison has to be made in 64 bits.
    EXPECT_EQ(1, DiskSpaceAnswer(0xFFFFFFFFull * MiB, 0xFFFFFFFFu));
    EXPECT_EQ(0, DiskSpaceAnswer(0xFFFFFFFFull * MiB - MiB, 0xFFFFFFFFu));
    // Beyond 4 GiB of free space the byte count must not be cut to 32 bits.
    EXPECT_EQ(1, DiskSpaceAnswer(5000 * MiB + (1ull << 32), 5000));
}

}  // namespace
