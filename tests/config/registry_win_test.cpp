// The registry helpers and the update read against the real registry, each test under a key
// of its own below HKCU\Software.
#include "config/registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "config/tail_parser.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

// A unique name under HKCU\Software, removed with everything below it at the end.
class TestKey {
public:
    // Builds only the name; the key comes into being with the first write. The counter separates
    // keys named within one tick.
    TestKey()
    {
        static int counter = 0;
        name_ = base::Format(L"QuenloTest_%u_%u_%d", GetCurrentProcessId(), GetTickCount(), ++counter);
        path_ = L"Software\\" + name_;
    }
    ~TestKey()
    {
        // A test that wrote nothing has no key here; both calls then fail, and their results are
        // not looked at.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    // A copy would share the name and delete the key while the other object still uses it.
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    const std::wstring& name() const { return name_; }  // usable as a back-end name
    std::wstring Sub(const std::wstring& rest) const { return path_ + L"\\" + rest; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring name_;
    std::wstring path_;
};

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    // Any failure to open counts as absent, so false does not tell a missing key from one that may
    // not be read.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(Registry, StringsAreStoredWithoutTerminatorAndReadBackTerminated)
{
    TestKey key;
    const std::wstring sub = key.Sub(L"a\\b\\c");
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sub.c_str(), L"three", L"abc")) << "parents are created";

    DWORD type = 0, size = 0;
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &h));
    // A null data pointer asks for the type and size alone.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(h, L"three", nullptr, &type, nullptr, &size));
    RegCloseKey(h);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // Six bytes are handed over; Wine adds a terminator of its own when it stores them, which
    // Windows does not.
    EXPECT_TRUE(size == 6u || size == 8u) << size;

    std::unique_ptr<wchar_t[]> text;
    ASSERT_TRUE(Utils::RegReadString(HKEY_CURRENT_USER, sub.c_str(), L"three", &text));
    EXPECT_STREQ(L"abc", text.get());

    // An empty text stores no bytes at all; what comes back is still a terminated text.
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sub.c_str(), L"empty", L""));
    std::unique_ptr<wchar_t[]> empty;
    ASSERT_TRUE(Utils::RegReadString(HKEY_CURRENT_USER, sub.c_str(), L"empty", &empty));
    ASSERT_NE(nullptr, empty.get());
    EXPECT_STREQ(L"", empty.get());

    // A one-byte value of another type.
    const BYTE one = 'x';
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, sub.c_str(), L"odd", REG_BINARY, &one, 1));
    std::unique_ptr<wchar_t[]> odd;
    ASSERT_TRUE(Utils::RegReadString(HKEY_CURRENT_USER, sub.c_str(), L"odd", &odd));
    // The single byte 0x78 fills half a wchar_t. Reading it as x requires the other half to be
    // zero, and a full terminator must follow it.
    EXPECT_EQ(L'x', odd[0]);
    EXPECT_EQ(L'\0', odd[1]);

    std::unique_ptr<wchar_t[]> none;
    // An absent value, an absent key and a null key path all fail alike, as do writes with a null
    // path or text.
    EXPECT_FALSE(Utils::RegReadString(HKEY_CURRENT_USER, sub.c_str(), L"absent", &none));
    EXPECT_FALSE(Utils::RegReadString(HKEY_CURRENT_USER, key.Sub(L"nokey").c_str(), L"three", &none));
    EXPECT_FALSE(Utils::RegReadString(HKEY_CURRENT_USER, nullptr, L"three", &none));
    EXPECT_FALSE(Utils::RegWriteString(HKEY_CURRENT_USER, nullptr, L"x", L"y"));
    EXPECT_FALSE(Utils::RegWriteString(HKEY_CURRENT_USER, sub.c_str(), L"x", nullptr));
    EXPECT_FALSE(Utils::RegWriteDword(HKEY_CURRENT_USER, nullptr, L"x", 1));
}

TEST(Registry, DwordsAndWhatAFailedReadLeaves)
{
    TestKey key;
    const std::wstring sub = key.Sub(L"INIT");
    ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, sub.c_str(), L"SkinID", 4));
    ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, sub.c_str(), L"SkinID", 0xFFFFFFFFu)) << "overwrites";
    // A start value the test never stores, to tell an untouched variable from one that was read.
    DWORD v = 7;
    ASSERT_TRUE(Utils::RegReadDword(HKEY_CURRENT_USER, sub.c_str(), L"SkinID", &v));
    EXPECT_EQ(0xFFFFFFFFu, v);

    v = 7;
    EXPECT_FALSE(Utils::RegReadDword(HKEY_CURRENT_USER, sub.c_str(), L"absent", &v));
    EXPECT_FALSE(Utils::RegReadDword(HKEY_CURRENT_USER, key.Sub(L"nokey").c_str(), L"SkinID", &v));
    EXPECT_EQ(7u, v);

    // The type is not checked: a short string gives its bytes.
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sub.c_str(), L"text", L"A"));
    // The text is stored as the bytes 41 00, so the low half of v becomes 0x0041. The upper half
    // is zero with or without a stored terminator, giving 65.
    ASSERT_TRUE(Utils::RegReadDword(HKEY_CURRENT_USER, sub.c_str(), L"text", &v));
    EXPECT_EQ(static_cast<DWORD>(L'A'), v);
}

TEST(Registry, OverLongPathsAreRefused)
{
    TestKey key;
    // Components stay under the registry's own limit of 255 characters.
    std::wstring fits = key.path();
    while (fits.size() + 201 <= Utils::kMaxRegistryPath) fits += L"\\" + std::wstring(200, L'p');
    // The loop adds 201 characters a round and stops with at most 200 to go. One of those is the
    // separator, the q's fill the rest, and the path ends exactly at the limit.
    fits += L"\\" + std::wstring(Utils::kMaxRegistryPath - fits.size() - 1, L'q');
    ASSERT_EQ(Utils::kMaxRegistryPath, fits.size());
    EXPECT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, fits.c_str(), L"v", 1));

    const std::wstring tooLong = fits + L"r";
    EXPECT_FALSE(Utils::RegWriteDword(HKEY_CURRENT_USER, tooLong.c_str(), L"v", 1));
    EXPECT_FALSE(Utils::RegWriteString(HKEY_CURRENT_USER, tooLong.c_str(), L"v", L"x"));
    EXPECT_FALSE(KeyExists(tooLong));
    // The cut path would have been the one that fits: it must not have been written to.
    DWORD v = 0;
    ASSERT_TRUE(Utils::RegReadDword(HKEY_CURRENT_USER, fits.c_str(), L"v", &v));
    // Uses a new value name because v already exists under the shorter path: only a cut path could
    // have put w there.
    EXPECT_FALSE(Utils::RegWriteDword(HKEY_CURRENT_USER, (fits + L"\\more").c_str(), L"w", 1));
    EXPECT_FALSE(Utils::RegReadDword(HKEY_CURRENT_USER, fits.c_str(), L"w", &v));
}

TEST(Registry, StateHelpersUseTheBackEndName)
{
    TestKey key;
    TailParserST parser;
    parser.Data().BRAND_BACKEND_NAME = key.name();
    // kInitKeyFormat and kSdlKeyFormat are expected to yield this path and its SDL sibling for the
    // back-end name. Registry key names ignore case, so SOFTWARE here and Software in TestKey are
    // the same key, and TestKey's destructor removes what is written below.
    const std::wstring init = L"SOFTWARE\\" + key.name() + L"\\vesko\\INIT";

    DWORD lang = 33;
    EXPECT_FALSE(Utils::ReadStateDword(&parser.Data(), kInitKeyFormat, L"CURRENT_LANG_ID", &lang));
    EXPECT_EQ(33u, lang) << "a missing key leaves the value";

    ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, init.c_str(), L"CURRENT_LANG_ID", 5));
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, (L"SOFTWARE\\" + key.name() + L"\\vesko\\SDL").c_str(),
                                      L"Curr_Ver", L"ver=p-1;bin=2;"));
    EXPECT_TRUE(Utils::ReadStateDword(&parser.Data(), kInitKeyFormat, L"CURRENT_LANG_ID", &lang));
    EXPECT_EQ(5u, lang);
    std::unique_ptr<wchar_t[]> ver;
    EXPECT_TRUE(Utils::ReadStateString(&parser.Data(), kSdlKeyFormat, L"Curr_Ver", &ver));
    EXPECT_STREQ(L"ver=p-1;bin=2;", ver.get());
    EXPECT_FALSE(Utils::ReadStateDword(nullptr, kInitKeyFormat, L"CURRENT_LANG_ID", &lang));

    // The forms without a record go through the process's record.
    TailData& shared = TailParserST::GetInstance()->Data();
    // A copy, since the field is overwritten next; it is put back at the end so that later tests
    // find the shared record as it was.
    const std::wstring saved = shared.BRAND_BACKEND_NAME.str();
    shared.BRAND_BACKEND_NAME = key.name();
    // Cleared, or the 5 left from the read above would satisfy the check below.
    lang = 0;
    EXPECT_TRUE(Utils::ReadInitDword(L"CURRENT_LANG_ID", &lang));
    EXPECT_EQ(5u, lang);
    std::unique_ptr<wchar_t[]> missing;
    EXPECT_FALSE(Utils::ReadInitString(L"BINPATH", &missing));
    shared.BRAND_BACKEND_NAME = saved;
}

void AddEntry(const TestKey& key, const wchar_t* entry, const wchar_t* displayName)
{
    // ASSERT_TRUE returns from this helper only, which is why the helper must return void; the
    // calling test goes on after a failure.
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, key.Sub(std::wstring(L"Uninstall\\") + entry).c_str(),
                                      L"DisplayName", displayName));
}

TEST(Registry, RemoveOldRegistration)
{
    TestKey key;
    const std::wstring list = key.Sub(L"Uninstall");
    AddEntry(key, L"Glimmer", L"Glimmer");
    AddEntry(key, L"Other", L"Other Program");
    AddEntry(key, L"InstallShield_{1234}", L"Glimmer");

    // A one-letter name is refused with false, whereas a longer name without a match is a success.
    // The form that takes no list is called with such a refused name only, as it is given nothing
    // that ties it to the test's own key.
    EXPECT_FALSE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"G", false));
    EXPECT_FALSE(Utils::RemoveOldRegistration(L"G", true));
    EXPECT_TRUE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"Nothing like it", false));
    EXPECT_TRUE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"glimmer", false))
        << "the name compares with case";
    EXPECT_TRUE(KeyExists(list + L"\\Glimmer"));

    // With the flag only the entry whose key name holds InstallShield goes.
    EXPECT_TRUE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"Glimmer", true));
    EXPECT_FALSE(KeyExists(list + L"\\InstallShield_{1234}"));
    EXPECT_TRUE(KeyExists(list + L"\\Glimmer"));
    // A second run finds no InstallShield entry left and still succeeds, without falling back to
    // the plain Glimmer entry.
    EXPECT_TRUE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"Glimmer", true));
    EXPECT_TRUE(KeyExists(list + L"\\Glimmer"));

    EXPECT_TRUE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"Glimmer", false));
    EXPECT_FALSE(KeyExists(list + L"\\Glimmer"));
    EXPECT_TRUE(KeyExists(list + L"\\Other"));

    // A match with subkeys cannot be deleted.
    AddEntry(key, L"Nested", L"Nested Brand");
    AddEntry(key, L"Nested\\Child", L"child");
    EXPECT_FALSE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, list.c_str(), L"Nested Brand", false));
    EXPECT_TRUE(KeyExists(list + L"\\Nested"));

    // A list that does not exist is a failure, unlike a list without a match.
    EXPECT_FALSE(Utils::RemoveOldRegistrationIn(HKEY_CURRENT_USER, key.Sub(L"NoList").c_str(), L"Glimmer", false));
}

std::wstring WriteTail(const testutil::TempDir& dir, const std::string& text)
{
    const std::wstring path = dir.Join(L"tail.ini");
    EXPECT_TRUE(testutil::WriteText(path, text));
    return path;
}

std::string UpdateTail(const std::wstring& backEnd)
{
    std::string name;
    // The cast keeps one byte of each character, which is enough for TestKey names, made of ASCII
    // letters, digits and underscores.
    for (wchar_t c : backEnd) name.push_back(static_cast<char>(c));
    // Several sections contradict what the registry will hold or have no part in the update read:
    // SKIN 4, the SERIAL, LANG, the page host and the SETUPS entry would each show in the record
    // if the update took them from here.
    return "[SKIN]\nvalue=4\n[SERIAL]\nvalue=from the tail\n[LANG]\nvalue=fr\n[ENV]\nvalue=GIB\n"
           "[INSTALLER_HOST_URL]\nvalue=https://not-read\n[DEFAULTS]\nDefault_INSTALLER_HOST_URL=https://d\n"
           "Default_LANG=0\n[LANGUAGES]\nvalue=0,5\n[BRAND_NAME]\nvalue=Glimmer\n[BRAND_BACKEND_NAME]\nvalue=" +
           name + "\n[Curr_Ver]\nvalue=\"ver=p-1-en-4-7.24-0;bin=26;\"\n[SETUPS]\n4.en=not read\n";
}

TEST(Registry, UpdateReadTakesTheInstallationsValues)
{
    TestKey key;
    testutil::TempDir dir;
    const std::wstring init = L"SOFTWARE\\" + key.name() + L"\\vesko\\INIT";
    const HKEY hkcu = HKEY_CURRENT_USER;
    // An existing folder is needed, because BINPATH is turned into its long form and dropped when
    // it has none.
    ASSERT_TRUE(Utils::RegWriteString(hkcu, init.c_str(), L"BINPATH", dir.path().c_str()));
    // Longer than the read keeps: the 300 characters come back as 255, and the 2000 of test_data
    // as 1023.
    ASSERT_TRUE(Utils::RegWriteString(hkcu, init.c_str(), L"serial", std::wstring(300, L'9').c_str()));
    ASSERT_TRUE(Utils::RegWriteString(hkcu, init.c_str(), L"test_data", std::wstring(2000, L't').c_str()));
    // 0 reads as false and the 7 below as true. No value is written for quick launch, which covers
    // the absent case.
    ASSERT_TRUE(Utils::RegWriteDword(hkcu, init.c_str(), L"SC_DESKTOP", 0));
    ASSERT_TRUE(Utils::RegWriteDword(hkcu, init.c_str(), L"SC_START_MENU", 7));
    // Competes with the tail's SKIN 4; the registry wins.
    ASSERT_TRUE(Utils::RegWriteDword(hkcu, init.c_str(), L"SKIN_ID", 9));
    ASSERT_TRUE(Utils::RegWriteDword(hkcu, init.c_str(), L"CURRENT_LANG_ID", 5));

    TailParserST parser;
    EXPECT_TRUE(parser.ParseTailForUpdate(WriteTail(dir, UpdateTail(key.name()))));
    const TailData& d = parser.Data();
    EXPECT_EQ(key.name(), d.BRAND_BACKEND_NAME.view());
    EXPECT_EQ(L"GIB", d.ENV.view());
    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", d.Curr_Ver.view());
    EXPECT_TRUE(d.INSTALLER_HOST_URL.empty()) << "not part of the update read";
    EXPECT_TRUE(d.setups.empty());
    EXPECT_TRUE(d.LANG.empty());
    // The parse leaves the language undecided, though the tail says fr; GetCurrentLanguageId below
    // settles it from the registry.
    EXPECT_EQ(-1, d.langId);
    EXPECT_EQ((std::vector<int>{0, 5}), d.languages);
    EXPECT_EQ(std::wstring(255, L'9'), d.SERIAL.view());
    EXPECT_EQ(1023u, d.TEST_DATA.size());
    EXPECT_FALSE(d.scDesktop);
    EXPECT_TRUE(d.scQuickLaunch) << "absent counts as 1";
    EXPECT_TRUE(d.scStartMenu);
    EXPECT_EQ(9, d.SKIN);
    EXPECT_FALSE(d.installPath.empty());
    // The long form may differ in letter case from the folder's path, so the comparison ignores
    // case.
    EXPECT_EQ(0, lstrcmpiW(dir.path().c_str(), d.installPath.c_str())) << testing::PrintToString(d.installPath.str());

    // 5 is accepted because the tail's LANGUAGES, 0 and 5, include it. The 9 stored next is not
    // among them, so the answer falls back to 0, the tail's Default_LANG. The new value counts
    // without another parse.
    EXPECT_EQ(5, parser.GetCurrentLanguageId());
    EXPECT_EQ(L"fr", parser.GetCurrentLanguageCode());
    ASSERT_TRUE(Utils::RegWriteDword(hkcu, init.c_str(), L"CURRENT_LANG_ID", 9));
    EXPECT_EQ(0, parser.GetCurrentLanguageId()) << "a stored language the tail no longer offers";
}

TEST(Registry, UpdateReadWithoutAnInstallation)
{
    TestKey key;  // nothing is written under it
    testutil::TempDir dir;
    TailParserST parser;
    // Texts with no counterpart in the registry must survive the parse, even though the tail has a
    // SERIAL section.
    parser.Data().SERIAL = L"kept";
    parser.Data().installPath = L"C:\\kept";
    EXPECT_TRUE(parser.ParseTailForUpdate(WriteTail(dir, UpdateTail(key.name()))));
    const TailData& d = parser.Data();
    // The absent flags count as set, and the absent skin gives 0 rather than the tail's 4.
    EXPECT_TRUE(d.scDesktop && d.scQuickLaunch && d.scStartMenu);
    EXPECT_EQ(0, d.SKIN);
    EXPECT_EQ(L"kept", d.SERIAL.view());
    EXPECT_EQ(L"C:\\kept", d.installPath.view());
    EXPECT_EQ(0, parser.GetCurrentLanguageId()) << "no stored choice, no LANG: the default language";
    EXPECT_EQ(L"en", parser.GetCurrentLanguageCode());

    // A BINPATH that does not exist has no long form: installPath stays.
    const std::wstring init = L"SOFTWARE\\" + key.name() + L"\\vesko\\INIT";
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, init.c_str(), L"BINPATH", L"C:\\no\\such\\folder"));
    EXPECT_TRUE(parser.ParseTailForUpdate(WriteTail(dir, UpdateTail(key.name()))));
    EXPECT_EQ(L"C:\\kept", parser.Data().installPath.view());
}

TEST(Registry, CurrentLanguageCodeOutsideTheTableIsEmpty)
{
    TestKey key;
    TailParserST parser;
    parser.Data().BRAND_BACKEND_NAME = key.name();
    // 400 is offered by the record yet has no entry in the code table. The id is checked against
    // the offered list alone, so 400 comes back, and only the lookup of its code yields an empty
    // text.
    parser.Data().languages = {0, 400};
    const std::wstring init = L"SOFTWARE\\" + key.name() + L"\\vesko\\INIT";
    ASSERT_TRUE(Utils::RegWriteDword(HKEY_CURRENT_USER, init.c_str(), L"CURRENT_LANG_ID", 400));
    EXPECT_EQ(400, parser.GetCurrentLanguageId());
    EXPECT_EQ(L"", parser.GetCurrentLanguageCode());
}

TEST(TailFile, TailIniBesideTheProgramTakesPrecedence)
{
    // The test program's own folder: a tail.ini there would change what it reads.
    const std::wstring beside = testutil::ProgramFolder() + L"\\tail.ini";
    // Stops before the test would overwrite, and later delete, a file it did not make.
    ASSERT_FALSE(testutil::FileExists(beside)) << "left over from an earlier run";
    const std::wstring self = Utils::GetTailFilePath();
    // The expected name has 16 characters. Without a tail.ini the program's own file is the tail.
    EXPECT_EQ(0, lstrcmpiW(self.substr(self.size() - 16).c_str(), L"quenlo_tests.exe"));

    ASSERT_TRUE(testutil::WriteText(beside, "[BRAND_NAME]\r\nvalue=FromTailIni\r\n"));
    const std::wstring chosen = Utils::GetTailFilePath();
    TailParserST parser;
    parser.ParseTail(chosen);
    DeleteFileW(beside.c_str());
    EXPECT_EQ(0, lstrcmpiW(beside.c_str(), chosen.c_str()));
    EXPECT_EQ(L"FromTailIni", parser.Data().BRAND_NAME.view());
    EXPECT_EQ(-1, parser.Data().SKIN) << "a tail.ini without SKIN gives no skin";
}

// A section of one value, put together at run time: this test program's own file must not hold
// a key section, or its own tail would pin one.
std::string Section(const std::string& name, const std::string& value)
{
    return "[" + name + "]\r\nvalue=" + value + "\r\n";
}

TEST(TailFile, ATailIniBesideIsIgnoredOnlyWhenTheProgramsOwnTailPinsAPackageKey)
{
    const std::string key = "PACKAGE_KEY";
    // A key section with an empty value pins nothing, so the third row behaves like the second and
    // tail.ini wins.
    const struct {
        std::string programTail;
        bool iniIgnored;
    } cases[] = {
        {Section("BRAND_NAME", "Signed") + Section(key, "MFkwEw"), true},
        {Section("BRAND_NAME", "Signed"), false},
        {Section("BRAND_NAME", "Signed") + Section(key, ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programTail);
        testutil::TempDir folder;
        const std::wstring program = folder.Join(L"Brand Setup.exe");
        const std::wstring beside = folder.Join(L"tail.ini");
        // The program's sections sit after its code, as a stamped file has them.
        ASSERT_TRUE(testutil::WriteText(program, "MZ\x90\r\n" + c.programTail));
        // The key in tail.ini must not count: in the last two rows it is there and the file is
        // still chosen.
        ASSERT_TRUE(testutil::WriteText(beside, Section("BRAND_NAME", "Dropped") + Section(key, "other")));
        testutil::LogTail log;
        EXPECT_EQ(c.iniIgnored ? program : beside, Utils::TailFileFor(program));
        // Checks both ways: the entry must be there when tail.ini is ignored and must be missing
        // when it is chosen.
        EXPECT_EQ(c.iniIgnored, testutil::LogHasEntry(log, L"Utils::GetTailFilePath",
                                                      beside + L" is ignored: the program's own tail pins a PACKAGE_KEY"));
    }
    // Without a tail.ini the program is read as ever, with or without a key.
    testutil::TempDir alone;
    const std::wstring program = alone.Join(L"Quenlo.exe");
    ASSERT_TRUE(testutil::WriteText(program, "MZ\r\n" + Section(key, "MFkwEw")));
    EXPECT_EQ(program, Utils::TailFileFor(program));
}

}  // namespace
