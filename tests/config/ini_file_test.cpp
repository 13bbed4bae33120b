/*
 * Drives IniFile from text in memory and from disk and checks what its lookups return. Parse takes
 * a whole text, while Feed takes it in pieces and is followed by Finish; both ways must lead to
 * the same answers. Find tells an absent key from an empty value, while GetString, GetInt and
 * ReadText answer with a default instead. The later tests put the same rules under program bytes,
 * over-long lines, endless input and the encodings of Notepad.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/notepad_tails.h"

namespace {

struct LookupCase {
    const char* text;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;  // null: the key is absent
};

TEST(IniFile, LookupRules)
{
    // The first match wins, for sections as for keys: once [A] is found, a key that stands only in
    // a later [a] is absent. One pair of equal quotes comes off after the outer blanks, so "a"b"
    // gives a"b, while a lone or mixed quote stays. To Find, a leading ; or # is simply part of
    // the key's name.
    const LookupCase cases[] = {
        {"[SKIN]\r\nvalue=4\r\n", L"SKIN", L"value", L"4"},
        {"[skin]\r\nVALUE=4\r\n", L"SKIN", L"value", L"4"},
        {"[SKIN]\nvalue=4", L"skin", L"Value", L"4"},
        {"  [ SKIN ]  \n  value  =   4  \r\n", L"SKIN", L"value", L"4"},
        {"[A]\nk=first\nK=second\n", L"A", L"k", L"first"},
        {"[A]\nk=first\n[a]\nk=second\nj=only in the second\n", L"A", L"k", L"first"},
        {"[A]\nk=first\n[a]\nj=only in the second\n", L"A", L"j", nullptr},
        {"[A]\nk=a=b=c\n", L"A", L"k", L"a=b=c"},
        {"[A]\nk=\"quoted value\"\n", L"A", L"k", L"quoted value"},
        {"[A]\nk='single'\n", L"A", L"k", L"single"},
        {"[A]\nk=\"  inner blanks kept  \"\n", L"A", L"k", L"  inner blanks kept  "},
        {"[A]\nk=\"unbalanced\n", L"A", L"k", L"\"unbalanced"},
        {"[A]\nk=\"mixed'\n", L"A", L"k", L"\"mixed'"},
        {"[A]\nk=\"\n", L"A", L"k", L"\""},
        {"[A]\nk=\"\"\n", L"A", L"k", L""},
        {"[A]\nk=\"a\"b\"\n", L"A", L"k", L"a\"b"},
        {"[A]\nk=v2 \r\n", L"A", L"k", L"v2"},
        {"[A]\nk=\n", L"A", L"k", L""},
        {"[A]\nno equals sign\nk=v\n", L"A", L"no equals sign", nullptr},
        {"k=outside any section\n[A]\n", L"A", L"k", nullptr},
        {"[A\nk=v\n", L"A", L"k", nullptr},
        {"x[A]\nk=v\n", L"A", L"k", nullptr},
        {"[A] trailing text\nk=v\n", L"A", L"k", L"v"},
        {"\xEF\xBB\xBF[A]\nk=v\n", L"A", L"k", L"v"},
        {"[A]\nk=v\r\r\n", L"A", L"k", L"v"},
        {"[A]\nk=caf\xE9 \x80\n", L"A", L"k", L"caf\u00E9 \u20AC"},
        {"[A]\n\tk\t=\tv\t\n", L"A", L"k", L"v"},
        {"[]\nk=empty section name\n", L"", L"k", L"empty section name"},
        {"[A]\n;k=comment\n", L"A", L";k", L"comment"},
        {"[A]\n#k=not a comment\n", L"A", L"#k", L"not a comment"},
        {"[[A]]\nk=v\n", L"[A]", L"k", L"v"},
        {"[B]x]\nk=v\n", L"B]x", L"k", L"v"},
        {"[A]\rk=v\rj=w", L"A", L"j", L"w"},
    };
    for (const LookupCase& c : cases) {
        IniFile ini;
        ini.Parse(c.text);
        std::wstring value;
        // A key with nothing after its = is found with an empty value, so absence has to be read
        // from the return value and not from the text.
        const bool found = ini.Find(c.section, c.key, &value);
        if (c.expected == nullptr) {
            EXPECT_FALSE(found) << c.text;
        } else {
            EXPECT_TRUE(found) << c.text;
            EXPECT_EQ(c.expected, value) << c.text;
        }
    }
}

TEST(IniFile, EmbeddedNulBytesAreSafe)
{
    // The length 38 is spelled out because the constructor from a plain literal would stop at the
    // first zero byte. A change to the text must change the number too.
    const std::string text("[A]\nk=before\0after\n\0\0[B]\0\nj=1\n[C]\nm=\0\n", 38);
    IniFile ini;
    ini.Parse(text);
    std::wstring v;
    // A zero byte ends the value but not the parse: "after" is dropped, and [C] further on is
    // still found.
    ASSERT_TRUE(ini.Find(L"A", L"k", &v));
    EXPECT_EQ(L"before", v);
    EXPECT_TRUE(ini.Find(L"C", L"m", &v));
    EXPECT_EQ(L"", v);
}

TEST(IniFile, ValuesAreCutToCapacity)
{
    IniFile ini;
    ini.Parse("[SERIAL]\nvalue=" + std::string(300, 's') + "\n[Q]\nvalue=\"" + std::string(10, 'q') + "\"\n");
    // The capacity counts a terminating zero, so 256 leaves 255 characters, and the capacity of 1
    // below leaves none.
    EXPECT_EQ(std::wstring(255, L's'), ini.GetString(L"SERIAL", L"value", L"", 256));
    // The quotes come off before the cut; otherwise capacity 5 would give a quote and three q.
    EXPECT_EQ(L"qqqq", ini.GetString(L"Q", L"value", L"", 5));
    EXPECT_EQ(std::wstring(10, L'q'), ini.GetString(L"Q", L"value", L"", 11));
    // The default is cut like a value from the file.
    EXPECT_EQ(L"def", ini.GetString(L"Q", L"absent", L"default", 4));
    EXPECT_EQ(L"", ini.GetString(L"Q", L"value", L"", 1));

    base::FixedText<4> code;
    // Here the capacity comes from the field itself: FixedText<4> has room for three characters.
    ini.ReadText(L"SERIAL", L"value", L"", code);
    EXPECT_EQ(L"sss", code.view());
}

TEST(IniFile, IntegersAreLeadingDecimalNumbers)
{
    IniFile ini;
    ini.Parse(
        "[I]\nplain=106\nneg=-3\nplus=+7\nblank= 42 \nquoted=\"12\"\ntrail=12abc\nword=abc\nempty=\n"
        "hex=0x10\nbig=99999999999\nsmall=-99999999999\nspace=- 5\n");
    // Quotes and outer blanks are gone before the number is read. Digits count up to the first
    // other character, so 12abc gives 12 and 0x10 gives 0. A value with no leading number gives 0,
    // but an empty or absent one gives the default, -1. Numbers out of range stop at the limits of
    // int; the lowest is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus applies.
    const struct {
        const wchar_t* key;
        int expected;
    } cases[] = {{L"plain", 106}, {L"neg", -3},        {L"plus", 7},           {L"blank", 42},
                 {L"quoted", 12}, {L"trail", 12},      {L"word", 0},           {L"empty", -1},
                 {L"hex", 0},     {L"big", 2147483647}, {L"small", -2147483647 - 1}, {L"space", 0},
                 {L"absent", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, ini.GetInt(L"I", c.key, -1)) << c.key;
}

TEST(IniFile, ListsKeysInFileOrder)
{
    IniFile ini;
    // Four lines must stay out of the list: one without =, one starting with ;, one with an empty
    // name and the key of the second [SETUPS]. LookupRules shows that Find does reach a key
    // starting with ;, so listing and lookup differ there.
    ini.Parse("[SETUPS]\n4.mlcB=x\n4.mlcA=y\nnot a key\n;4.frA=commented out\n=no name\n4.MLCB=z\n"
              "4.mlcA.Percentage=100\n[SETUPS]\nlater=1\n");
    EXPECT_EQ((std::vector<std::wstring>{L"4.mlcB", L"4.mlcA", L"4.MLCB", L"4.mlcA.Percentage"}),
              ini.ListKeys(L"setups"));
    EXPECT_TRUE(ini.ListKeys(L"absent").empty());
    // The later key that differs only in case is listed but its lookup gives the first one.
    EXPECT_EQ(L"x", ini.GetString(L"SETUPS", L"4.MLCB", L"", 256));
}

// The bytes of a program file: executable parts that are no INI text, then the tail block.
std::string ProgramFileBytes()
{
    // A fixed seed makes the same bytes in every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string bytes = "MZ\x90";
    for (int i = 0; i < 200000; ++i) {
        char c = static_cast<char>(gen() & 0xFF);
        bytes.push_back(c);
    }
    // Fragments that look like INI text inside the executable part, outside any section.
    bytes += "\nvalue=not in a section\n";
    bytes += "\r\n[WEB]\r\nvalue=\r\n[SKIN]\r\nvalue=4\r\n[SETUPS]\r\n4.mlcA=\"p-1-en-4-7.24-0-26\"\r\n"
             "4.mlcA.Percentage=100\r\n[Curr_Ver]\r\nvalue=\"ver=p-1-en-4-7.24-0;bin=26;\"\r\n";
    // Zero bytes and noise follow the last value line, so the tail is found without being the end
    // of the file.
    bytes.append(4, '\0');
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(gen() & 0xFF));  // signature
    return bytes;
}

TEST(IniFile, FindsTheTailInAProgramFileInAnySplitOfTheBytes)
{
    const std::string bytes = ProgramFileBytes();
    IniFile whole;
    // The parse in one call is the reference for the split ones.
    whole.Parse(bytes);
    EXPECT_EQ(4, whole.GetInt(L"SKIN", L"value", -1));
    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", whole.GetString(L"Curr_Ver", L"value", L"", 256));
    EXPECT_EQ(L"p-1-en-4-7.24-0-26", whole.GetString(L"SETUPS", L"4.mlcA", L"", 256));

    // Pieces of 1 part each CR from its LF and cut inside names and values, so the reader has to
    // keep its place between calls. Even 65536 is well below the more than 200000 bytes of the
    // file, so that size takes several calls too.
    const std::size_t pieces[] = {1, 2, 7, 4096, 65536};
    for (std::size_t piece : pieces) {
        IniFile split;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            split.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        split.Finish();
        EXPECT_EQ(4, split.GetInt(L"SKIN", L"value", -1)) << piece;
        EXPECT_EQ(whole.ListKeys(L"SETUPS"), split.ListKeys(L"SETUPS")) << piece;
        EXPECT_EQ(whole.GetString(L"Curr_Ver", L"value", L"", 256), split.GetString(L"Curr_Ver", L"value", L"", 256));
    }
}

TEST(IniFile, OverLongLinesKeepTheirStartAndQuotes)
{
    const std::string huge(3 * IniFile::kMaxLine, 'v');
    IniFile ini;
    // quoted loses its opening quote although the closing one lies far past the part that is kept,
    // so the reader has to know how the whole line ended, trailing blanks aside. open has no
    // closing quote: its opening one stays and takes one of the 1023 places, which leaves 1022 for
    // the v.
    ini.Parse("[A]\nquoted=\"" + huge + "\"   \nopen=\"" + huge + "\n[B]\nk=after\nlast=\"" + huge);
    EXPECT_EQ(std::wstring(1023, L'v'), ini.GetString(L"A", L"quoted", L"", 1024));
    EXPECT_EQ(L"\"" + std::wstring(1022, L'v'), ini.GetString(L"A", L"open", L"", 1024));
    // Dropping the excess of a long line must not swallow the lines after it.
    EXPECT_EQ(L"after", ini.GetString(L"B", L"k", L"", 256));
    EXPECT_EQ(L"\"vv", ini.GetString(L"B", L"last", L"", 4)) << "a last line without its end is read";
}

TEST(IniFile, GarbageAndHugeInputStayBounded)
{
    // A gigabyte without a single line end: nothing is found and nothing grows.
    std::string chunk(1 << 20, '\x01');
    IniFile noLines;
    noLines.Feed("[A]\nk=v\n", 8);
    for (int i = 0; i < 1024; ++i) noLines.Feed(chunk.data(), chunk.size());
    noLines.Finish();
    EXPECT_EQ(L"v", noLines.GetString(L"A", L"k", L"", 16));
    // Cutting one long line does not count as truncation; the flag is for the bound on indexing
    // that the next part reaches.
    EXPECT_FALSE(noLines.truncated());

    // Endless key lines: indexing stops at its bound, what came first is still there.
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i) lines += "[s" + std::to_string(i) + "]\nkey=value\n";
    IniFile many;
    many.Feed("[FIRST]\nvalue=1\n", 16);
    // The loop ends at the first sign of truncation. The limit of 1024 rounds only keeps it finite
    // if that sign never comes, and then the check below fails.
    for (int i = 0; i < 1024 && !many.truncated(); ++i) many.Feed(lines.data(), lines.size());
    many.Finish();
    EXPECT_TRUE(many.truncated());
    EXPECT_EQ(1, many.GetInt(L"FIRST", L"value", -1));

    // Random bytes of every value.
    std::mt19937 gen(11);
    for (int round = 0; round < 20; ++round) {
        std::string junk;
        // About one byte in eight is drawn from the eight characters that matter to the syntax,
        // since plain noise would seldom form a section or a quoted value.
        for (int i = 0; i < 20000; ++i) junk.push_back(static_cast<char>(gen() % 8 == 0 ? "[]=\n\r\"' "[gen() % 8] : gen()));
        IniFile ini;
        ini.Parse(junk);
        // The answers are ignored: the test asks only that the calls return on such input.
        ini.GetString(L"A", L"k", L"", 256);
        ini.GetInt(L"A", L"k", 0);
    }
}

// A tail in each form Windows Notepad saves it in, in any split of its bytes: with a mark in the
// encoding the mark names, without one as Windows-1252, so that UTF-8 without its mark reads as
// two characters for each letter outside ASCII (as the profile functions read it).
TEST(IniFile, ReadsATailInEachFormNotepadSavesIt)
{
    const std::wstring written = L"Caf\u00e9 Gr\u00f6\u00dfe \u20ac";
    const struct {
        const char* form;
        std::string_view bytes;
        std::wstring displayName;
    } cases[] = {
        {"ANSI", testdata::kNotepadAnsi, written},
        {"Unicode", testdata::kNotepadUnicode, written},
        {"Unicode big endian", testdata::kNotepadUnicodeBigEndian, written},
        {"UTF-8 with BOM", testdata::kNotepadUtf8Mark, written},
        {"UTF-8", testdata::kNotepadUtf8, L"Caf\u00c3\u00a9 Gr\u00c3\u00b6\u00c3\u0178e \u00e2\u201a\u00ac"},
    };
    for (const auto& c : cases) {
        // Pieces of 1 split the mark itself. Pieces of 3 split UTF-16 units as well: the first
        // piece holds the two-byte mark and half a unit.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.bytes.size()}) {
            IniFile ini;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
                ini.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
            }
            ini.Finish();
            const std::string what = std::string(c.form) + " in pieces of " + std::to_string(piece);
            EXPECT_EQ(4, ini.GetInt(L"skin", L"VALUE", -1)) << what;
            EXPECT_EQ(L"de", ini.GetString(L"LANG", L"value", L"", 4)) << what;
            EXPECT_EQ(L"Glimmer", ini.GetString(L"BRAND_NAME", L"value", L"", 64)) << what;
            EXPECT_EQ(c.displayName, ini.GetString(L"BRAND_DISPLAY_NAME", L"value", L"", 64)) << what;
            EXPECT_EQ(std::vector<std::wstring>{L"4.de"}, ini.ListKeys(L"SETUPS")) << what;
            EXPECT_EQ(L"p-1-de-4-7.24-0-26", ini.GetString(L"SETUPS", L"4.de", L"", 256)) << what;
        }
    }
}

// UTF-16 text with its mark, as the bytes of a file.
std::string Utf16File(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Units are written as they come, with no check of surrogates, so that broken text can be
    // built too. Shifting makes the order independent of the machine: U+0141 gives the bytes 41
    // 01, or 01 41 for big endian.
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// Text with a mark keeps the characters Windows-1252 has no form for; a character that is broken
// or cut short reads as U+FFFD and takes nothing after it along.
TEST(IniFile, MarkedTextKeepsEveryCharacterAndReplacesBrokenOnes)
{
    // A surrogate without its partner costs only itself: a, D800, x reads as a, U+FFFD, x. The "c"
    // added behind UTF-16 text is half a unit and reads as U+FFFD, and ED A0 80, a surrogate
    // written in UTF-8, gives one U+FFFD and not three. Some literals are split before a letter
    // such as d, which would otherwise join the hex escape in front of it.
    const struct {
        std::string bytes;
        const wchar_t* section;
        std::wstring value;
    } cases[] = {
        {Utf16File(u"[A]\r\nk=\u0141\u00f3d\u017a \U0001F0A1\r\n", false), L"A", L"\u0141\u00f3d\u017a \U0001F0A1"},
        {Utf16File(u"[A]\r\nk=\u0141\u00f3d\u017a \U0001F0A1\r\n", true), L"A", L"\u0141\u00f3d\u017a \U0001F0A1"},
        {Utf16File(u"[Gr\u00f6\u00dfe]\nk=v\n", false), L"Gr\u00f6\u00dfe", L"v"},
        {Utf16File(u"[A]\nk=a\xD800x\n", false), L"A", L"a\uFFFDx"},
        {Utf16File(u"[A]\nk=a\xDC00x\n", false), L"A", L"a\uFFFDx"},
        {Utf16File(u"[A]\nk=a\xD800", false), L"A", L"a\uFFFD"},
        {Utf16File(u"[A]\nk=ab", false) + "c", L"A", L"ab\uFFFD"},
        {Utf16File(std::u16string(u"[A]\nk=be\0fore\n", 14), false), L"A", L"be"},
        {"\xEF\xBB\xBF[A]\r\nk=\xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x82\xA1\r\n", L"A", L"\u0141\u00f3d\u017a \U0001F0A1"},
        {"\xEF\xBB\xBF[Gr\xC3\xB6\xC3\x9F" "e]\nk=v\n", L"Gr\u00f6\u00dfe", L"v"},
        {"\xEF\xBB\xBF[A]\nk=a\xFF" "b\n", L"A", L"a\uFFFDb"},
        {"\xEF\xBB\xBF[A]\nk=a\xC5", L"A", L"a\uFFFD"},
        {"\xEF\xBB\xBF[A]\nk=a\xED\xA0\x80" "b\n", L"A", L"a\uFFFDb"},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.Parse(c.bytes);
        std::wstring value;
        // The texts hold zero and unprintable bytes, which PrintToString writes as escapes in the
        // message.
        EXPECT_TRUE(ini.Find(c.section, L"K", &value)) << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.value, value) << testing::PrintToString(c.bytes);
    }
    // A field keeps capacity - 1 characters, not bytes.
    IniFile ini;
    ini.Parse("\xEF\xBB\xBF[A]\nk=\xC5\x81\xC3\xB3" "d\xC5\xBA\n");
    // Counted in bytes, capacity 3 would leave room for the first letter only, as it takes two.
    EXPECT_EQ(L"\u0141\u00f3", ini.GetString(L"A", L"k", L"", 3));
}

TEST(IniFile, LoadReadsAFileAndReportsAMissingOne)
{
    // The random number keeps runs at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quenlo_ini_" + std::to_string(std::random_device{}()) + ".ini");
    {
        const std::string text = ProgramFileBytes();
        // Binary mode keeps the bytes as they are; text mode on Windows would write each \n as
        // \r\n.
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        // Closed before Load, so that bytes still in the buffer reach the file.
        std::fclose(f);
    }
    IniFile ini;
    EXPECT_TRUE(ini.Load(path.wstring()));
    EXPECT_EQ(4, ini.GetInt(L"SKIN", L"value", -1));
    std::filesystem::remove(path);

    // The same object loads again on purpose, since it still holds the sections of the first load.
    EXPECT_FALSE(ini.Load(path.wstring()));
    EXPECT_FALSE(ini.HasSection(L"SKIN")) << "a failed load leaves nothing of an earlier one";
}

}  // namespace
