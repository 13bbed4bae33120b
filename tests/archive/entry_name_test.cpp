#include "archive/entry_name.h"

#include <gtest/gtest.h>

namespace {

using archive::CheckEntryName;
using archive::NameProblem;

TEST(EntryName, RefusesWhatCouldLandOutsideOrElsewhere)
{
    struct Row {
        const wchar_t* name;
        NameProblem problem;
    };
    const Row rows[] = {
        {L"readme.txt", NameProblem::None},
        {L"bin\\client.exe", NameProblem::None},
        {L"bin\\", NameProblem::None},
        {L"a\\\\b.txt", NameProblem::None},
        {L".hidden", NameProblem::None},
        {L"a..b\\c...d.txt", NameProblem::None},
        {L"console.txt", NameProblem::None},
        {L"COM10", NameProblem::None},
        {L"nullish\\LPT", NameProblem::None},
        {L"", NameProblem::Empty},
        {L"\\windows\\evil.dll", NameProblem::Absolute},
        {L"/etc/passwd", NameProblem::Absolute},
        {L"\\\\server\\share\\x", NameProblem::Absolute},
        {L"\\\\?\\C:\\x", NameProblem::Absolute},
        {L"\\\\.\\PhysicalDrive0", NameProblem::Absolute},
        {L"C:\\x.txt", NameProblem::Colon},
        {L"C:x.txt", NameProblem::Colon},
        {L"file.txt:stream", NameProblem::Colon},
        {L"dir\\file.txt::$DATA", NameProblem::Colon},
        {L"..", NameProblem::ParentFolder},
        {L"..\\x.txt", NameProblem::ParentFolder},
        {L"a\\..\\..\\x.txt", NameProblem::ParentFolder},
        {L"a/../x.txt", NameProblem::ParentFolder},
        {L"a\\..", NameProblem::ParentFolder},
        {L"x.txt.", NameProblem::TrailingDotOrBlank},
        {L"x.txt ", NameProblem::TrailingDotOrBlank},
        {L"dir.\\x.txt", NameProblem::TrailingDotOrBlank},
        {L"dir \\x.txt", NameProblem::TrailingDotOrBlank},
        {L".\\x.txt", NameProblem::TrailingDotOrBlank},
        {L"...", NameProblem::TrailingDotOrBlank},
        {L"CON", NameProblem::DeviceName},
        {L"nul", NameProblem::DeviceName},
        {L"a\\NUL.txt", NameProblem::DeviceName},
        {L"aux .log", NameProblem::DeviceName},
        {L"prn.tar.gz", NameProblem::DeviceName},
        {L"com1", NameProblem::DeviceName},
        {L"LPT9.dat", NameProblem::DeviceName},
        {L"COM\u00B9", NameProblem::DeviceName},
        {L"conin$", NameProblem::DeviceName},
        {L"CONOUT$.txt", NameProblem::DeviceName},
        {L"a\\con\\b.txt", NameProblem::DeviceName},
        {L"what?.txt", NameProblem::BadCharacter},
        {L"*.dll", NameProblem::BadCharacter},
        {L"a<b", NameProblem::BadCharacter},
        {L"a|b", NameProblem::BadCharacter},
        {L"tab\there", NameProblem::BadCharacter},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CheckEntryName(row.name), row.problem) << testing::PrintToString(std::wstring(row.name));
    }
}

TEST(EntryName, JoinAddsOneSeparatorOnlyWhenMissing)
{
    EXPECT_EQ(archive::JoinPath(L"C:\\dest", L"a.txt"), L"C:\\dest\\a.txt");
    EXPECT_EQ(archive::JoinPath(L"C:\\dest\\", L"a.txt"), L"C:\\dest\\a.txt");
    EXPECT_EQ(archive::JoinPath(L"C:\\dest/", L"a.txt"), L"C:\\dest/a.txt");
}

}  // namespace
