// IniFile next to the system's profile functions on the same files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/notepad_tails.h"
#include "config/sample_tail.h"
#include "support/win_test_util.h"

namespace {

constexpr wchar_t kAbsent[] = L"\x1F<absent>";

// Whether the key's line in the text holds a value in quotes (the test texts are small).
bool IsQuotedInFile(const std::string& text, const wchar_t* key)
{
    std::string k;
    for (const wchar_t* p = key; *p; ++p) k.push_back(static_cast<char>(*p));
    const std::size_t at = text.find("\n" + k);
    if (at == std::string::npos) return false;
    const std::size_t eq = text.find('=', at);
    const std::size_t q = text.find_first_not_of(" \t", eq + 1);
    return q != std::string::npos && (text[q] == '"' || text[q] == '\'');
}

struct SystemAnswer {
    bool found;
    std::wstring value;
};

SystemAnswer SystemString(const std::wstring& file, const wchar_t* section, const wchar_t* key, DWORD capacity)
{
    std::vector<wchar_t> probe(64, L'\0');
    GetPrivateProfileStringW(section, key, kAbsent, probe.data(), 64, file.c_str());
    if (std::wstring(probe.data()) == kAbsent) return {false, L""};
    std::vector<wchar_t> buf(capacity + 1, L'\0');
    GetPrivateProfileStringW(section, key, kAbsent, buf.data(), capacity, file.c_str());
    return {true, buf.data()};
}

std::vector<std::wstring> SystemKeys(const std::wstring& file, const wchar_t* section)
{
    std::vector<wchar_t> buf(65536, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buf.data(), 65535, file.c_str());
    std::vector<std::wstring> keys;
    // An empty name looks like the end of the list to a reader of the listing; keep reading.
    for (DWORD at = 0; at < n;) {
        std::wstring name(&buf[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        if (!name.empty()) keys.push_back(name);
    }
    return keys;
}

struct Query {
    const wchar_t* section;
    const wchar_t* key;
};

struct DiffCase {
    std::string text;
    std::vector<Query> queries;
    // The system lists nothing for a section that holds a key with an empty name; ours lists
    // the other keys.
    bool systemListingBroken = false;
};

// Where the system's answer differs on purpose. Each entry names the case, the query and why.
struct KnownDifference {
    std::string text;
    const wchar_t* key;
};

// The system drops the last character of a quoted value that fills the buffer exactly
// ("a\"b" read into 4 characters gives a\" instead of a\"b); our reader keeps the value.
bool KnownSystemFault(const std::wstring& value, bool quoted, DWORD capacity)
{
    return quoted && value.size() + 1 == capacity;
}

void Compare(const std::wstring& file, const IniFile& ini, const wchar_t* section, const wchar_t* key,
             const std::string& text, int* differences)
{
    for (DWORD capacity : {4u, 8u, 256u, 1024u}) {
        const SystemAnswer sys = SystemString(file, section, key, capacity);
        std::wstring ours;
        const bool found = ini.Find(section, key, &ours);
        const bool quoted = found && ours.size() + 2 <= IniFile::kMaxValue;  // see below
        ours = ini.GetString(section, key, L"", capacity);
        if (found && KnownSystemFault(ours, quoted && IsQuotedInFile(text, key), capacity)) continue;
        if (sys.found != found || (found && sys.value != ours)) {
            ++*differences;
            ADD_FAILURE() << "text [" << text << "] section " << testing::PrintToString(std::wstring(section))
                          << " key " << testing::PrintToString(std::wstring(key)) << " capacity " << capacity
                          << ": system " << (sys.found ? testing::PrintToString(sys.value) : "absent")
                          << ", ours " << (found ? testing::PrintToString(ours) : "absent");
        }
    }
    const int sysInt = static_cast<int>(GetPrivateProfileIntW(section, key, -7, file.c_str()));
    const int ourInt = ini.GetInt(section, key, -7);
    // Deliberate differences: the system also reads a 0x prefix as hexadecimal (tail integers
    // are decimal), and it wraps a number out of range where ours is clamped.
    const std::wstring k(key);
    if (k == L"hex" || k == L"big" || k == L"small") {
        EXPECT_NE(sysInt, ourInt) << "the system now agrees on " << testing::PrintToString(k);
        return;
    }
    if (sysInt != ourInt) {
        ++*differences;
        ADD_FAILURE() << "text [" << text << "] int of " << testing::PrintToString(std::wstring(key))
                      << ": system " << sysInt << ", ours " << ourInt;
    }
}

std::string Utf16LittleEndianFile(std::u16string_view text)
{
    std::string out = "\xFF\xFE";
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

TEST(IniFileDifferential, MatchesTheProfileFunctions)
{
    const std::vector<Query> kNotepadQueries = {
        {L"SKIN", L"value"}, {L"BRAND_DISPLAY_NAME", L"value"}, {L"brand_name", L"VALUE"}, {L"SETUPS", L"4.de"}};
    const std::vector<DiffCase> cases = {
        {"[SKIN]\r\nvalue=4\r\n", {{L"SKIN", L"value"}, {L"skin", L"VALUE"}, {L"SKIN", L"other"}, {L"NONE", L"value"}}},
        {"[skin]\r\nVALUE=4\r\n", {{L"SKIN", L"value"}}},
        {"  [ SKIN ]  \n  value  =   4  \r\n", {{L"SKIN", L"value"}}},
        {"[A]\nk=first\nK=second\n", {{L"A", L"k"}}},
        {"[A]\nk=first\n[a]\nk=second\nj=only in the second\n", {{L"A", L"k"}, {L"A", L"j"}}},
        {"[A]\nk=a=b=c\n", {{L"A", L"k"}}},
        {"[A]\nk=\"quoted value\"\nl='single'\nm=\"  inner  \"\nn=\"unbalanced\no=\"mixed'\np=\"\nq=\"\"\nr=\"a\"b\"\n",
         {{L"A", L"k"}, {L"A", L"l"}, {L"A", L"m"}, {L"A", L"n"}, {L"A", L"o"}, {L"A", L"p"}, {L"A", L"q"}, {L"A", L"r"}}},
        {"[A]\nk=v2 \r\nl=\nm= \t \n", {{L"A", L"k"}, {L"A", L"l"}, {L"A", L"m"}}},
        {"[A]\nk=outside\nno equals sign\nj=v\n", {{L"A", L"j"}}},
        {"k=outside any section\n[A]\nj=1\n", {{L"A", L"k"}}},
        {"[A\nk=v\n", {{L"A", L"k"}}},
        {"x[A]\nk=v\n", {{L"A", L"k"}}},
        {"[A] trailing text\nk=v\n", {{L"A", L"k"}}},
        {"[A]\nk=v\r\r\n", {{L"A", L"k"}}},
        {"[A]\nk=caf\xE9 \x80\n", {{L"A", L"k"}}},
        {"[A]\n\tk\t=\tv\t\n", {{L"A", L"k"}}},
        {"[I]\nplain=106\nneg=-3\nplus=+7\nblank= 42 \nquoted=\"12\"\ntrail=12abc\nword=abc\nempty=\n",
         {{L"I", L"plain"}, {L"I", L"neg"}, {L"I", L"plus"}, {L"I", L"blank"}, {L"I", L"quoted"}, {L"I", L"trail"},
          {L"I", L"word"}, {L"I", L"empty"}}},
        {"[S]\nvalue=" + std::string(300, 's') + "\n", {{L"S", L"value"}}},
        {"[Curr_Ver]\r\nvalue=\"ver=p-1-en-4-7.24-0;bin=26;\"\r\n", {{L"Curr_Ver", L"value"}}},
        {"[INSTALLER_HOST_VER]\r\nvalue=v2 \r\n", {{L"INSTALLER_HOST_VER", L"value"}}},
        {"[I]\nhex=0x10\nbig=99999999999\nsmall=-99999999999\nspace=- 5\noct=010\nlead=  -12x\n",
         {{L"I", L"hex"}, {L"I", L"big"}, {L"I", L"small"}, {L"I", L"space"}, {L"I", L"oct"}, {L"I", L"lead"}}},
        {"[A]\n;k=comment\n#j=hash\nk=v\n", {{L"A", L"k"}, {L"A", L";k"}, {L"A", L"#j"}}},
        {"[[A]]\nk=v\n[B]x]\nk=w\n", {{L"[A", L"k"}, {L"[A]", L"k"}, {L"B", L"k"}, {L"B]x", L"k"}}},
        {"[A]\rk=v\rj=w\n", {{L"A", L"k"}, {L"A", L"j"}}},
        {"[A]\n\n   \n=no name\nk=v\n", {{L"A", L"k"}, {L"A", L""}}, true},
        {std::string("[A]\nk=be\0fore\nj=1\n", 19), {{L"A", L"k"}, {L"A", L"j"}}},
        {"[A]\nk = \"  \"\nj=\" x \" \n", {{L"A", L"k"}, {L"A", L"j"}}},
        // A tail as Windows Notepad saves it, with a mark or without.
        {std::string(testdata::kNotepadAnsi), kNotepadQueries},
        {std::string(testdata::kNotepadUnicode), kNotepadQueries},
        {std::string(testdata::kNotepadUnicodeBigEndian), kNotepadQueries},
        {std::string(testdata::kNotepadUtf8Mark), kNotepadQueries},
        {std::string(testdata::kNotepadUtf8), kNotepadQueries},
        {Utf16LittleEndianFile(u"[\u0141\u00f3d\u017a]\r\nk=\u0141\u00f3d\u017a \U0001F0A1\r\n"), {{L"\u0141\u00f3d\u017a", L"k"}}},
    };

    testutil::TempDir dir;
    const std::wstring file = dir.Join(L"diff.ini");
    int differences = 0;
    for (const DiffCase& c : cases) {
        ASSERT_TRUE(testutil::WriteText(file, c.text));
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());  // drop the system's cache
        IniFile ini;
        ASSERT_TRUE(ini.Load(file));
        for (const Query& q : c.queries) {
            Compare(file, ini, q.section, q.key, c.text, &differences);
            if (!c.systemListingBroken) {
                EXPECT_EQ(SystemKeys(file, q.section), ini.ListKeys(q.section)) << c.text;
            }
        }
    }
    EXPECT_EQ(0, differences);
}

// The real program file with a tail appended as shipped: every section of the tail, every key
// of each, the listings and the integers agree.
TEST(IniFileDifferential, MatchesOnTheProgramFileWithItsTail)
{
    std::vector<char> bytes = testutil::ReadBytes(testutil::ProgramFolder() + L"\\Quenlo.exe");
    ASSERT_GT(bytes.size(), 4096u);
    const std::string tail = std::string("\r\n") + testdata::kShippedTail;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    while (bytes.size() % 8 != 0) bytes.push_back('\0');
    for (int i = 0; i < 2048; ++i) bytes.push_back(static_cast<char>((i * 131) ^ (i >> 3)));  // a certificate table

    testutil::TempDir dir;
    const std::wstring file = dir.Join(L"Quenlo.exe");
    ASSERT_TRUE(testutil::WriteBytes(file, bytes.data(), bytes.size()));
    IniFile ini;
    ASSERT_TRUE(ini.Load(file));

    int differences = 0;
    int compared = 0;
    IniFile tailOnly;
    tailOnly.Parse(testdata::kShippedTail);
    for (const char* p = testdata::kShippedTail; (p = std::strchr(p, '[')) != nullptr; ++p) {
        const std::wstring section = IniFile::Widen(std::string(p + 1, std::strchr(p, ']') - p - 1));
        EXPECT_EQ(SystemKeys(file, section.c_str()), ini.ListKeys(section)) << testing::PrintToString(section);
        for (const std::wstring& key : tailOnly.ListKeys(section)) {
            Compare(file, ini, section.c_str(), key.c_str(), testdata::kShippedTail, &differences);
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
    EXPECT_EQ(0, differences);
}

}  // namespace
