/*
 * Checks the uninstaller's rule functions against literal inputs and expected results; the tests
 * share no state and can run in any order. The first ones cover what the dialog decides while it
 * runs: the percentage to show, the action read from a script string and the answer to a close
 * request in a given view and stage. The later ones cover names, paths and the cleanup run, where
 * CleanupCommandLine builds the line whose arguments ReadCleanupArguments takes apart. The two
 * Problem functions answer null for an accepted value and non-null for a refused one.
 */
#include "uninstaller/uninstall_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace uninstaller;

// The percentage is count * 100 / target in whole numbers, so 29 of 49 gives 59 (59.18 cut).
// Reaching the target wins over the draw: 20 of 20 with draw 0 still sends 99, though 7 of 20 with
// draw 0 sends nothing.
TEST(UninstallRulesTest, ProgressTicksSkipOnEveryFourthDrawAndWaitAt99)
{
    struct Case {
        int count, target, draw;
        bool send;
        int percent;
    };
    const Case cases[] = {
        {0, 20, 1, true, 0},
        {1, 3, 5, true, 33},    // truncated, not rounded
        {2, 3, 2, true, 66},
        {29, 49, 3, true, 59},
        {7, 20, 0, false, 0},   // a draw divisible by 4 sends nothing
        {7, 20, 8, false, 0},
        {20, 20, 0, true, 99},  // from the target on: 99, whatever the draw
        {35, 20, 1, true, 99},
    };
    for (const Case& c : cases) {
        const TickAnswer a = ProgressTick(c.count, c.target, c.draw);
        EXPECT_EQ(c.send, a.send) << c.count << "/" << c.target << " draw " << c.draw;
        // For a skipped tick the percent is left unchecked; the 0 in those rows is only a filler.
        if (c.send) {
            EXPECT_EQ(c.percent, a.percent) << c.count << "/" << c.target;
        }
    }
}

// The longest run is from 0 to 49: 13, 23, 30, 35, 39, 42, 44, 46, 47, 48, 49. Those are eleven
// steps, and the tick that then shows 100 is the twelfth.
TEST(UninstallRulesTest, FinishingClosesAQuarterOfTheGapPlusOneWithinTwelveTicks)
{
    EXPECT_EQ(13, FinishStep(0, 49));   // 0 + 49/4 + 1
    EXPECT_EQ(47, FinishStep(46, 49));  // the quarter of a gap of 3 is 0
    EXPECT_EQ(49, FinishStep(48, 49));
    EXPECT_EQ(49, FinishStep(49, 49));
    EXPECT_EQ(55, FinishStep(55, 49));  // never moved back
    for (int target = 20; target <= 49; ++target) {
        for (int start = 0; start <= target; ++start) {
            int count = start;
            int ticks = 0;
            // The tick that finds the target reached is the one that shows 100.
            while (count < target) {
                const int next = FinishStep(count, target);
                // The plus one guarantees progress even when the quarter is 0. Without it the loop
                // here, and the finishing ticks it stands for, would never end once the gap fell
                // below 4.
                ASSERT_GT(next, count);
                ASSERT_LE(next, target);
                count = next;
                ++ticks;
            }
            ASSERT_LE(ticks + 1, 12) << start << "/" << target;
        }
    }
}

// The texts holding two names fix the order of the tests: AbortInstallation comes before Quit,
// Quit before goToUnInstall and ShowMe before NavSupport. Matching is case-sensitive, so "quit" is
// no action.
TEST(UninstallRulesTest, ActionsAreMatchedBySubstringInTheDialogsOrder)
{
    struct Case {
        const wchar_t* text;
        Action action;
    };
    const Case cases[] = {
        {L"ShowMe", Action::ShowMe},
        {L"AbortInstallation", Action::AbortInstallation},
        {L"Quit", Action::Quit},
        {L"Quitter", Action::Quit},
        {L"goToUnInstall", Action::GoToUnInstall},
        {L"NavSupport", Action::NavSupport},
        {L"goToUnInstall Quit", Action::Quit},        // Quit is tested first
        {L"AbortInstallationQuit", Action::AbortInstallation},
        {L"NavSupportShowMe", Action::ShowMe},
        {L"AbortedCancel", Action::None},
        {L"goToInstall", Action::None},
        {L"quit", Action::None},
        {L"", Action::None},
    };
    for (const Case& c : cases) EXPECT_EQ(c.action, ActionFor(c.text)) << testing::PrintToString(std::wstring(c.text));
}

TEST(UninstallRulesTest, CloseRulesByViewAndStage)
{
    using C = CloseAnswer;
    // Rows: views 0..4; columns: stages 0, 1, 3, 4.
    const int stages[] = {0, 1, 3, 4};
    // Views 2 and 3 are the ones that hold a close back: stage 3 ignores it and stage 4 only
    // marks. In the other views every listed stage closes, with the cleanup added at stage 4.
    const C table[5][4] = {
        {C::Close, C::Close, C::Close, C::CloseWithCleanup},
        {C::Close, C::Close, C::Close, C::CloseWithCleanup},
        {C::CloseThroughView4, C::CloseThroughView4, C::Ignore, C::MarkOnly},
        {C::CloseThroughView4, C::CloseThroughView4, C::Ignore, C::MarkOnly},
        {C::Close, C::Close, C::Close, C::CloseWithCleanup},
    };
    for (int view = 0; view < 5; ++view) {
        for (int s = 0; s < 4; ++s) EXPECT_EQ(table[view][s], CloseRule(view, stages[s])) << view << " " << stages[s];
    }

    using S = SysCloseAnswer;
    // The close box gets special treatment in view 3 alone; elsewhere the stage makes no
    // difference.
    for (int view : {0, 1, 2, 4}) {
        for (int stage : stages) EXPECT_EQ(S::Default, SysCloseRule(view, stage)) << view << " " << stage;
    }
    // At stage 3 the command is swallowed, which matches the Ignore that CloseRule gives for the
    // same view and stage.
    EXPECT_EQ(S::Swallow, SysCloseRule(3, 3));
    for (int stage : {0, 1, 4}) EXPECT_EQ(S::CloseThenDefault, SysCloseRule(3, stage)) << stage;
}

// The name becomes one folder name and one unquoted argument of the cleanup command line. A
// separator or ".." would therefore lead to another folder, and a blank would shift the arguments
// behind it.
TEST(UninstallRulesTest, BackEndNamesThatWouldNameAnotherFolderOrSplitTheCommandLineAreRefused)
{
    for (const wchar_t* good : {L"GlimmerBE", L"ab", L"x", L"Brand-01_b.c", L"Ünïcode"}) {
        EXPECT_EQ(nullptr, BackendNameProblem(good)) << testing::PrintToString(std::wstring(good));
    }
    for (const wchar_t* bad : {L"", L".", L"..", L"a\\b", L"a/b", L"..\\..", L"C:x", L"a b", L"a\tb", L"a\"b",
                               L"a'b", L"a&b", L"a%APPDATA%", L"a^b", L"a|b", L"a*", L"a?", L"a<b", L"a\nb"}) {
        EXPECT_NE(nullptr, BackendNameProblem(bad)) << testing::PrintToString(std::wstring(bad));
    }
}

// A path needs a drive letter, a colon and a separator, and a forward slash will do. Dots are
// refused only as a whole step: "a..b" and ".c" pass, while "\.." and "\.\" do not.
TEST(UninstallRulesTest, OnlyAbsoluteLocalInstallationPathsAreAccepted)
{
    for (const wchar_t* good : {L"C:\\Vesko\\GlimmerBE", L"d:\\Games", L"C:\\", L"C:\\Program Files (x86)\\Brand\\",
                                L"E:/games/brand", L"C:\\a..b\\.c"}) {
        EXPECT_EQ(nullptr, InstallPathProblem(good)) << testing::PrintToString(std::wstring(good));
    }
    // "C:Games" is refused because Windows reads it relative to the current folder of drive C, and
    // "C:" for the same reason.
    for (const wchar_t* bad : {L"", L"Games", L"\\Games", L"C:Games", L"C:", L"\\\\server\\share\\Games",
                               L"\\\\?\\C:\\Games", L"\\\\.\\C:\\Games", L"1:\\Games", L"C:\\Games\\..",
                               L"C:\\..\\Windows", L"C:\\.\\Games", L"C:\\Games\\a:b", L"C:\\Ga\"mes",
                               L"C:\\Games|x", L"C:\\Games*", L"C:\\Games\r\n"}) {
        EXPECT_NE(nullptr, InstallPathProblem(bad)) << testing::PrintToString(std::wstring(bad));
    }
}

// Only the first underscore changes: my_client_app becomes my.client_app. A name without one just
// gains the extension.
TEST(UninstallRulesTest, ShortcutNamesTakeThePeriodForTheFirstUnderscore)
{
    EXPECT_EQ(L"Glimmer.Cards.lnk", ShortcutFileName(L"Glimmer_Cards"));
    EXPECT_EQ(L"my.client_app.lnk", ShortcutFileName(L"my_client_app"));
    EXPECT_EQ(L"vesko.lnk", ShortcutFileName(L"vesko"));
    EXPECT_EQ(L".lnk", ShortcutFileName(L""));
}

TEST(UninstallRulesTest, CopyFolderNamesAreTheRandomBytesInHexAndRecognisedExactly)
{
    std::uint8_t bytes[kCopyFolderRandomBytes];
    // The values run 0x03, 0x14, 0x25 and so on. The first shows that a leading zero is kept, and
    // the last, 15 * 17 + 3 = 258, wraps to 0x02.
    for (std::size_t i = 0; i < kCopyFolderRandomBytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 17 + 3);
    const std::wstring name = CopyFolderName(bytes);
    EXPECT_EQ(L"QuenloSD-031425364758697a8b9cadbecfe0f102", name);
    EXPECT_TRUE(IsCopyFolderName(name));
    // A bare prefix, one digit too few or too many, upper-case digits and a prefix differing in
    // one letter must each fail, so a similar folder name is not taken for a copy folder.
    const std::vector<std::wstring> others = {L"QuenloSD-", name.substr(0, name.size() - 1), name + L"0",
                                              L"QuenloSD-031425364758697A8B9CADBECFE0F102", L"Downloads",
                                              L"QuenloSX-031425364758697a8b9cadbecfe0f102"};
    for (const std::wstring& other : others) {
        EXPECT_FALSE(IsCopyFolderName(other)) << testing::PrintToString(other);
    }
}

// The program and the installation path are quoted because they may hold blanks; the back-end name
// is not.
TEST(UninstallRulesTest, CleanupCommandLineQuotesThePathsAndKeepsTheClosingQuote)
{
    std::wstring line = L"untouched";
    ASSERT_TRUE(CleanupCommandLine(L"C:\\T\\QuenloSD-1\\QuenloSD.exe", 4242, L"GlimmerBE", L"C:\\Vesko\\GlimmerBE", line));
    EXPECT_EQ(L"\"C:\\T\\QuenloSD-1\\QuenloSD.exe\" SD_OE 4242 GlimmerBE \"C:\\Vesko\\GlimmerBE\"", line);
    // An empty path: two double quotes, an empty argument 4.
    ASSERT_TRUE(CleanupCommandLine(L"C:\\x.exe", 7, L"Be", L"", line));
    EXPECT_EQ(L"\"C:\\x.exe\" SD_OE 7 Be \"\"", line);
    // A path ending in backslashes: each doubled, so the parser halves them back before the quote.
    ASSERT_TRUE(CleanupCommandLine(L"C:\\x.exe", 7, L"Be", L"C:\\Games\\", line));
    EXPECT_EQ(L"\"C:\\x.exe\" SD_OE 7 Be \"C:\\Games\\\\\"", line);
    ASSERT_TRUE(CleanupCommandLine(L"C:\\x.exe", 7, L"Be", L"C:\\", line));
    EXPECT_EQ(L"\"C:\\x.exe\" SD_OE 7 Be \"C:\\\\\"", line);
    // The largest 32-bit id must come out unsigned, not as -1.
    EXPECT_TRUE(CleanupCommandLine(L"C:\\x.exe", 4294967295u, L"Be", L"C:\\a", line));
    EXPECT_NE(std::wstring::npos, line.find(L" 4294967295 "));
}

TEST(UninstallRulesTest, CleanupCommandLineThatWouldNotFitIsRefusedNotCut)
{
    // 621 characters fit the 622 of the buffer with its terminator; 622 do not.
    const std::wstring head = L"\"C:\\x.exe\" SD_OE 1 Be \"";
    // The length left for the path is 621 less the head, the closing quote and the three
    // characters of the drive root, so the whole line comes to exactly 621.
    const std::wstring path = L"C:\\" + std::wstring(621 - head.size() - 1 - 3, L'p');
    std::wstring line;
    ASSERT_TRUE(CleanupCommandLine(L"C:\\x.exe", 1, L"Be", path, line));
    EXPECT_EQ(621u, line.size());
    // A refused call must leave the caller's string alone, so no shortened line can be run by
    // mistake.
    line = L"kept";
    EXPECT_FALSE(CleanupCommandLine(L"C:\\x.exe", 1, L"Be", path + L"p", line));
    EXPECT_EQ(L"kept", line);
}

TEST(UninstallRulesTest, CleanupArgumentsWithMissingOnesAndTheirLogText)
{
    const wchar_t* full[] = {L"C:\\t\\QuenloSD.exe", L"SD_OE", L"4242", L"GlimmerBE", L"C:\\Vesko\\GlimmerBE"};
    CleanupArguments a = ReadCleanupArguments(5, full);
    EXPECT_EQ(5, a.count);
    EXPECT_EQ(4242u, a.processId);
    EXPECT_EQ(L"GlimmerBE", a.backendName);
    EXPECT_EQ(L"C:\\Vesko\\GlimmerBE", a.installPath);
    EXPECT_EQ(L"__argc = 5, ArgName=__wargv[1] = SD_OE, PID=__wargv[2] = 4242, BrandBackendName=__wargv[3] = GlimmerBE, "
              L"InstallationPath=__wargv[4] = C:\\Vesko\\GlimmerBE ",
              DescribeCleanupArguments(a));

    const wchar_t* alone[] = {L"QuenloSD.exe", L"SD_OE"};
    // Arguments past the count are not read: the id becomes 0 and the texts stay empty, yet the
    // log text still names all of them.
    a = ReadCleanupArguments(2, alone);
    EXPECT_EQ(0u, a.processId);
    EXPECT_EQ(L"", a.backendName);
    EXPECT_EQ(L"", a.installPath);
    EXPECT_EQ(L"__argc = 2, ArgName=__wargv[1] = SD_OE, PID=__wargv[2] = 0, BrandBackendName=__wargv[3] = , "
              L"InstallationPath=__wargv[4] =  ",
              DescribeCleanupArguments(a));

    // The process id is read the way _wtoi reads it.
    struct Case {
        const wchar_t* text;
        std::uint32_t id;
    };
    // Parsing skips leading blanks and stops at the first non-digit. "-1" wraps to 4294967295 as
    // an unsigned id, and a number too large for an int stops at 2147483647.
    const Case ids[] = {{L"12ab", 12}, {L"  33", 33}, {L"x1", 0}, {L"-1", 4294967295u}, {L"99999999999", 2147483647u}};
    for (const Case& c : ids) {
        const wchar_t* argv[] = {L"p", L"SD_OE", c.text};
        EXPECT_EQ(c.id, ReadCleanupArguments(3, argv).processId) << testing::PrintToString(std::wstring(c.text));
    }
}

}  // namespace
