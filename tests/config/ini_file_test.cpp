#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct LookupCase {
    const char* text;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;  // null: the key is absent
};

TEST(IniFile, LookupRules)
{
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
    const std::string text("[A]\nk=before\0after\n\0\0[B]\0\nj=1\n[C]\nm=\0\n", 38);
    IniFile ini;
    ini.Parse(text);
    std::wstring v;
    ASSERT_TRUE(ini.Find(L"A", L"k", &v));
    EXPECT_EQ(L"before", v);
    EXPECT_TRUE(ini.Find(L"C", L"m", &v));
    EXPECT_EQ(L"", v);
}

TEST(IniFile, ValuesAreCutToCapacity)
{
    IniFile ini;
    ini.Parse("[SERIAL]\nvalue=" + std::string(300, 's') + "\n[Q]\nvalue=\"" + std::string(10, 'q') + "\"\n");
    EXPECT_EQ(std::wstring(255, L's'), ini.GetString(L"SERIAL", L"value", L"", 256));
    EXPECT_EQ(L"qqqq", ini.GetString(L"Q", L"value", L"", 5));
    EXPECT_EQ(std::wstring(10, L'q'), ini.GetString(L"Q", L"value", L"", 11));
    EXPECT_EQ(L"def", ini.GetString(L"Q", L"absent", L"default", 4));
    EXPECT_EQ(L"", ini.GetString(L"Q", L"value", L"", 1));

    base::FixedText<4> code;
    ini.ReadText(L"SERIAL", L"value", L"", code);
    EXPECT_EQ(L"sss", code.view());
}

TEST(IniFile, IntegersAreLeadingDecimalNumbers)
{
    IniFile ini;
    ini.Parse(
        "[I]\nplain=106\nneg=-3\nplus=+7\nblank= 42 \nquoted=\"12\"\ntrail=12abc\nword=abc\nempty=\n"
        "hex=0x10\nbig=99999999999\nsmall=-99999999999\nspace=- 5\n");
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
    bytes.append(4, '\0');
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(gen() & 0xFF));  // signature
    return bytes;
}

TEST(IniFile, FindsTheTailInAProgramFileInAnySplitOfTheBytes)
{
    const std::string bytes = ProgramFileBytes();
    IniFile whole;
    whole.Parse(bytes);
    EXPECT_EQ(4, whole.GetInt(L"SKIN", L"value", -1));
    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", whole.GetString(L"Curr_Ver", L"value", L"", 256));
    EXPECT_EQ(L"p-1-en-4-7.24-0-26", whole.GetString(L"SETUPS", L"4.mlcA", L"", 256));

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
    ini.Parse("[A]\nquoted=\"" + huge + "\"   \nopen=\"" + huge + "\n[B]\nk=after\nlast=\"" + huge);
    EXPECT_EQ(std::wstring(1023, L'v'), ini.GetString(L"A", L"quoted", L"", 1024));
    EXPECT_EQ(L"\"" + std::wstring(1022, L'v'), ini.GetString(L"A", L"open", L"", 1024));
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
    EXPECT_FALSE(noLines.truncated());

    // Endless key lines: indexing stops at its bound, what came first is still there.
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i) lines += "[s" + std::to_string(i) + "]\nkey=value\n";
    IniFile many;
    many.Feed("[FIRST]\nvalue=1\n", 16);
    for (int i = 0; i < 1024 && !many.truncated(); ++i) many.Feed(lines.data(), lines.size());
    many.Finish();
    EXPECT_TRUE(many.truncated());
    EXPECT_EQ(1, many.GetInt(L"FIRST", L"value", -1));

    // Random bytes of every value.
    std::mt19937 gen(11);
    for (int round = 0; round < 20; ++round) {
        std::string junk;
        for (int i = 0; i < 20000; ++i) junk.push_back(static_cast<char>(gen() % 8 == 0 ? "[]=\n\r\"' "[gen() % 8] : gen()));
        IniFile ini;
        ini.Parse(junk);
        ini.GetString(L"A", L"k", L"", 256);
        ini.GetInt(L"A", L"k", 0);
    }
}

TEST(IniFile, LoadReadsAFileAndReportsAMissingOne)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quenlo_ini_" + std::to_string(std::random_device{}()) + ".ini");
    {
        const std::string text = ProgramFileBytes();
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    IniFile ini;
    EXPECT_TRUE(ini.Load(path.wstring()));
    EXPECT_EQ(4, ini.GetInt(L"SKIN", L"value", -1));
    std::filesystem::remove(path);

    EXPECT_FALSE(ini.Load(path.wstring()));
    EXPECT_FALSE(ini.HasSection(L"SKIN")) << "a failed load leaves nothing of an earlier one";
}

}  // namespace
