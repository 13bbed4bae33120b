#include "archive/install_async.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/extract_files_win.h"
#include "archive/zip_builder.h"
#include "base/win_handles.h"
#include "support/win_test_util.h"

namespace {

using testutil::FileExists;
using testutil::TempDir;
using ziptest::Entry;

struct Posted {
    UINT message;
    WPARAM number;
    LPARAM value;
    bool operator==(const Posted& o) const { return message == o.message && number == o.number && value == o.value; }
};

void PrintTo(const Posted& p, std::ostream* os) { *os << p.message << "(" << p.number << ", " << p.value << ")"; }

// A hidden window of the test thread that collects what an extraction posts to it.
class Listener {
public:
    Listener() : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~Listener() { DestroyWindow(window_); }
    HWND window() const { return window_; }

    // Pumps until 4036 arrived (or 30 s passed) and returns the extraction's messages in order.
    std::vector<Posted> WaitForEnd()
    {
        std::vector<Posted> got;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 30000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == window_ && msg.message >= VSInstall::kUnzipStartMessage &&
                    msg.message <= VSInstall::kUnzipCompleteMessage) {
                    got.push_back({msg.message, msg.wParam, msg.lParam});
                    if (msg.message == VSInstall::kUnzipCompleteMessage) return got;
                } else {
                    DispatchMessageW(&msg);
                }
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
        ADD_FAILURE() << "no 4036 within 30 s";
        return got;
    }

private:
    HWND window_;
};

std::wstring WriteArchive(const std::wstring& path, const std::vector<Entry>& entries)
{
    const auto bytes = ziptest::Build(entries);
    EXPECT_TRUE(testutil::WriteBytes(path, bytes.data(), bytes.size()));
    return path;
}

std::string Read(const std::wstring& path)
{
    const std::vector<char> bytes = testutil::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<Posted> Extract(const std::wstring& dest, const std::wstring& zip, int number = 1)
{
    Listener listener;
    EXPECT_TRUE(VSInstall::InstallAsync(dest, zip, listener.window(), number));
    return listener.WaitForEnd();
}

constexpr UINT kStart = VSInstall::kUnzipStartMessage;
constexpr UINT kStep = VSInstall::kUnzipStepMessage;
constexpr UINT kEnd = VSInstall::kUnzipCompleteMessage;

TEST(InstallAsync, ExtractsNestedEntriesAnnouncesEachAndDeletesTheArchive)
{
    TempDir dir;
    const std::wstring zip = WriteArchive(dir.Join(L"bundle.zip"), {ziptest::File("bin.zip", ziptest::Sample(70000, 1)),
                                                                     ziptest::Folder("media/"),
                                                                     ziptest::File("a/b/7za.exe", "tool")});
    const std::wstring dest = dir.Join(L"bundle\\");
    EXPECT_EQ(Extract(dest, zip, 0), (std::vector<Posted>{{kStart, 0, 3}, {kStep, 0, 1}, {kStep, 0, 2},
                                                            {kStep, 0, 3}, {kEnd, 0, 1}}));
    EXPECT_EQ(Read(dest + L"bin.zip"), ziptest::Sample(70000, 1));
    EXPECT_EQ(Read(dest + L"a\\b\\7za.exe"), "tool");
    EXPECT_NE(GetFileAttributesW((dest + L"media").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(FileExists(zip));
}

TEST(InstallAsync, FailuresKeepTheArchive)
{
    TempDir dir;
    Entry badCrc = ziptest::File("second.txt", ziptest::Sample(9000, 4));
    badCrc.badCrc = true;
    Entry bomb = ziptest::File("second.txt", ziptest::Sample(9000, 5));
    bomb.overrideSize = true;
    bomb.declaredSize = 0xFFFFFFF0u;
    std::vector<unsigned char> cut = ziptest::Build({ziptest::File("a.txt", "a")});
    cut.resize(cut.size() - 10);
    testutil::WriteBytes(dir.Join(L"cut.zip"), cut.data(), cut.size());
    testutil::WriteText(dir.Join(L"in-the-way"), "a file");
    struct Row {
        const wchar_t* zip;
        std::vector<Entry> entries;
        const wchar_t* dest;
        std::vector<Posted> posted;
    };
    const Row rows[] = {
        {L"empty.zip", {}, L"out1\\", {{kEnd, 1, 0}}},
        {L"crc.zip", {ziptest::File("first.txt", "first"), badCrc}, L"out2\\", {{kStart, 1, 2}, {kStep, 1, 1}, {kEnd, 1, 0}}},
        {L"bomb.zip", {ziptest::File("first.txt", "first"), bomb}, L"out5\\", {{kStart, 1, 2}, {kStep, 1, 1}, {kEnd, 1, 0}}},
        // The cut end record still opens (minizip reads the missing bytes as zeros); the
        // central directory it points to then is not there.
        {L"cut.zip", {}, L"out3\\", {{kStart, 1, 1}, {kEnd, 1, 0}}},
        {L"file.zip", {ziptest::File("a.txt", "a")}, L"in-the-way", {{kStart, 1, 1}, {kEnd, 1, 0}}},
        {L"missing.zip", {}, L"out4\\", {{kEnd, 1, 0}}},
    };
    for (const Row& row : rows) {
        const std::wstring zip = dir.Join(row.zip);
        if (!row.entries.empty() || std::wstring(row.zip) == L"empty.zip") WriteArchive(zip, row.entries);
        EXPECT_EQ(Extract(dir.Join(row.dest), zip), row.posted) << testing::PrintToString(std::wstring(row.zip));
        if (std::wstring(row.zip) != L"missing.zip") {
            EXPECT_TRUE(FileExists(zip));
        }
    }
    EXPECT_EQ(Read(dir.Join(L"out2\\first.txt")), "first");
    EXPECT_EQ(Read(dir.Join(L"out5\\first.txt")), "first");
    EXPECT_EQ(Read(dir.Join(L"in-the-way")), "a file");
}

// A file that is in use (open without write sharing, as a running program is) is moved aside to
// ".old" and written anew; an older ".old" goes first.
TEST(InstallAsync, TargetInUseIsRenamedToOldAndRewritten)
{
    TempDir dir;
    const std::wstring dest = dir.Join(L"bin\\");
    CreateDirectoryW(dest.c_str(), nullptr);
    testutil::WriteText(dest + L"client.exe", "running");
    testutil::WriteText(dest + L"client.exe.old", "older");
    SetFileAttributesW((dest + L"client.exe.old").c_str(), FILE_ATTRIBUTE_READONLY);
    base::FileHandle held(CreateFileW((dest + L"client.exe").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), {ziptest::File("client.exe", "new build")});
    EXPECT_EQ(Extract(dest, zip).back(), (Posted{kEnd, 1, 1}));
    EXPECT_EQ(Read(dest + L"client.exe"), "new build");
    held.reset();
    EXPECT_EQ(Read(dest + L"client.exe.old"), "running");
}

// In a folder the extraction made itself, an entry named like another's backup goes as that
// backup would: the ".old" rule is the same whoever made the folder, whatever the case.
TEST(InstallAsync, AnEntryNamedLikeABackupGoesInANewFolderToo)
{
    TempDir dir;
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), {ziptest::File("sub/client.exe.OLD", "entry"),
                                                                  ziptest::File("sub/client.exe", "client"),
                                                                  ziptest::File("sub/other.dll", "other")});
    const std::wstring dest = dir.Join(L"fresh\\");
    EXPECT_EQ(Extract(dest, zip).back(), (Posted{kEnd, 1, 1}));
    EXPECT_EQ(Read(dest + L"sub\\client.exe"), "client");
    EXPECT_EQ(Read(dest + L"sub\\other.dll"), "other");
    EXPECT_FALSE(FileExists(dest + L"sub\\client.exe.OLD"));
}

// Entries whose names differ only in case are one file: the later one overwrites the earlier,
// however soon after it comes, and every later entry still lands.
TEST(InstallAsync, AnEntryOverwritesAnEarlierOneOfTheSameNameInOtherCase)
{
    TempDir dir;
    std::vector<Entry> entries{ziptest::File("sub/Client.dll", "first"), ziptest::File("SUB/client.DLL", "second")};
    for (int i = 0; i < 6; ++i) entries.push_back(ziptest::File("sub/f" + std::to_string(i), std::to_string(i)));
    entries.push_back(ziptest::File("sub/CLIENT.dll", "third"));
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), entries);
    const std::wstring dest = dir.Join(L"out\\");
    const std::vector<Posted> posted = Extract(dest, zip);
    ASSERT_EQ(posted.size(), entries.size() + 2);
    EXPECT_EQ(posted.back(), (Posted{kEnd, 1, 1}));
    EXPECT_EQ(Read(dest + L"sub\\client.dll"), "third");
    EXPECT_EQ(Read(dest + L"sub\\f5"), "5");
    EXPECT_FALSE(FileExists(dest + L"sub\\client.dll.old"));
}

// The finisher closes what it was handed, with its time, before it posts what came after; until
// everything is done it tells which paths may still be open.
TEST(InstallAsync, TheFinisherClosesInOrderAndKnowsWhatMayStillBeOpen)
{
    TempDir dir;
    const std::wstring path = dir.Join(L"client.dll");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time;
    ASSERT_TRUE(Utils::EntryFileTime(0x4ECF5A8F, &time));
    Listener listener;
    archive::EntryFinisher finisher;
    // The first few jobs run at once; the ones after go to the finisher's thread.
    for (LPARAM i = 0; i < 8; ++i) finisher.Post(listener.window(), kStep, 1, i);
    finisher.Close(file, &time, path);
    finisher.Post(listener.window(), kStep, 1, 8);
    EXPECT_TRUE(finisher.MayHold(dir.Join(L"CLIENT.DLL")));
    EXPECT_TRUE(finisher.MayHold(dir.Join(L"CLIENT~1.DLL")));
    EXPECT_FALSE(finisher.MayHold(dir.Join(L"client.dll.old")));
    finisher.Wait();
    EXPECT_FALSE(finisher.MayHold(path));
    base::FileHandle again(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(again.valid()) << "still open after Wait";
    FILETIME written;
    ASSERT_TRUE(GetFileTime(again.get(), nullptr, nullptr, &written));
    EXPECT_EQ(CompareFileTime(&written, &time), 0);
    std::vector<LPARAM> posted;
    MSG msg;
    while (PeekMessageW(&msg, listener.window(), kStep, kStep, PM_REMOVE)) posted.push_back(msg.lParam);
    EXPECT_EQ(posted, (std::vector<LPARAM>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Writes go through the finisher too: in order, and once one fails the file takes no more and
// the entry learns it, however early or late in the file that was.
TEST(InstallAsync, TheFinisherWritesInOrderAndReportsAFailedWrite)
{
    TempDir dir;
    for (int early : {1, 0}) {  // the first jobs run at once, the later ones on the thread
        archive::EntryFinisher finisher;
        if (!early) {
            for (int i = 0; i < 8; ++i) finisher.Post(nullptr, 0, 0, 0);
        }
        const std::wstring path = dir.Join(early ? L"early.bin" : L"late.bin");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string a(70000, 'a'), b(5, 'b');
        EXPECT_TRUE(finisher.Write(file, a.data(), static_cast<unsigned>(a.size())));
        EXPECT_TRUE(finisher.Write(file, b.data(), static_cast<unsigned>(b.size())));
        EXPECT_TRUE(finisher.FinishWriting());
        finisher.Close(file, nullptr, path);
        finisher.Wait();
        EXPECT_EQ(Read(path), a + b);

        HANDLE readOnly = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
        finisher.Write(readOnly, b.data(), static_cast<unsigned>(b.size()));
        finisher.Wait();
        EXPECT_FALSE(finisher.Write(readOnly, b.data(), static_cast<unsigned>(b.size()))) << early;
        EXPECT_FALSE(finisher.FinishWriting()) << early;
        EXPECT_TRUE(finisher.FinishWriting()) << "the next file starts clean";
        finisher.Close(readOnly, nullptr, path);
    }
}

TEST(InstallAsync, ReadOnlyTargetIsOverwrittenInPlace)
{
    TempDir dir;
    const std::wstring dest = dir.Join(L"bin\\");
    CreateDirectoryW(dest.c_str(), nullptr);
    testutil::WriteText(dest + L"client.dll", "old");
    SetFileAttributesW((dest + L"client.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), {ziptest::File("client.dll", "new")});
    EXPECT_EQ(Extract(dest, zip).back(), (Posted{kEnd, 1, 1}));
    EXPECT_EQ(Read(dest + L"client.dll"), "new");
    EXPECT_FALSE(FileExists(dest + L"client.dll.old"));
}

TEST(InstallAsync, FilesCarryTheEntryTimeAsCreationAndLastWriteTime)
{
    TempDir dir;
    Entry entry = ziptest::File("timed.txt", "t");
    entry.dosDateTime = (((2021 - 1980) << 9 | 3 << 5 | 14) << 16) | (15 << 11 | 9 << 5 | 26 / 2);
    const std::wstring zip = WriteArchive(dir.Join(L"t.zip"), {entry});
    ASSERT_EQ(Extract(dir.Join(L"out"), zip).back(), (Posted{kEnd, 1, 1}));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(dir.Join(L"out\\timed.txt").c_str(), GetFileExInfoStandard, &data));
    for (const FILETIME& t : {data.ftCreationTime, data.ftLastWriteTime}) {
        FILETIME local;
        SYSTEMTIME s;
        ASSERT_TRUE(FileTimeToLocalFileTime(&t, &local));
        ASSERT_TRUE(FileTimeToSystemTime(&local, &s));
        EXPECT_EQ(s.wYear, 2021);
        EXPECT_EQ(s.wMonth, 3);
        EXPECT_EQ(s.wDay, 14);
        EXPECT_EQ(s.wHour, 15);
        EXPECT_EQ(s.wMinute, 9);
        EXPECT_EQ(s.wSecond, 26);
    }
}

// Folder and archive names outside the ANSI code page: the wide file API handles them.
TEST(InstallAsync, WorksInAFolderOutsideTheAnsiCodePage)
{
    TempDir dir;
    const std::wstring user = dir.Join(L"\u0410\u043d\u043d\u0430 \u0395\u03bb\u03ad\u03bd\u03b7");
    ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
    const std::wstring zip = WriteArchive(user + L"\\\u0440\u0430\u0441\u043f\u0430\u043a.zip",
                                          {ziptest::File("bin/client.exe", "client")});
    EXPECT_EQ(Extract(user + L"\\\u03c0\u03c1\u03cc\u03b3\u03c1\u03b1\u03bc\u03bc\u03b1\\", zip),
              (std::vector<Posted>{{kStart, 1, 1}, {kStep, 1, 1}, {kEnd, 1, 1}}));
    EXPECT_EQ(Read(user + L"\\\u03c0\u03c1\u03cc\u03b3\u03c1\u03b1\u03bc\u03bc\u03b1\\bin\\client.exe"), "client");
    EXPECT_FALSE(FileExists(zip));
}

// Hostile names fail their entry on the real file system, and nothing lands where they point.
TEST(InstallAsync, RefusedNamesWriteNothing)
{
    TempDir dir;
    const std::wstring dest = dir.Join(L"inner\\dest\\");
    const char* names[] = {"../escape.txt", "..\\..\\escape.txt", "ok.txt:stream", "NUL", "con.txt", "dot.", "blank ",
                           "C:escape.txt"};
    for (const char* name : names) {
        const std::wstring zip = WriteArchive(dir.Join(L"evil.zip"), {ziptest::File("ok.txt", "ok"), ziptest::File(name, "evil")});
        EXPECT_EQ(Extract(dest, zip), (std::vector<Posted>{{kStart, 1, 2}, {kStep, 1, 1}, {kEnd, 1, 0}})) << name;
        EXPECT_FALSE(FileExists(dir.Join(L"inner\\escape.txt"))) << name;
        EXPECT_FALSE(FileExists(dir.Join(L"escape.txt"))) << name;
        EXPECT_FALSE(FileExists(dest + L"ok.txt:stream")) << name;
        EXPECT_FALSE(FileExists(dest + L"dot")) << name;
        EXPECT_FALSE(FileExists(dest + L"blank")) << name;
        EXPECT_EQ(Read(dest + L"ok.txt"), "ok") << name;
    }
}

// Whether the file can be opened without sharing: nothing of the extraction holds it any more.
bool NotHeld(const std::wstring& path)
{
    base::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return file.valid();
}

// Where an entry of the given name lands below dest.
std::wstring Under(const std::wstring& dest, const std::string& name)
{
    std::wstring path = dest + std::wstring(name.begin(), name.end());
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    return path;
}

std::vector<Posted> Steps(long from, long to)
{
    std::vector<Posted> steps;
    for (long i = from; i <= to; ++i) steps.push_back({kStep, 1, i});
    return steps;
}

// Many entries in folders the extraction makes go to its helper threads; a folder entry and a
// name a ".old" lookup could find go in order between them. Every entry is announced once, in
// order, after its file is whole, closed and timed.
TEST(InstallAsync, ManyNewFilesAreAnnouncedInOrderEachWhole)
{
    TempDir dir;
    std::vector<Entry> entries;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "c/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
        if (i == 100) entries.push_back(ziptest::Folder("c/empty/"));
        if (i == 200) entries.push_back(ziptest::File("c/d1/gold.bin", "in order"));
        Entry entry = ziptest::File(name, ziptest::Sample(i % 50 == 0 ? 200000 + i : 10 + 37 * i, i));
        entry.deflate = i % 3 != 0;
        entry.dosDateTime = (((2020 - 1980) << 9 | 1 << 5 | (1 + i % 28)) << 16) | (10 << 11);
        entries.push_back(entry);
    }
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), entries);
    const std::wstring dest = dir.Join(L"out\\");
    std::vector<Posted> expected{{kStart, 1, static_cast<LPARAM>(entries.size())}};
    for (const Posted& step : Steps(1, static_cast<long>(entries.size()))) expected.push_back(step);
    expected.push_back({kEnd, 1, 1});
    EXPECT_EQ(Extract(dest, zip), expected);
    for (const Entry& entry : entries) {
        const std::wstring path = Under(dest, entry.name);
        if (path.back() == L'\\') {
            EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
            continue;
        }
        ASSERT_EQ(Read(path), entry.data) << entry.name;
        ASSERT_TRUE(NotHeld(path)) << entry.name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        FILETIME expectedTime;
        ASSERT_TRUE(Utils::EntryFileTime(entry.dosDateTime, &expectedTime));
        EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &expectedTime), 0) << entry.name;
        EXPECT_EQ(CompareFileTime(&data.ftCreationTime, &expectedTime), 0) << entry.name;
    }
    EXPECT_FALSE(FileExists(zip));
}

// One bad entry among many that helpers write ahead of it: what the extraction leaves is what
// an extraction in order leaves. The entries before it are there, it is written as far as it
// went under its own name, and nothing after it is: no file, no folder made only for later
// entries, nothing held open.
TEST(InstallAsync, ABadEntryAmongManyLeavesNothingAfterIt)
{
    TempDir dir;
    Entry badCrc = ziptest::File("", ziptest::Sample(30000, 7));
    badCrc.badCrc = true;
    Entry shortData = ziptest::File("", ziptest::Sample(30000, 8));
    shortData.overrideSize = true;
    shortData.declaredSize = 40000;
    struct Row {
        const char* what;
        Entry bad;
        bool written;  // the bad entry's file is there after the failure
    };
    const Row rows[] = {{"bad CRC", badCrc, true}, {"data shorter than declared", shortData, true},
                        {"a refused name", ziptest::File("bad|name", "refused"), false}};
    constexpr int kBad = 150;
    for (const Row& row : rows) {
        std::vector<Entry> entries;
        for (int i = 0; i < 240; ++i) {
            // The entries after the bad one go into folders of their own too.
            const std::string folder = i > kBad + 3 ? "late" + std::to_string(i % 3) : "d" + std::to_string(i % 5);
            Entry entry = i == kBad ? row.bad : ziptest::File("", ziptest::Sample(100 + 53 * i, i));
            entry.name = "c/" + folder + "/" + (entry.name.empty() ? "f" + std::to_string(i) : entry.name);
            entries.push_back(entry);
        }
        const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), entries);
        const std::wstring dest = dir.Join(L"out\\");
        std::vector<Posted> expected{{kStart, 1, 240}};
        for (const Posted& step : Steps(1, kBad)) expected.push_back(step);
        expected.push_back({kEnd, 1, 0});
        EXPECT_EQ(Extract(dest, zip), expected) << row.what;
        for (int i = 0; i < 240; ++i) {
            const std::wstring path = Under(dest, entries[i].name);
            if (i < kBad) {
                ASSERT_EQ(Read(path), entries[i].data) << row.what << " " << i;
                ASSERT_TRUE(NotHeld(path)) << row.what << " " << i;
            } else if (i == kBad) {
                EXPECT_EQ(FileExists(path), row.written) << row.what;
                if (row.written) {
                    EXPECT_TRUE(NotHeld(path)) << row.what;
                }
                EXPECT_FALSE(FileExists(path + L".old")) << row.what;
            } else {
                ASSERT_FALSE(FileExists(path)) << row.what << " " << i;
            }
        }
        for (const wchar_t* late : {L"c\\late0", L"c\\late1", L"c\\late2"}) {
            EXPECT_EQ(GetFileAttributesW((dest + late).c_str()), INVALID_FILE_ATTRIBUTES) << row.what;
        }
        EXPECT_TRUE(FileExists(zip)) << row.what;
        testutil::RemoveTree(dest);
    }
}

// Entries of the same name (in any case) far apart and close together: each later one
// overwrites the earlier, whichever thread got to it first.
TEST(InstallAsync, RepeatedNamesAmongManyEndWithTheLastOne)
{
    TempDir dir;
    std::vector<Entry> entries;
    for (int i = 0; i < 200; ++i) {
        const bool repeated = i == 10 || i == 11 || i == 13 || i == 90 || i == 199;
        entries.push_back(ziptest::File(repeated ? (i % 2 ? "c/sub/Dup.txt" : "C/SUB/dup.TXT")
                                                 : "c/sub/f" + std::to_string(i),
                                        "entry " + std::to_string(i)));
    }
    const std::wstring zip = WriteArchive(dir.Join(L"bin.zip"), entries);
    const std::wstring dest = dir.Join(L"out\\");
    const std::vector<Posted> posted = Extract(dest, zip);
    std::vector<Posted> expected{{kStart, 1, 200}};
    for (const Posted& step : Steps(1, 200)) expected.push_back(step);
    expected.push_back({kEnd, 1, 1});
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(Read(dest + L"c\\sub\\dup.txt"), "entry 199");
    EXPECT_EQ(Read(dest + L"c\\sub\\f198"), "entry 198");
    EXPECT_FALSE(FileExists(dest + L"c\\sub\\dup.txt.old"));
}

// The short name the file system answers to for a long one, as the entry of an archive names it.
std::string ShortName(const std::wstring& longPath)
{
    wchar_t alias[MAX_PATH];
    const DWORD length = GetShortPathNameW(longPath.c_str(), alias, MAX_PATH);
    EXPECT_GT(length, 0u);
    std::wstring name(alias, length);
    name = name.substr(name.rfind(L'\\') + 1);
    EXPECT_NE(name.find(L'~'), std::wstring::npos) << "no short name for the test to use";
    return std::string(name.begin(), name.end());
}

// An entry named like the short name of a file or folder that is there writes nothing through
// it, moves nothing aside and fails.
TEST(InstallAsync, AShortNameOfTheUsersFileOrFolderIsNotWrittenThrough)
{
    TempDir dir;
    const std::wstring dest = dir.Join(L"bin\\");
    ASSERT_TRUE(Utils::EnsureFolder(dest + L"ShortFolderName"));
    testutil::WriteText(dest + L"ImportantSettings.cfg", "the user's");
    const std::string file = ShortName(dest + L"ImportantSettings.cfg");
    const std::string folder = ShortName(dest + L"ShortFolderName");
    for (const std::string& name : {file, folder + "/evil.txt", folder + "/", folder + "/sub/evil.txt"}) {
        Entry entry = name.back() == '/' ? ziptest::Folder(name) : ziptest::File(name, "evil");
        const std::wstring zip = WriteArchive(dir.Join(L"alias.zip"), {entry});
        EXPECT_EQ(Extract(dest, zip), (std::vector<Posted>{{kStart, 1, 1}, {kEnd, 1, 0}})) << name;
        EXPECT_EQ(Read(dest + L"ImportantSettings.cfg"), "the user's") << name;
        EXPECT_FALSE(FileExists(dest + L"ImportantSettings.cfg.old")) << name;
        EXPECT_FALSE(FileExists(dest + L"ShortFolderName\\evil.txt")) << name;
        EXPECT_FALSE(FileExists(dest + L"ShortFolderName\\sub")) << name;
    }
}

// The same for a file the archive wrote itself, few entries (in order) or many (beside the
// helpers): the extraction stops at the short name and the file keeps what it was given.
TEST(InstallAsync, AShortNameOfAFileOfTheSameArchiveIsNotWrittenThrough)
{
    TempDir dir;
    testutil::WriteText(dir.Join(L"ImportantSettings.cfg"), "");
    const std::string alias = ShortName(dir.Join(L"ImportantSettings.cfg"));
    for (int before : {0, 60}) {
        std::vector<Entry> entries;
        for (int i = 0; i < before; ++i) entries.push_back(ziptest::File("c/f" + std::to_string(i), ziptest::Sample(500, i)));
        entries.push_back(ziptest::File("c/ImportantSettings.cfg", "from the archive"));
        entries.push_back(ziptest::File("c/" + alias, "through the short name"));
        entries.push_back(ziptest::File("c/after.txt", "after"));
        const std::wstring zip = WriteArchive(dir.Join(L"same.zip"), entries);
        const std::wstring dest = dir.Join(L"out" + std::to_wstring(before) + L"\\");
        std::vector<Posted> expected{{kStart, 1, static_cast<LPARAM>(entries.size())}};
        for (const Posted& step : Steps(1, before + 1)) expected.push_back(step);
        expected.push_back({kEnd, 1, 0});
        EXPECT_EQ(Extract(dest, zip), expected) << before;
        EXPECT_EQ(Read(dest + L"c\\ImportantSettings.cfg"), "from the archive") << before;
        EXPECT_FALSE(FileExists(dest + L"c\\ImportantSettings.cfg.old")) << before;
        EXPECT_FALSE(FileExists(dest + L"c\\after.txt")) << before;
    }
}

// Names flagged as UTF-8 are read as UTF-8 on the real file system too, letters of any script.
TEST(InstallAsync, NamesFlaggedAsUtf8GetTheirLetters)
{
    TempDir dir;
    Entry greek = ziptest::File("caf\xc3\xa9/\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7 \xe2\x82\xac.txt", "utf-8");
    greek.flags = archive::kUtf8NameFlag;
    Entry plain = ziptest::File("caf\xc3\xa9.txt", "code page");
    const std::wstring zip = WriteArchive(dir.Join(L"names.zip"), {greek, plain});
    const std::wstring dest = dir.Join(L"out\\");
    EXPECT_EQ(Extract(dest, zip).back(), (Posted{kEnd, 1, 1}));
    EXPECT_EQ(Read(dest + L"caf\u00e9\\\u0395\u03bb\u03ad\u03bd\u03b7 \u20ac.txt"), "utf-8");
    // Without the flag the same bytes are two letters of the code page.
    EXPECT_FALSE(FileExists(dest + L"caf\u00e9.txt"));

    Entry broken = ziptest::File("caf\xe9.txt", "not UTF-8");
    broken.flags = archive::kUtf8NameFlag;
    const std::wstring bad = WriteArchive(dir.Join(L"bad.zip"), {broken});
    EXPECT_EQ(Extract(dir.Join(L"bad\\"), bad).back(), (Posted{kEnd, 1, 0}));
}

TEST(InstallAsync, FolderHelpers)
{
    TempDir dir;
    EXPECT_FALSE(Utils::EnsureFolder(L""));
    EXPECT_TRUE(Utils::EnsureFolder(dir.Join(L"x\\y\\\\z\\")));
    EXPECT_NE(GetFileAttributesW(dir.Join(L"x\\y\\z").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    testutil::WriteText(dir.Join(L"file"), "f");
    EXPECT_FALSE(Utils::EnsureFolder(dir.Join(L"file")));
    EXPECT_FALSE(Utils::EnsureFolder(dir.Join(L"file\\below")));
    EXPECT_TRUE(Utils::EnsureParentFolder(dir.Join(L"p\\q\\name.txt")));
    EXPECT_NE(GetFileAttributesW(dir.Join(L"p\\q").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(Utils::EnsureParentFolder(L"name.txt"));
}

}  // namespace
