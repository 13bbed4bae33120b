/*
 * Runs tables of records and texts through the page helpers of Utils and compares the exact
 * results. A TailData record becomes a page address, that address and the record's brand data
 * become a start address with a JSON configuration, and the JSON the page hands back is written
 * into the record. FixedRandomSource supplies the number that picks between two address variants,
 * so the results are repeatable. The selection tests share the Selection fixture, whose preset
 * values show whether a call wrote anything.
 */
#include "config/page_config.h"

#include <gtest/gtest.h>

#include <string>

#include "config/random_source.h"
#include "json/json_node.h"

namespace {

// An empty host falls back to the default host, a missing slash after the host is added, and an
// empty version or brand drops its folder instead of leaving a double slash. With neither host the
// address is empty, whatever else is set.
TEST(PageConfig, PageAddress)
{
    const struct {
        const wchar_t* host;
        const wchar_t* defaultHost;
        const wchar_t* ver;
        const wchar_t* brand;
        const wchar_t* ab1;
        const wchar_t* ab2;
        // Matters only where both variants are set: the odd draws 7 and 1 append ab1, the even
        // draw 8 appends ab2. With just one variant, as in the rows with x or y alone, neither is
        // appended.
        int draw;
        const wchar_t* expected;
    } cases[] = {
        {L"h/", L"", L"v2", L"b", L"", L"", 0, L"h/v2/b"},
        {L"h", L"", L"v2", L"b", L"", L"", 0, L"h/v2/b"},
        {L"h", L"", L"", L"b", L"", L"", 0, L"h/b"},
        {L"", L"d", L"v2", L"b", L"", L"", 0, L"d/v2/b"},
        {L"h", L"d", L"", L"b", L"x", L"", 0, L"h/b"},
        {L"h", L"d", L"", L"b", L"", L"y", 0, L"h/b"},
        {L"h", L"", L"", L"b", L"x", L"y", 7, L"h/b/x"},
        {L"h", L"", L"", L"b", L"x", L"y", 8, L"h/b/y"},
        {L"h", L"", L"", L"", L"x", L"y", 1, L"h/x"},
        {L"", L"", L"v2", L"b", L"x", L"y", 1, L""},
    };
    for (const auto& c : cases) {
        TailData d;
        d.INSTALLER_HOST_URL = c.host;
        d.Default_INSTALLER_HOST_URL = c.defaultHost;
        d.INSTALLER_HOST_VER = c.ver;
        d.BRAND_NAME = c.brand;
        d.INSTALLER_HOST_URL_AB_value1 = c.ab1;
        d.INSTALLER_HOST_URL_AB_value2 = c.ab2;
        FixedRandomSource draw(c.draw);
        EXPECT_EQ(c.expected, Utils::GetPageBaseUrl(&d, draw)) << c.host << " " << c.ab1 << c.ab2;
    }
    FixedRandomSource draw;
    EXPECT_EQ(L"", Utils::GetPageBaseUrl(nullptr, draw));
}

// Each folder of the page address is one path segment as the server reads it, so that any name a
// brand folder may have (a "#" would end the path, a "%" start an escape) reaches its pages.
TEST(PageConfig, TheFoldersOfThePageAddressAreEscapedSegmentBySegment)
{
    const struct {
        const wchar_t* ver;
        // A slash inside the brand is data and becomes %2F, while a slash in ver or ab separates
        // folders and stays.
        const wchar_t* brand;
        const wchar_t* ab;  // both variants
        // Non-ASCII characters are escaped as their UTF-8 bytes: U+00E4 gives C3 A4. U+1F0A1 takes
        // two wchar_t on Windows, and both halves must be joined before encoding to give the
        // single sequence F0 9F 82 A1.
        const wchar_t* expected;
    } cases[] = {
        {L"", L"Glimmer", L"", L"http://h/Glimmer"},
        {L"", L"Br_1-x.y~", L"", L"http://h/Br_1-x.y~"},
        {L"", L"Jack's & Co (1)+", L"", L"http://h/Jack's%20&%20Co%20(1)+"},
        {L"", L"100% Poker", L"", L"http://h/100%25%20Poker"},
        {L"", L"Poker #1", L"", L"http://h/Poker%20%231"},
        {L"", L"Who? Me", L"", L"http://h/Who%3F%20Me"},
        {L"", L"Lumen K\u00E4rten \u20AC", L"", L"http://h/Lumen%20K%C3%A4rten%20%E2%82%AC"},
        {L"", L"a/b\\c", L"", L"http://h/a%2Fb%5Cc"},
        {L"", L"\U0001F0A1", L"", L"http://h/%F0%9F%82%A1"},
        {L"v 2/beta", L"b", L"", L"http://h/v%202/beta/b"},
        {L"v2", L"b", L"x y/index.html", L"http://h/v2/b/x%20y/index.html"},
        {L"", L"b", L"#a", L"http://h/b/%23a"},
    };
    for (const auto& c : cases) {
        TailData d;
        d.INSTALLER_HOST_URL = L"http://h";
        d.INSTALLER_HOST_VER = c.ver;
        d.BRAND_NAME = c.brand;
        d.INSTALLER_HOST_URL_AB_value1 = c.ab;
        d.INSTALLER_HOST_URL_AB_value2 = c.ab;
        FixedRandomSource draw;
        EXPECT_EQ(c.expected, Utils::GetPageBaseUrl(&d, draw)) << testing::PrintToString(std::wstring(c.brand));
    }
    // The start address keeps the escaped folder: the page named is the brand's own.
    TailData d;
    d.INSTALLER_HOST_URL = L"http://h/";
    d.BRAND_NAME = L"Poker #1";
    FixedRandomSource draw;
    const std::wstring start = Utils::BuildStartPageUrl(PageDialog::Installer, Utils::GetPageBaseUrl(&d, draw), d, L"en", L"");
    // Only the path escapes the brand; the JSON keeps the raw "#". Position 0 makes this a prefix
    // check, so the rest of the configuration is left open.
    EXPECT_EQ(0u, start.find(L"http://h/Poker%20%231/index.html?config={\"brand\":\"Poker #1\""))
        << testing::PrintToString(start);
}

void FillBrand(TailData& d)
{
    d.BRAND_NAME = L"b";
    d.BRAND_DISPLAY_NAME = L"B \u00E9";
    d.languages = {0, 18};
    // Already percent-encoded, and carried into the start address unchanged; encoding it again
    // would turn %7B into %257B.
    d.TEST_DATA = L"%7B%22a%22%3A1%7D";
}

TEST(PageConfig, StartAddressesOfTheThreeDialogs)
{
    TailData d;
    FillBrand(d);
    // Members come in alphabetical order. Each backslash of the path is doubled by JSON and again
    // by the C++ literal, and U+00E9 in the display name is written as a JSON escape. Ids 0 and 18
    // come out as en and ru.
    const std::wstring config =
        L"{\"brand\":\"b\",\"defaultInstallPath\":\"C:\\\\Users\\\\u\\\\Vesko\\\\BE\",\"defaultLang\":\"en\","
        L"\"displayName\":\"B \\u00E9\",\"languages\":[{\"id\":\"en\",\"value\":\"English\"},"
        L"{\"id\":\"ru\",\"value\":\"Russian\"}]}";
    EXPECT_EQ(L"h/v2/b/index.html?config=" + config + L"&testData=%7B%22a%22%3A1%7D",
              Utils::BuildStartPageUrl(PageDialog::Installer, L"h/v2/b", d, L"en", L"C:\\Users\\u\\Vesko\\BE"));
    EXPECT_EQ(L"h/v2/b/index.html#/uninstallReason?config=" + config + L"&testData=%7B%22a%22%3A1%7D",
              Utils::BuildStartPageUrl(PageDialog::Uninstaller, L"h/v2/b", d, L"en", L"C:\\Users\\u\\Vesko\\BE"));
    // The updater gets neither defaultInstallPath, although a path is passed, nor testData,
    // although the record holds some.
    EXPECT_EQ(L"h/v2/b/index.html#/updateProgress?config={\"brand\":\"b\",\"defaultLang\":\"en\",\"displayName\":"
              L"\"B \\u00E9\",\"languages\":[{\"id\":\"en\",\"value\":\"English\"},{\"id\":\"ru\",\"value\":\"Russian\"}]}",
              Utils::BuildStartPageUrl(PageDialog::Updater, L"h/v2/b", d, L"en", L"ignored"));

    // A page address that names its page already gets no second one.
    const std::wstring named = Utils::BuildStartPageUrl(PageDialog::Installer, L"h/b/index.html", d, L"en", L"");
    EXPECT_EQ(0u, named.find(L"h/b/index.html?config={"));
    EXPECT_EQ(L"", Utils::BuildStartPageUrl(PageDialog::Installer, L"", d, L"en", L"x"));
}

TEST(PageConfig, LanguagesOutsideTheTableAndEmptyFields)
{
    TailData d;
    d.languages = {13, -1, 73, 72};
    // Each id keeps its place in the list: 13, -1 and 73 give entries with empty texts, 72 gives
    // mlc. The caller owns the returned node, hence the delete below.
    CJsonNode* config = Utils::BuildPageConfig(d, L"", false, L"");
    EXPECT_EQ(L"{\"brand\":\"\",\"defaultLang\":\"\",\"displayName\":\"\",\"languages\":[{\"id\":\"\",\"value\":\"\"},"
              L"{\"id\":\"\",\"value\":\"\"},{\"id\":\"\",\"value\":\"\"},{\"id\":\"mlc\",\"value\":\"mlc\"}]}",
              config->ToText());
    delete config;
}

// A record with a recognisable value in every field the selection can reach.
struct Selection {
    TailData d;
    Selection()
    {
        // 33 differs from the ids the tests expect after a write, which are 5, 18 and -1.
        d.selectedLangId = 33;
        d.installPath = L"C:\\before";
        d.scDesktop = d.scQuickLaunch = d.scStartMenu = d.scCreate = false;
    }
    bool Unchanged() const
    {
        return d.selectedLangId == 33 && d.installPath == std::wstring_view(L"C:\\before") && !d.scDesktop &&
               !d.scQuickLaunch && !d.scStartMenu && !d.scCreate;
    }
};

TEST(PageConfig, UserSelectionIsAppliedMemberByMember)
{
    {
        Selection s;
        EXPECT_TRUE(Utils::ApplyUserSelection(s.d, L" \t{\"defaultLang\":\"fr\"}\r\n "));
        EXPECT_EQ(5, s.d.selectedLangId);
        // Puts the one expected change back, so that Unchanged can vouch for the other fields.
        s.d.selectedLangId = 33;
        EXPECT_TRUE(s.Unchanged());
    }
    {
        Selection s;
        // Language codes match without regard to case, RU giving 18, and TRUE in capitals counts
        // as a boolean. The unknown member is passed over.
        EXPECT_TRUE(Utils::ApplyUserSelection(
            s.d, L"{\"defaultLang\":\"RU\",\"defaultInstallPath\":\"D:\\\\Games\\\\B\",\"cbDesktop\":{\"isChecked\":true},"
                 L"\"cbQuick\":{\"isChecked\":TRUE},\"cbStart\":{\"isChecked\":false},\"cbCreate\":{\"isChecked\":true},"
                 L"\"unknown\":[1,2]}"));
        EXPECT_EQ(18, s.d.selectedLangId);
        EXPECT_EQ(L"D:\\Games\\B", s.d.installPath.view());
        EXPECT_TRUE(s.d.scDesktop);
        EXPECT_TRUE(s.d.scQuickLaunch);
        EXPECT_FALSE(s.d.scStartMenu);
        EXPECT_TRUE(s.d.scCreate);
    }
    {
        Selection s;
        EXPECT_TRUE(Utils::ApplyUserSelection(s.d, L"{\"defaultLang\":\"xx\"}"));
        // A string that is no known code sets the choice to -1; it does not keep 33.
        EXPECT_EQ(-1, s.d.selectedLangId);
    }
    // Members of another kind change nothing; the object still counts as a selection.
    const wchar_t* wrongKinds[] = {
        L"{}",
        L"{\"defaultLang\":5,\"defaultInstallPath\":[\"C:\\\\x\"]}",
        L"{\"cbDesktop\":{\"isChecked\":\"true\"}}",
        L"{\"cbDesktop\":{\"isChecked\":1}}",
        L"{\"cbDesktop\":{}}",
        L"{\"cbDesktop\":true}",
        L"{\"cbDesktop\":[{\"isChecked\":true}]}",
        L"{\"defaultLang\":null,\"cbQuick\":null}",
    };
    // No conversion is attempted: the string "true" and the number 1 are not booleans, and a bare
    // true does not stand in for an object with isChecked.
    for (const wchar_t* text : wrongKinds) {
        Selection s;
        EXPECT_TRUE(Utils::ApplyUserSelection(s.d, text)) << text;
        EXPECT_TRUE(s.Unchanged()) << text;
    }
}

TEST(PageConfig, RejectedSelectionsChangeNothing)
{
    // Three characters of root plus kMaxInstallPath - 2 make one more than the limit: 3 + 257 =
    // 260 against 259.
    const std::wstring longPath = L"D:/" + std::wstring(Utils::kMaxInstallPath - 2, L'p');
    const std::wstring hugeString = std::wstring(4 * 1024 * 1024, L'z');
    // Brackets nested 100000 deep would exhaust the stack of a parser that recursed once per level
    // without a limit.
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    const std::wstring deepObject = L"{\"defaultLang\":\"fr\",\"x\":" + deep + L"}";
    // Most rows hold a valid defaultLang, so a member applied before the whole text is checked
    // would turn 33 into 5. The explicit length 29 keeps the embedded null: 20 characters of
    // object, the null, 7 of garbage and the literal's terminator.
    const std::wstring rejected[] = {
        L"",
        L"   ",
        L"[{\"defaultLang\":\"fr\"}]",
        L"\"fr\"",
        L"{\"defaultLang\":\"fr\"} x",
        L"{\"defaultLang\":\"fr\"}{}",
        L"{\"defaultLang\":\"fr\",}",
        L"{\"defaultLang\":\"fr\"",
        std::wstring(L"{\"defaultLang\":\"fr\"}\0garbage", 29),
        L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"" + longPath + L"\"}",
        L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"C:\\\\x\\u0000\\\\evil\"}",
        deepObject,
    };
    for (const std::wstring& text : rejected) {
        Selection s;
        EXPECT_FALSE(Utils::ApplyUserSelection(s.d, text)) << testing::PrintToString(text.substr(0, 60));
        EXPECT_TRUE(s.Unchanged()) << testing::PrintToString(text.substr(0, 60));
    }

    // The longest path that fits is kept whole; a huge unknown code is simply no language.
    Selection s;
    const std::wstring fits = longPath.substr(0, Utils::kMaxInstallPath);
    ASSERT_EQ(259u, fits.size());
    EXPECT_TRUE(Utils::ApplyUserSelection(s.d, L"{\"defaultInstallPath\":\"" + fits + L"\",\"defaultLang\":\"" +
                                                   hugeString + L"\"}"));
    EXPECT_EQ(fits, s.d.installPath.view());
    EXPECT_EQ(-1, s.d.selectedLangId);
}

TEST(PageConfig, OnlyALocalFolderBelowADriveRootBecomesTheInstallFolder)
{
    struct Row {
        const wchar_t* path;
        bool accepted;
    };
    // An accepted path has a drive letter, a colon and a separator of either kind, then at least
    // one real folder name. Names of dots or blanks alone are refused; Windows drops trailing dots
    // and blanks, which would lead C:\... back to the root. C:Games is relative to the drive's
    // current folder, and a colon past the drive would name a stream.
    const Row rows[] = {
        {L"C:\\Users\\u\\AppData\\Roaming\\Vesko\\BE", true},
        {L"d:/Games/Brand", true},
        {L"E:\\Spiele\\Brand\\", true},
        {L"C:\\a b\\.hidden\\x.y", true},
        {L"C:\\Program Files (x86)\\Brand", true},
        {L"C:\\", false},
        {L"C:/", false},
        {L"C:", false},
        {L"C:\\\\", false},
        {L"C:\\.", false},
        {L"C:\\x\\..", false},
        {L"C:\\x\\..\\Windows", false},
        {L"C:\\...", false},
        {L"C:\\ ", false},
        {L"C:Games", false},
        {L"Games\\Brand", false},
        {L"\\Games\\Brand", false},
        {L"\\\\server\\share\\Brand", false},
        {L"//server/share/Brand", false},
        {L"\\\\?\\C:\\Brand", false},
        {L"\\\\.\\PhysicalDrive0", false},
        {L"1:\\Brand", false},
        {L"C:\\Users\\*", false},
        {L"C:\\Users\\u?", false},
        {L"C:\\x\\file.txt:stream", false},
        {L"C:\\x<y", false},
        {L"C:\\x|y", false},
        {L"C:\\x\"y", false},
        {L"C:\\x\ty", false},
        {L"", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.accepted, Utils::IsInstallFolderPath(row.path)) << testing::PrintToString(std::wstring(row.path));
    }

    // The page's choice is refused as a whole when its folder is not one.
    for (const wchar_t* text : {L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"C:\\\\\"}",
                                L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"..\\\\Brand\"}",
                                L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"\\\\\\\\srv\\\\x\"}",
                                L"{\"defaultLang\":\"fr\",\"defaultInstallPath\":\"\"}"}) {
        // A valid language comes first in each text, so a refused folder must hold that back too.
        // An empty path is refused here, whereas a path of the wrong JSON kind is merely ignored.
        Selection s;
        EXPECT_FALSE(Utils::ApplyUserSelection(s.d, text)) << testing::PrintToString(std::wstring(text));
        EXPECT_TRUE(s.Unchanged()) << testing::PrintToString(std::wstring(text));
    }
}

}  // namespace
