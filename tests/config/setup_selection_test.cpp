/*
 * Checks how a setup is chosen from a parsed tail and turned into a package address. Each test
 * builds a small tail text, lets a Fixture parse it, sets the wanted language or the drawn number,
 * and calls ResolveSetupUrl or DrawSetupAB. The outcome is read back from the TailData record that
 * the parser fills along the way. The bounds tests fix the drawn number, while one test runs the
 * real generator to check the shares.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ini_file.h"
#include "config/random_source.h"
#include "config/sample_tail.h"
#include "config/tail_parser.h"

namespace {

// The parser holds a pointer to draw, so a test can change draw.value after construction and the
// next draw sees it. A copied Fixture would still draw from the first one.
struct Fixture {
    TailParserST parser;
    FixedRandomSource draw;
    explicit Fixture(const std::string& tail)
    {
        IniFile ini;
        ini.Parse(tail);
        parser.ParseTail(ini);
        parser.SetRandomSource(&draw);
    }
    TailData& d() { return parser.Data(); }
};

std::string Tail(const std::string& setups)
{
    // [SETUPS] comes last so that the caller's lines land in it. Skin 4 and default language 0
    // (en) are fixed, so lookups fall back to 4.en.
    return "[SKIN]\nvalue=4\n[SETUP_HOST_URL]\nvalue=https://h\n[BRAND_NAME]\nvalue=Br\n[ENV]\nvalue=GIB\n"
           "[DEFAULTS]\nDefault_LANG=0\n[SETUPS]\n" +
           setups;
}

TEST(SetupSelection, ShippedSetupsForALanguageWithoutItsOwnEntry)
{
    for (int r : {0, 50, 99}) {
        Fixture f(testdata::kShippedTail);
        f.draw.value = r;
        f.d().selectedLangId = 5;  // fr
        EXPECT_EQ(L"https://setups.test/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip", f.parser.ResolveSetupUrl());
        EXPECT_EQ(0, f.d().testVersion);
        EXPECT_EQ(0, f.d().testVersionA);
        // The last number is split off as the bin: p-1-en-4-7.24-0-26 becomes version
        // p-1-en-4-7.24-0 and bin 26, and the address uses them as separate folders.
        EXPECT_EQ(L"p-1-en-4-7.24-0-26", f.d().setupValue);
        EXPECT_EQ(L"p-1-en-4-7.24-0", f.d().setupVersion);
        EXPECT_EQ(26, f.d().setupBin);
        EXPECT_EQ(L"p-1-en-4-7.24-0-26", f.d().firstSetupValue);
        EXPECT_EQ(5, f.d().chosenLangId);
        EXPECT_EQ(4, f.d().chosenSkinId);
        EXPECT_FALSE(f.d().replayerFlag);
    }
}

TEST(SetupSelection, FallbackChain)
{
    // A name is skin, dot, language code and, for a draw, a variant letter: 4.frA is variant A of
    // French for skin 4.
    const struct {
        std::string setups;
        int lang;
        const wchar_t* expectedValue;  // empty: nothing found
    } cases[] = {
        // A plain entry wins over a draw for the same language.
        {"4.frA=p-1-fr-4-1-0-1\n4.frB=p-1-fr-4-1-0-2\n4.frA.Percentage=50\n4.frB.Percentage=50\n4.frA.TestVer=1\n"
         "4.frB.TestVer=2\n4.fr=p-1-fr-4-9-0-9\n",
         5, L"p-1-fr-4-9-0-9"},
        // A draw with one of its keys missing yields nothing; the multi-language entry follows.
        {"4.frA=p-1-fr-4-1-0-1\n4.frB=p-1-fr-4-1-0-2\n4.frA.Percentage=50\n4.frB.Percentage=50\n4.frA.TestVer=1\n"
         "4.mlc=p-1-en-4-2-0-3\n",
         5, L"p-1-en-4-2-0-3"},
        // Then the default language.
        {"4.en=p-1-en-4-3-0-4\n", 5, L"p-1-en-4-3-0-4"},
        // An empty value counts as not found.
        {"4.fr=\n4.en=p-1-en-4-3-0-4\n", 5, L"p-1-en-4-3-0-4"},
        // Names are exact.
        {"4.FR=p-1-fr-4-1-0-1\n", 5, L""},
        // A language id outside the table finds nothing, the default still does.
        {"4.en=p-1-en-4-3-0-4\n", 500, L"p-1-en-4-3-0-4"},
        {"4.de=p-1-de-4-3-0-4\n", -1, L""},
        // Other skins do not count.
        {"5.fr=p-1-fr-5-1-0-1\n", 5, L""},
    };
    for (const auto& c : cases) {
        Fixture f(Tail(c.setups));
        f.d().selectedLangId = c.lang;
        const std::wstring address = f.parser.ResolveSetupUrl();
        EXPECT_EQ(c.expectedValue, f.d().setupValue) << c.setups;
        EXPECT_EQ(std::wstring(c.expectedValue).empty(), address.empty()) << c.setups;
        // The record keeps the requested id even when another language's entry was used, as with
        // 500, which ends at 4.en.
        EXPECT_EQ(c.lang, f.d().chosenLangId);
        EXPECT_EQ(4, f.d().chosenSkinId);
    }
}

TEST(SetupSelection, PlainEntryTakesItsTestVersion)
{
    Fixture f(Tail("4.de=p-1-de-4-7-0-5\n4.de.TestVer=12\n"));
    f.d().selectedLangId = 7;
    f.parser.ResolveSetupUrl();
    EXPECT_EQ(12, f.d().testVersion);
}

std::string TwoWay(int pA, int pB)
{
    return "4.enA=A-x-en-1\n4.enB=B-x-en-2\n4.enA.Percentage=" + std::to_string(pA) + "\n4.enB.Percentage=" +
           std::to_string(pB) + "\n4.enA.TestVer=11\n4.enB.TestVer=22\n";
}

TEST(SetupSelection, TwoWayDrawBounds)
{
    const struct {
        int pA, pB;
        int lastA;    // r up to this picks A ...
        // The smaller share takes the low numbers: for 30/70 A gets 0 to 29, for 70/30 B gets 0 to
        // 29 and A gets 30 to 99. With lastA at -1 the flag alone decides.
        bool aBelow;  // ... when true; otherwise r from lastA + 1 on picks A
    } cases[] = {{30, 70, 29, true}, {70, 30, 29, false}, {100, 0, -1, false}, {0, 100, -1, true}};
    for (const auto& c : cases) {
        for (int r = 0; r < 100; ++r) {
            Fixture f(Tail(TwoWay(c.pA, c.pB)));
            f.draw.value = r + 100 * 7;  // only r mod 100 counts
            const std::wstring value = f.parser.DrawSetupAB(0, 4);
            const bool pickedA = (r <= c.lastA) == c.aBelow;
            EXPECT_EQ(pickedA ? L"A-x-en-1" : L"B-x-en-2", value) << c.pA << "/" << c.pB << " r=" << r;
            EXPECT_EQ(pickedA ? 11 : 22, f.d().testVersion);
            EXPECT_EQ(11, f.d().testVersionA);
            EXPECT_EQ(22, f.d().testVersionB);
        }
    }
    for (int r : {0, 42, 99}) {
        Fixture f(Tail(TwoWay(0, 0)));
        f.draw.value = r;
        EXPECT_EQ(L"B-x-en-2", f.parser.DrawSetupAB(0, 4)) << "0/0 always gives B";
    }
}

std::string ThreeWay(int pA, int pB, int pC)
{
    return "4.enA=A\n4.enB=B\n4.enC=C\n4.enA.Percentage=" + std::to_string(pA) + "\n4.enB.Percentage=" +
           std::to_string(pB) + "\n4.enC.Percentage=" + std::to_string(pC) +
           "\n4.enA.TestVer=1\n4.enB.TestVer=2\n4.enC.TestVer=3\n";
}

TEST(SetupSelection, ThreeWayDrawBounds)
{
    auto expect = [](int pA, int pB, int pC, int r, const wchar_t* name) {
        Fixture f(Tail(ThreeWay(pA, pB, pC)));
        f.draw.value = r;
        EXPECT_EQ(name, f.parser.DrawSetupAB(0, 4)) << pA << "/" << pB << "/" << pC << " r=" << r;
        // The letter gives the expected version, as ThreeWay numbers them: A is 1, B is 2, C is 3.
        EXPECT_EQ(name[0] - L'A' + 1, f.d().testVersion);
    };
    // The bounds are inclusive sums: A takes 0 to 20, which is 21 numbers, B takes 21 to 50 and C
    // the 49 left.
    for (int r = 0; r < 100; ++r) expect(20, 30, 50, r, r <= 20 ? L"A" : (r <= 50 ? L"B" : L"C"));
    // The inclusive bound lets a share of 0 win at r = 0. B has the same bound and comes after A,
    // so it is not reached.
    for (int r = 0; r < 100; ++r) expect(0, 0, 100, r, r == 0 ? L"A" : L"C");
    // Sorted by share: 50/20/30 orders B, C, A.
    for (int r = 0; r < 100; ++r) expect(50, 20, 30, r, r <= 20 ? L"B" : (r <= 50 ? L"C" : L"A"));
    // A three-way entry with a key missing falls back to the two-way draw.
    Fixture f(Tail(ThreeWay(20, 30, 50)));
    // At 99 the three-way draw would give C, so B shows that the two-way draw was used.
    f.d().setups.erase(L"4.enC.TestVer");
    f.draw.value = 99;
    EXPECT_EQ(L"B", f.parser.DrawSetupAB(0, 4));
}

TEST(SetupSelection, DrawSharesOnTheRealGenerator)
{
    Fixture two(Tail(TwoWay(30, 70)));
    // A null source puts the parser back on its own generator.
    two.parser.SetRandomSource(nullptr);
    Fixture three(Tail(ThreeWay(20, 30, 50)));
    three.parser.SetRandomSource(nullptr);
    constexpr int kDraws = 20000;
    int a = 0, threeA = 0, threeB = 0;
    for (int i = 0; i < kDraws; ++i) {
        if (two.parser.DrawSetupAB(0, 4) == L"A-x-en-1") ++a;
        const std::wstring v = three.parser.DrawSetupAB(0, 4);
        if (v == L"A") ++threeA;
        if (v == L"B") ++threeB;
    }
    EXPECT_NEAR(0.30, static_cast<double>(a) / kDraws, 0.02);
    // 0.21 and not 0.20, because A wins on 0 to 20. Over 20000 draws the standard deviation is
    // about 0.003, so 0.02 leaves room for chance.
    EXPECT_NEAR(0.21, static_cast<double>(threeA) / kDraws, 0.02);
    EXPECT_NEAR(0.30, static_cast<double>(threeB) / kDraws, 0.02);
}

TEST(SetupSelection, ReplayerEditionAndRebuild)
{
    Fixture f(Tail("4.de=p-1-de-4-7.24-0-26-replayer\n4.en=p-1-en-4-7.24-0-27\n"));
    f.d().selectedLangId = 7;
    const std::wstring address = f.parser.ResolveSetupUrl();
    // The -replayer ending moves from behind the bin to behind the version. It is taken out of
    // setupValue and setupVersion and remembered in replayerFlag.
    EXPECT_EQ(L"https://h/Setups/Br/de/p-1-de-4-7.24-0-replayer/26/GIB/bundle.zip", address);
    EXPECT_TRUE(f.d().replayerFlag);
    EXPECT_EQ(L"p-1-de-4-7.24-0-26", f.d().setupValue);
    EXPECT_EQ(L"p-1-de-4-7.24-0", f.d().setupVersion);
    EXPECT_EQ(26, f.d().setupBin);
    EXPECT_EQ(address, f.parser.RebuildSetupUrl());

    // A later resolution to the plain edition is rebuilt as the plain edition.
    f.d().selectedLangId = 0;
    // The flag of the first resolution has to be cleared here, or the rebuilt address would get
    // the -replayer ending again.
    const std::wstring plain = f.parser.ResolveSetupUrl();
    EXPECT_EQ(L"https://h/Setups/Br/en/p-1-en-4-7.24-0/27/GIB/bundle.zip", plain);
    EXPECT_EQ(plain, f.parser.RebuildSetupUrl());
    EXPECT_EQ(L"p-1-de-4-7.24-0-26", f.d().firstSetupValue) << "the first choice is kept";
    EXPECT_EQ(-1, f.d().chosenLangId);
    EXPECT_EQ(-1, f.d().chosenSkinId);
}

// A brand name is any name a folder can hold: its segment of the package's address is escaped
// as a server reads it (UTF-8), and a plain one stays as it is.
TEST(SetupSelection, TheBrandsSegmentOfTheAddressIsEscaped)
{
    const struct {
        // A hex escape swallows every hex digit after it, so the next character must not be 0-9 or
        // a-f. In UTF-8 \xE4 becomes C3 A4 and \x80, the euro sign, becomes E2 82 AC.
        const char* brand;  // Windows-1252, as the tail holds it
        const wchar_t* segment;
    } cases[] = {
        {"Br_1-x.y", L"Br_1-x.y"},
        {"Lumen K\xE4rten", L"Lumen%20K%C3%A4rten"},
        {"100% A#B?C", L"100%25%20A%23B%3FC"},
        {"Jack's & Co (\x80)", L"Jack's%20&%20Co%20(%E2%82%AC)"},
    };
    for (const auto& c : cases) {
        Fixture f(std::string("[SKIN]\nvalue=4\n[SETUP_HOST_URL]\nvalue=https://h\n[BRAND_NAME]\nvalue=") + c.brand +
                  "\n[SETUPS]\n4.en=p-1-en-4-1-0-2\n");
        // The tail has no [ENV], so that folder is empty and two slashes stand before bundle.zip.
        EXPECT_EQ(std::wstring(L"https://h/Setups/") + c.segment + L"/en/p-1-en-4-1-0/2//bundle.zip", f.parser.ResolveSetupUrl())
            << c.brand;
    }
}

TEST(SetupSelection, TrailingSlashOfTheHostIsKept)
{
    Fixture f("[SKIN]\nvalue=4\n[SETUP_HOST_URL]\nvalue=https://h/\n[BRAND_NAME]\nvalue=Br\n[SETUPS]\n4.en=p-1-en-4-1-0-2\n");
    EXPECT_EQ(L"https://h//Setups/Br/en/p-1-en-4-1-0/2//bundle.zip", f.parser.ResolveSetupUrl());
}

TEST(SetupSelection, DebugAddressAndMissingSkin)
{
    Fixture debug(Tail("4.en=p-1-en-4-1-0-2\n") + "[TEST_URL_4_DEBUG]\nvalue=http://127.0.0.1:9/b.zip\n");
    // The debug address wins over the entry 4.en, and the setup fields stay empty because no entry
    // was taken.
    EXPECT_EQ(L"http://127.0.0.1:9/b.zip", debug.parser.ResolveSetupUrl());
    EXPECT_TRUE(debug.d().setupValue.empty());
    EXPECT_TRUE(debug.d().firstSetupValue.empty());
    EXPECT_EQ(0, debug.d().chosenLangId);

    // Without [SKIN] the skin is -1. The entry -1.en is there to catch a lookup that pastes that
    // id into a name.
    Fixture noSkin("[SETUPS]\n-1.en=p-1-en-4-1-0-2\n");
    EXPECT_EQ(L"", noSkin.parser.ResolveSetupUrl());
    EXPECT_EQ(-1, noSkin.d().chosenSkinId);
    EXPECT_EQ(0, noSkin.d().chosenLangId);
}

TEST(SetupSelection, SetupValueParts)
{
    // The language code is the third dash-separated piece and the bin is the number after the last
    // dash. 42 has no dash and is all bin; a last piece like x gives 0.
    const struct {
        const wchar_t* value;
        int bin;
        const wchar_t* code;
    } cases[] = {{L"p-1-en-4-7.24-0-26", 26, L"en"}, {L"p-1-mlc", 0, L"mlc"}, {L"plain", 0, L""},
                 {L"42", 42, L""},                   {L"a-b-", 0, L""},       {L"p-1-de-4-x", 0, L"de"}};
    for (const auto& c : cases) {
        const SetupValueParts parts = TailParserST::ParseSetupValue(c.value);
        EXPECT_EQ(c.bin, parts.bin) << c.value;
        EXPECT_EQ(c.code, parts.languageCode) << c.value;
    }
}

}  // namespace
