/*
 * Tests the name rules an extraction relies on, as tables of names and expected answers.
 * CheckEntryName says why a name is refused, JoinPath puts a folder and a name together, and
 * MayAnswerToOldName says whether a name could be found by a lookup of an ".old" name.
 */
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
    // Some names break several rules, and the row fixes which one is reported: "\\?\C:\x" is
    // Absolute despite its colon, and ".." is ParentFolder although it ends in a dot, while "..."
    // is TrailingDotOrBlank. Windows drops trailing dots and blanks, so "x.txt." would land on
    // "x.txt". Device names count in any case, in any folder and before any extension, even with a
    // blank before the dot as in "aux .log", but "COM10" and "console.txt" only look like them.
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
        // PrintToString shows the name quoted and a tab as an escape, so blanks at the end can be
        // seen too.
        EXPECT_EQ(CheckEntryName(row.name), row.problem) << testing::PrintToString(std::wstring(row.name));
    }
}

TEST(EntryName, JoinAddsOneSeparatorOnlyWhenMissing)
{
    EXPECT_EQ(archive::JoinPath(L"C:\\dest", L"a.txt"), L"C:\\dest\\a.txt");
    EXPECT_EQ(archive::JoinPath(L"C:\\dest\\", L"a.txt"), L"C:\\dest\\a.txt");
    // A slash counts as a separator and is kept as it is, not turned into a backslash.
    EXPECT_EQ(archive::JoinPath(L"C:\\dest/", L"a.txt"), L"C:\\dest/a.txt");
}

// A name that could be found by a lookup of "something.old" (its own name, or the short name
// made from it) must count; the others let the extraction skip that lookup.
TEST(EntryName, NamesThatMayAnswerToAnOldName)
{
    struct Row {
        const wchar_t* name;
        bool may;
    };
    // A short name takes up to three characters of the extension, so "oldx" becomes "OLD". The
    // letters must stand together once blanks are left out: "o ld" counts, "o.l.d" does not. A
    // needless yes costs one lookup, while a wrong no would skip a lookup that could have found
    // the file.
    const Row rows[] = {
        {L"client.exe.old", true},  {L"CLIENT.EXE.OLD", true}, {L"x.Old", true},
        {L"abcdefghijk.oldx", true},  // short name ABCDEF~1.OLD
        {L"abcdefghijk.o ld", true},  // blanks are left out of short names
        {L"golden.dat", true},        // errs on the side of yes
        {L"d\u00F6ld.txt", true},     // outside ASCII: the OEM mapping is not guessed
        {L"client.exe", false},     {L"o.l.d", false},         {L"ol", false},
        {L"", false},               {L"dll.old1", true},       {L"oOLD", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(archive::MayAnswerToOldName(row.name), row.may) << testing::PrintToString(std::wstring(row.name));
    }
}

}  // namespace
