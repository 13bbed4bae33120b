/*
 * Checks how a tail's INI text becomes the TailData record: which fields it fills, what stands in
 * for missing sections, and how odd or over-long values are cut. Most tests hand text to Parse,
 * which runs it through IniFile into ParseTail, and then read the record through Data. The parser
 * keeps its record between reads, so a test that needs a clean start builds a new parser. The last
 * test calls ChooseCurrentLanguage, which works on the record that the read left behind.
 */
#include "config/tail_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/builtin_settings.h"
#include "config/ini_file.h"
#include "config/sample_tail.h"

namespace {

// The result is true only when the text yields both a skin and a language. The parser is the
// caller's and is not reset here, so a second call reads on top of the first record.
bool Parse(TailParserST& parser, const std::string& text)
{
    IniFile ini;
    ini.Parse(text);
    return parser.ParseTail(ini);
}

TEST(TailParser, RecordStartsWithItsValuesBeforeAnyRead)
{
    TailParserST parser;
    const TailData& d = parser.Data();
    EXPECT_TRUE(d.setups.empty());
    EXPECT_TRUE(d.languages.empty());
    // -1 marks an id not read yet; 0 could not serve, since 0 is a real language id (en).
    for (int v : {d.BRAND_ID, d.SKIN, d.langId, d.testVersionA, d.testVersionB, d.testVersion, d.Default_SKIN,
                  d.Default_LANG}) {
        EXPECT_EQ(-1, v);
    }
    // These start as 1, so a tail has to turn one off explicitly.
    for (int v : {d.elog, d.ENABLE_QUICK_RING_TABLE, d.ENABLE_QUICK_HISTORY_TABLE, d.ENABLE_QUICK_TOUR_TABLE,
                  d.IsBranded, d.SSL, d.SSL1}) {
        EXPECT_EQ(1, v);
    }
    EXPECT_TRUE(d.BCPath.empty());
    EXPECT_TRUE(d.SETUP_HOST_URL_DIRECT.empty());
    EXPECT_TRUE(d.ELASTIC_REPORTS_target.empty());
    EXPECT_EQ(0, d.selectedLangId);
    EXPECT_FALSE(d.scDesktop || d.scQuickLaunch || d.scStartMenu || d.scCreate || d.replayerFlag);
    EXPECT_EQ(0, d.chosenLangId + d.chosenSkinId + d.setupBin);
    EXPECT_NE(nullptr, TailParserST::GetInstance());
    // There is one shared object per process, so a change to its record is seen by whatever else
    // asks for the instance.
    EXPECT_EQ(TailParserST::GetInstance(), TailParserST::GetInstance());
}

TEST(TailParser, FullReadOfAShippedTail)
{
    TailParserST parser;
    EXPECT_TRUE(Parse(parser, testdata::kShippedTail));
    const TailData& d = parser.Data();
    EXPECT_EQ(4, d.SKIN);
    EXPECT_EQ(L"en", d.LANG.view());
    EXPECT_EQ(0, d.langId);
    EXPECT_EQ(L"gbr", d.COUNTRY.view());
    EXPECT_EQ(L"https://pages.test/installer", d.INSTALLER_HOST_URL.view());
    EXPECT_EQ(L"a", d.INSTALLER_HOST_URL_AB_value1.view());
    EXPECT_EQ(L"a", d.INSTALLER_HOST_URL_AB_value2.view());
    EXPECT_EQ(L"v2", d.INSTALLER_HOST_VER.view());
    EXPECT_EQ(L"https://setups.test", d.SETUP_HOST_URL.view());
    EXPECT_EQ(settings::kSetupHostDirect, d.SETUP_HOST_URL_DIRECT.str());
    EXPECT_EQ(L"CAMPAIGN-0042", d.SERIAL.view());
    EXPECT_EQ(L"%7B%22utm%22%3A%22x%22%7D", d.TEST_DATA.view());
    EXPECT_EQ(L"https://reports.test/r", d.REPORTING_URL.view());
    EXPECT_EQ(L"GIB", d.ENV.view());
    EXPECT_EQ(L"https://ndl.test", d.NDL_HOST_URL.view());
    EXPECT_EQ(4, d.Default_SKIN);
    EXPECT_EQ(0, d.Default_LANG);
    EXPECT_EQ(L"GBR", d.Default_COUNTRY.view());
    EXPECT_EQ(L"https://setups-default.test", d.Default_SETUP_HOST_URL.view());
    EXPECT_EQ(L"https://pages-default.test", d.Default_INSTALLER_HOST_URL.view());
    EXPECT_EQ(106, d.elog);
    EXPECT_EQ(0, d.ENABLE_QUICK_HISTORY_TABLE);
    EXPECT_EQ(1, d.ENABLE_QUICK_RING_TABLE);
    EXPECT_EQ(0, d.ENABLE_QUICK_TOUR_TABLE);
    EXPECT_EQ(0, d.SSL1);
    EXPECT_EQ(L"Glimmer\\", d.BCPath.view());
    EXPECT_EQ(L"main.test", d.IP_Main.view());
    EXPECT_EQ(L"cache1.test", d.IP1_Cache.view());
    EXPECT_EQ(L"s.test", d.S_IP.view());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<int>{0, 2, 3, 5, 7, 8, 9, 18}), d.languages);
    EXPECT_EQ(17, d.BRAND_ID);
    EXPECT_EQ(L"Glimmer", d.BRAND_NAME.view());
    EXPECT_EQ(L"GlimmerBE", d.BRAND_BACKEND_NAME.view());
    EXPECT_EQ(L"Glimmer Cards", d.BRAND_DISPLAY_NAME.view());
    EXPECT_EQ(L"GlimmerClient", d.SDL_NAME.view());
    EXPECT_EQ(6u, d.setups.size());
    EXPECT_EQ(L"p-1-en-4-7.24-0-26", d.setups.at(L"4.mlcA"));
    // A name with an empty value stays in the map, so its presence alone does not mean there is
    // something to use.
    EXPECT_EQ(L"", d.setups.at(L"4.mlcB.TestVer"));
    EXPECT_EQ(settings::kLogCollectorUrl, d.ELASTIC_REPORTS_url.str());
    EXPECT_EQ(L"vesko-installer-logs", d.ELASTIC_REPORTS_target.view());
    EXPECT_TRUE(d.Curr_Ver.empty()) << "only the update read takes Curr_Ver";
    EXPECT_TRUE(d.TEST_URL_4_DEBUG.empty());
}

TEST(TailParser, MissingTailGivesEveryDefault)
{
    TailParserST parser;
    // The read fails on a path that does not exist, yet the record is still filled with the
    // fallback values checked below.
    EXPECT_FALSE(parser.ParseTail(std::wstring(L"/nonexistent/quenlo/Quenlo.exe")));
    const TailData& d = parser.Data();
    EXPECT_EQ(-1, d.SKIN);
    EXPECT_EQ(-1, d.langId);
    EXPECT_EQ(-1, d.BRAND_ID);
    // An empty list still splits into one piece, which reads as 0.
    EXPECT_EQ((std::vector<int>{0}), d.languages);
    EXPECT_EQ(L"Brand\\", d.BCPath.view());
    EXPECT_EQ(settings::kIpMain, d.IP_Main.str());
    EXPECT_EQ(settings::kIp1Cache, d.IP1_Cache.str());
    EXPECT_EQ(settings::kSIp, d.S_IP.str());
    EXPECT_EQ(settings::kLogCollectorUrl, d.ELASTIC_REPORTS_url.str());
    EXPECT_EQ(1, d.elog);
    EXPECT_TRUE(d.BRAND_NAME.empty());
    EXPECT_TRUE(d.setups.empty());
}

TEST(TailParser, ResultNeedsASkinAndALanguage)
{
    // The skin or the language may come from [DEFAULTS], but a code outside the language table,
    // such as xx, does not count. The last row shows that section names, keys and the language
    // code are matched without regard to case.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"[SKIN]\nvalue=4\n[LANG]\nvalue=en\n", true},
        {"[DEFAULTS]\nDefault_SKIN=4\n[LANG]\nvalue=en\n", true},
        {"[SKIN]\nvalue=4\n[DEFAULTS]\nDefault_LANG=0\n", true},
        {"[SKIN]\nvalue=4\n[LANG]\nvalue=xx\n", false},
        {"[LANG]\nvalue=en\n", false},
        {"[skin]\nVALUE=4\n[lang]\nValue=EN\n", true},
    };
    for (const auto& c : cases) {
        TailParserST parser;
        EXPECT_EQ(c.expected, Parse(parser, c.text)) << c.text;
    }
    TailParserST parser;
    EXPECT_TRUE(Parse(parser, "[DEFAULTS]\nDefault_SKIN=4\n[LANG]\nvalue=en\n"));
    EXPECT_EQ(-1, parser.Data().SKIN) << "the default skin is not put in its place";
}

TEST(TailParser, OverLongAndOddValuesStayInTheirFields)
{
    TailParserST parser;
    // Each value is too long for its field or not a plain number: 300 characters are cut to 255,
    // 5000 to 1023 and 100 to 63, and english becomes eng, which matches no language.
    Parse(parser, "[SERIAL]\nvalue=" + std::string(300, '7') + "\n[LANG]\nvalue=english\n[TEST_DATA]\nvalue=" +
                      std::string(5000, 't') + "\n[BRAND_NAME]\nvalue=" + std::string(100, 'b') +
                      "\n[SKIN]\nvalue=four\n[BRAND_ID]\nvalue=12x\n");
    const TailData& d = parser.Data();
    EXPECT_EQ(std::wstring(255, L'7'), d.SERIAL.view());
    EXPECT_EQ(L"eng", d.LANG.view());
    EXPECT_EQ(-1, d.langId);
    EXPECT_EQ(1023u, d.TEST_DATA.size());
    EXPECT_EQ(63u, d.BRAND_NAME.size());
    EXPECT_EQ(0, d.SKIN) << "a value without digits reads as 0";
    // Digits are read up to the first other character, so 12x gives 12.
    EXPECT_EQ(12, d.BRAND_ID);
}

TEST(TailParser, BothReadsTakeThePackageKey)
{
    // Put together at run time: the Windows test program must not carry a key section itself.
    const std::string key(300, 'k');
    const std::string text = "[" + std::string("PACKAGE_KEY") + "]\nvalue=" + key + "\n";
    TailParserST full;
    Parse(full, text);
    EXPECT_EQ(std::wstring(255, L'k'), full.Data().PACKAGE_KEY.view()) << "kept to its field, refused when used";
    IniFile ini;
    ini.Parse(text);
    TailParserST update;
    // The update read is a separate path through the tail, and both have to cut the key alike.
    update.ReadTailForUpdate(ini);
    EXPECT_EQ(full.Data().PACKAGE_KEY.view(), update.Data().PACKAGE_KEY.view());
}

TEST(TailParser, LanguagesSplit)
{
    // An empty piece and one without a number both give 0, so n commas give n + 1 ids: 7,,9
    // becomes 7, 0, 9.
    const struct {
        const wchar_t* text;
        std::vector<int> ids;
    } cases[] = {{L"", {0}},          {L"0,2,18", {0, 2, 18}}, {L"7,,9", {7, 0, 9}}, {L"3,", {3, 0}},
                 {L"5, 7", {5, 7}},   {L"x,4", {0, 4}},        {L",", {0, 0}}};
    for (const auto& c : cases) {
        std::vector<int> ids;
        TailParserST::SplitLanguages(c.text, ids);
        EXPECT_EQ(c.ids, ids) << c.text;
    }
    TailParserST parser;
    Parse(parser, "[LANGUAGES]\nvalue=0,5\n");
    Parse(parser, "[LANGUAGES]\nvalue=0,5\n");
    EXPECT_EQ((std::vector<int>{0, 5, 0, 5}), parser.Data().languages) << "a second read appends";
}

TEST(TailParser, SetupsKeepExactNamesAndLoseWhatDoesNotFitTheListing)
{
    TailParserST parser;
    Parse(parser, "[SETUPS]\n4.MLCA=upper\n");
    // Unlike section names and keys, setup names keep their case, because the selection looks them
    // up exactly.
    EXPECT_EQ(0u, parser.Data().setups.count(L"4.mlcA"));
    EXPECT_EQ(L"upper", parser.Data().setups.at(L"4.MLCA"));

    // 100 names of 49 characters take 50 units each: 81 fit into 4095 units, the rest are lost.
    std::string text = "[SETUPS]\n";
    // Counting from 1000 keeps each name at 4 + 45 = 49 characters. 81 * 50 = 4050 fits into 4095
    // and 82 * 50 = 4100 does not, so v80 is the last one kept.
    for (int i = 0; i < 100; ++i) {
        std::string name = std::to_string(1000 + i) + std::string(45, 'k');
        text += name + "=v" + std::to_string(i) + "\n";
    }
    TailParserST many;
    Parse(many, text);
    EXPECT_EQ(81u, many.Data().setups.size());
    EXPECT_EQ(L"v80", many.Data().setups.at(L"1080" + std::wstring(45, L'k')));
}

TEST(TailParser, CurrentLanguageChoice)
{
    // A stored language counts when the tail has a backend name and lists the id; otherwise [LANG]
    // decides, then Default_LANG, then -1. The last row has no backend name, so the stored 18 is
    // passed over for fr (5) although it is listed.
    const struct {
        const char* tail;
        bool stored;
        int value;
        int expected;
    } cases[] = {
        {"[BRAND_BACKEND_NAME]\nvalue=B\n[LANGUAGES]\nvalue=0,5\n", true, 5, 5},
        {"[BRAND_BACKEND_NAME]\nvalue=B\n[LANGUAGES]\nvalue=0,5\n[DEFAULTS]\nDefault_LANG=0\n", true, 9, 0},
        {"[BRAND_BACKEND_NAME]\nvalue=B\n[LANGUAGES]\nvalue=0,5\n", true, 9, -1},
        {"[BRAND_BACKEND_NAME]\nvalue=B\n[LANG]\nvalue=de\n[DEFAULTS]\nDefault_LANG=0\n", false, 0, 7},
        {"[BRAND_BACKEND_NAME]\nvalue=B\n[LANG]\nvalue=zz\n[DEFAULTS]\nDefault_LANG=0\n", false, 0, 0},
        {"[LANG]\nvalue=fr\n[LANGUAGES]\nvalue=0,18\n", true, 18, 5},
    };
    for (const auto& c : cases) {
        TailParserST parser;
        Parse(parser, c.tail);
        EXPECT_EQ(c.expected, parser.ChooseCurrentLanguage(c.stored, c.value)) << c.tail;
    }
}

}  // namespace
