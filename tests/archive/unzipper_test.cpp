/*
 * Runs the unzipper on archives built in memory and looks at what it would have left on disk.
 * ziptest::Build makes the bytes, some tests then patch them, and Extract opens them through a
 * memory source and passes them to ExtractAllEntries. That writes through MemoryFiles and reports
 * progress to Recorded, and the tests compare both with what they expect. Each extraction gets a
 * fresh MemoryFiles, so a file or folder found afterwards comes from that run or from the test's
 * own setup.
 */
#include "archive/unzipper.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "archive/memory_zip_io.h"
#include "archive/zip_builder.h"

namespace {

using ziptest::Entry;

const std::wstring kDest = L"C:\\dest\\";

// A file system in memory: what the extraction created, wrote, renamed and timed.
class MemoryFiles : public archive::IExtractFiles {
public:
    // Content by full path. Keys are compared exactly, so unlike on a Windows volume, case matters
    // here.
    std::map<std::wstring, std::string> files;
    // Folders are kept without a trailing backslash, the form Trim returns. The drive is there
    // from the start, so a run that made nothing leaves exactly this set.
    std::set<std::wstring> folders{L"C:"};
    std::map<std::wstring, uint32_t> times;
    std::map<std::wstring, int64_t> unixTimes;
    // Practically unlimited unless a test lowers it. Writing does not reduce it, so a test sets
    // the figure that each entry will see.
    uint64_t freeBytes = UINT64_MAX;

    // Latin-1 stands in for the ANSI code page; UTF-8 of one and two bytes is enough here.
    bool EntryNameToWide(const std::string& name, bool utf8, std::wstring* wide) override
    {
        wide->clear();
        for (size_t i = 0; i < name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            // Without the UTF-8 flag each byte becomes the character of the same value, so this
            // reading cannot fail.
            if (!utf8 || c < 0x80) {
                wide->push_back(c);
            } else if ((c & 0xE0) == 0xC0 && i + 1 < name.size() && (name[i + 1] & 0xC0) == 0x80) {
                // Five bits of the lead byte and six of the next one: C3 A9 gives 3 << 6 | 0x29 =
                // 0xE9. The increment consumes the second byte, so the loop does not read it
                // again.
                wide->push_back(static_cast<wchar_t>((c & 0x1F) << 6 | (name[++i] & 0x3F)));
            } else {
                // Reached by a stray continuation byte, a lead byte without its continuation, and
                // sequences of three or more bytes. The output may already hold the characters
                // before it.
                return false;
            }
        }
        return true;
    }
    // Files are looked up by the path as given and folders after trimming, so "C:\dest\" finds the
    // folder "C:\dest" but not a file of that name.
    archive::PathKind Probe(const std::wstring& path) override
    {
        if (files.count(path)) return archive::PathKind::File;
        return folders.count(Trim(path)) ? archive::PathKind::Folder : archive::PathKind::Missing;
    }
    // Creates missing parents first by calling itself on the path up to the last backslash: for
    // C:\dest\bin\data it adds C:\dest, then bin, then data. A file anywhere on the way makes the
    // whole call fail, and nothing is added below it.
    bool EnsureFolder(const std::wstring& path) override
    {
        const std::wstring trimmed = Trim(path);
        if (files.count(trimmed)) return false;
        if (folders.count(trimmed)) return true;
        const size_t cut = trimmed.rfind(L'\\');
        if (cut != std::wstring::npos && !EnsureFolder(trimmed.substr(0, cut))) return false;
        folders.insert(trimmed);
        return true;
    }
    bool EnsureParentFolder(const std::wstring& filePath) override
    {
        const size_t cut = filePath.rfind(L'\\');
        return cut != std::wstring::npos && EnsureFolder(filePath.substr(0, cut));
    }
    uint64_t FreeBytes(const std::wstring&) override { return freeBytes; }
    // Empties an existing file, as a create that overwrites does, and makes its path the target of
    // the writes and times that follow. There is a single target, so outputs can't be nested.
    bool CreateOutput(const std::wstring& path) override
    {
        if (folders.count(path)) return false;
        open_ = path;
        files[path].clear();
        return true;
    }
    bool WriteOutput(const void* data, unsigned size) override
    {
        // Appends to the file named by the last CreateOutput, so content arrives in the order of
        // the calls.
        files[open_].append(static_cast<const char*>(data), size);
        return true;
    }
    void CloseOutput() override { open_.clear(); }
    // Has to come before CloseOutput, which clears the path the times are stored under. A Unix
    // time is recorded only when the entry has one, so tests can tell a missing time from a zero
    // one.
    bool SetOutputTime(const archive::UnzipEntryInfo& entry) override
    {
        times[open_] = entry.dosDateTime;
        if (entry.hasUnixTime) unixTimes[open_] = entry.unixTime;
        return true;
    }
    bool RemoveFile(const std::wstring& path) override { return files.erase(path) == 1; }
    // Does not replace an existing target, so a caller that wants the name free has to remove or
    // move the file there first.
    bool Rename(const std::wstring& from, const std::wstring& to) override
    {
        if (!files.count(from) || files.count(to)) return false;
        files[to] = files[from];
        files.erase(from);
        return true;
    }

private:
    static std::wstring Trim(std::wstring path)
    {
        while (path.size() > 1 && path.back() == L'\\') path.pop_back();
        return path;
    }
    std::wstring open_;
};

// Keeps every call in order instead of the last value, so a repeated, missing or misplaced event
// shows up in the comparison.
struct Recorded : archive::IExtractEvents {
    std::vector<long> counts;
    std::vector<long> done;
    void OnEntryCount(long count) override { counts.push_back(count); }
    void OnEntryDone(long n) override { done.push_back(n); }
};

// If opened is false, ok stays false as well, because the extraction was not started.
struct Outcome {
    bool opened = false;
    bool ok = false;
    Recorded events;
};

// The source is declared before the unzipper and therefore destroyed after it, so the unzipper can
// still use it while it closes. The caller's bytes have to outlive the call.
Outcome Extract(const std::vector<unsigned char>& bytes, MemoryFiles& files, const std::wstring& dest = kDest)
{
    Outcome run;
    archive::MemoryZipSource source(bytes.data(), bytes.size());
    archive::CUnzipper zip(files);
    run.opened = zip.OpenWith(source.Functions(), "memory");
    if (run.opened) run.ok = archive::ExtractAllEntries(zip, files, dest, run.events);
    return run;
}

TEST(Unzipper, ExtractsEveryEntryAndCountsThem)
{
    Entry stored = ziptest::File("plain.txt", "stored bytes");
    // One entry is stored and the other keeps the builder's default, so both ways of reading data
    // are covered.
    stored.deflate = false;
    Entry timed = ziptest::File("bin/data/big.bin", ziptest::Sample(100000, 7));
    timed.dosDateTime = 0x5A2E6C21;
    const auto bytes = ziptest::Build({stored, ziptest::Folder("empty/"), timed});
    MemoryFiles files;
    Outcome run = Extract(bytes, files);
    ASSERT_TRUE(run.opened);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.events.counts, std::vector<long>{3});
    EXPECT_EQ(run.events.done, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(files.files[L"C:\\dest\\plain.txt"], "stored bytes");
    EXPECT_EQ(files.files[L"C:\\dest\\bin\\data\\big.bin"], ziptest::Sample(100000, 7));
    EXPECT_TRUE(files.folders.count(L"C:\\dest\\empty"));
    EXPECT_EQ(files.times[L"C:\\dest\\bin\\data\\big.bin"], 0x5A2E6C21u);
    // The folder entry must not leave a file. Looking up a missing path with operator[] adds an
    // empty one, so this count also confirms that the lookups above found real files.
    EXPECT_EQ(files.files.size(), 2u);
}

TEST(Unzipper, AFolderWithoutItsAttributeIsStillAFolderAndADestinationWithoutSeparatorWorks)
{
    Entry folder = ziptest::Folder("res/");
    // Leaves the trailing slash of the name as the sign of a folder.
    folder.externalAttributes = 0;
    MemoryFiles files;
    Outcome run = Extract(ziptest::Build({folder, ziptest::File("res/a.txt", "a")}), files, L"C:\\dest");
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(files.folders.count(L"C:\\dest\\res"));
    EXPECT_EQ(files.files[L"C:\\dest\\res\\a.txt"], "a");
}

TEST(Unzipper, EmptyArchiveFailsWithoutCount)
{
    MemoryFiles files;
    Outcome run = Extract(ziptest::Build({}), files);
    EXPECT_FALSE(run.ok);
    // The count event must not come at all, not even with zero.
    EXPECT_TRUE(run.events.counts.empty());
    EXPECT_TRUE(files.files.empty());
}

TEST(Unzipper, DestinationThatIsAFileFailsAfterTheCount)
{
    MemoryFiles files;
    files.files[L"C:\\dest"] = "in the way";
    Outcome run = Extract(ziptest::Build({ziptest::File("a.txt", "a")}), files, L"C:\\dest");
    EXPECT_FALSE(run.ok);
    // The count is announced before the destination is prepared, so a listener sees it even when
    // no entry can be written.
    EXPECT_EQ(run.events.counts, std::vector<long>{1});
    EXPECT_TRUE(run.events.done.empty());
}

// Entries after a broken one are not written; the ones before stay.
TEST(Unzipper, BrokenEntryStopsTheExtractionAndKeepsWhatWasWritten)
{
    const std::string data = ziptest::Sample(5000, 3);
    Entry badCrc = ziptest::File("second.bin", data);
    badCrc.badCrc = true;
    Entry storedBadCrc = badCrc;
    storedBadCrc.deflate = false;
    Entry bomb = ziptest::File("second.bin", data);  // declares far more than it holds
    bomb.overrideSize = true;
    // Just under 4 GiB. MemoryFiles reports unlimited space here, so the entry has to fail for
    // another reason than a full volume.
    bomb.declaredSize = 0xFFFFFFF0u;
    Entry shorter = ziptest::File("second.bin", data);  // holds more than it declares
    shorter.overrideSize = true;
    shorter.declaredSize = 100;
    Entry unknownMethod = ziptest::File("second.bin", data);

    // A patchMethod of -1 leaves the built bytes alone; other values are written into the finished
    // archive.
    struct Row {
        const char* what;
        Entry entry;
        int patchMethod;
    };
    const Row rows[] = {{"bad CRC", badCrc, -1},
                        {"bad CRC, stored", storedBadCrc, -1},
                        {"huge declared size", bomb, -1},
                        {"smaller declared size", shorter, -1},
                        {"unknown method", unknownMethod, 99}};
    for (const Row& row : rows) {
        auto bytes = ziptest::Build({ziptest::File("first.txt", "first"), row.entry, ziptest::File("third.txt", "3")});
        if (row.patchMethod >= 0) {
            // Method field of the second local header and of its directory record.
            int locals = 0, centrals = 0;
            for (size_t i = 0; i + 4 < bytes.size(); ++i) {
                if (bytes[i] != 0x50 || bytes[i + 1] != 0x4b) continue;
                // The counter goes up only when the signature matches, and its old value of 1
                // picks the second record. The method is at offset 8 of a local header and at
                // offset 10 of a directory record. Both are patched so that they agree and the
                // unknown method itself is what gets refused.
                if (bytes[i + 2] == 3 && bytes[i + 3] == 4 && locals++ == 1) bytes[i + 8] = static_cast<unsigned char>(row.patchMethod);
                if (bytes[i + 2] == 1 && bytes[i + 3] == 2 && centrals++ == 1) bytes[i + 10] = static_cast<unsigned char>(row.patchMethod);
            }
        }
        MemoryFiles files;
        Outcome run = Extract(bytes, files);
        ASSERT_TRUE(run.opened) << row.what;
        EXPECT_FALSE(run.ok) << row.what;
        // Only the first entry is reported as done. What remains of second.bin is not checked, so
        // the tests leave that open.
        EXPECT_EQ(run.events.done, std::vector<long>{1}) << row.what;
        EXPECT_EQ(files.files[L"C:\\dest\\first.txt"], "first") << row.what;
        EXPECT_EQ(files.files.count(L"C:\\dest\\third.txt"), 0u) << row.what;
    }
}

// The free space is counted in whole clusters and a margin stays free: an extraction never
// fills the volume.
TEST(Unzipper, ADeclaredSizeTheVolumeCannotHoldFailsBeforeTheFileIsCreated)
{
    const auto bytes = ziptest::Build({ziptest::File("big.bin", ziptest::Sample(5000, 1))});
    // The 5000 bytes are expected to take two clusters, which holds for a cluster size from 2500
    // to 4999 bytes. With another size this figure and the rows below have to change.
    const uint64_t clusters = 2 * archive::kClusterBytes;
    struct Row {
        uint64_t free;
        bool ok;
    };
    // The second row would be enough for the bare size and fails because of the rounding. The last
    // two stand one byte below the limit and exactly on it.
    const Row rows[] = {{1000, false},
                        {5000 + archive::kFreeSpaceMargin, false},
                        {clusters + archive::kFreeSpaceMargin - 1, false},
                        {clusters + archive::kFreeSpaceMargin, true}};
    for (const Row& row : rows) {
        MemoryFiles files;
        files.freeBytes = row.free;
        Outcome run = Extract(bytes, files);
        EXPECT_EQ(run.ok, row.ok) << row.free;
        EXPECT_EQ(files.files.size(), row.ok ? 1u : 0u) << row.free;
    }
}

// Where the k-th record of the central directory (or local header) of an archive starts.
size_t Record(const std::vector<unsigned char>& bytes, unsigned char kind, int k)
{
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == kind && bytes[i + 3] == kind + 1 && k-- == 0) {
            return i;
        }
    }
    ADD_FAILURE() << "no record " << k;
    return 0;
}

// Writes the low byte first, the order ZIP uses for its numbers. The four bytes must already exist
// in the vector.
void Patch32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A directory whose entries share their data writes far more than the archive holds: refused
// before anything is made, the destination included.
TEST(Unzipper, EntriesThatShareTheirDataAreRefusedBeforeAnythingIsWritten)
{
    // One repeated letter deflates to very little, so 200 entries that share it would write 200
    // MiB from a small archive.
    const std::string big = std::string(1 << 20, 'z');
    std::vector<Entry> repeated{ziptest::File("f0", big)};
    for (int i = 1; i < 200; ++i) {
        repeated.push_back(ziptest::File("f" + std::to_string(i), big));
        // Points this directory record at the local header of entry 0 instead of giving it data of
        // its own.
        repeated.back().sameLocalAs = 0;
        repeated.back().name = "f0";  // the local header's name, as minizip checks it
    }
    std::vector<unsigned char> twice = ziptest::Build(repeated);

    // The second header inside the first entry's data.
    std::vector<unsigned char> overlapping =
        ziptest::Build({ziptest::File("a.bin", ziptest::Sample(20000, 1)), ziptest::File("b.bin", "b")});
    // Offset 42 of a directory record holds the position of its local header. The first entry
    // starts at 0 with a 30-byte header and the 5 letters of a.bin, so 135 is 100 bytes into its
    // data.
    Patch32(overlapping, Record(overlapping, 1, 1) + 42, 30 + 5 + 100);

    for (const auto* bytes : {&twice, &overlapping}) {
        MemoryFiles files;
        Outcome run = Extract(*bytes, files);
        // The archive opens normally; the refusal comes from the extraction, before it makes the
        // destination folder.
        ASSERT_TRUE(run.opened);
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.events.done.empty());
        EXPECT_TRUE(files.files.empty());
        EXPECT_EQ(files.folders, std::set<std::wstring>{L"C:"});
    }
}

// A local header whose extra field moves its data into the next entry is found at that entry,
// before any of its bytes are written.
TEST(Unzipper, DataThatRunsIntoTheNextEntryIsNotWritten)
{
    Entry stored = ziptest::File("a.bin", ziptest::Sample(3000, 2));
    stored.deflate = false;
    std::vector<unsigned char> bytes = ziptest::Build({stored, ziptest::File("b.bin", "next entry")});
    const size_t local = Record(bytes, 3, 0);
    // Offset 28 is the low byte of that length. The data now seems to start 40 bytes later, so its
    // 3000 stored bytes would end 40 bytes inside the next entry.
    bytes[local + 28] = 40;  // local extra field length: the name is followed by data read as extra
    MemoryFiles files;
    Outcome run = Extract(bytes, files);
    EXPECT_FALSE(run.ok);
    // Accepts a file that was created and left empty as well as one that was not created, since
    // operator[] gives an empty string for both.
    EXPECT_EQ(files.files[L"C:\\dest\\a.bin"], "");
    EXPECT_EQ(files.files.count(L"C:\\dest\\b.bin"), 0u);
}

// A self-extractor's program before the archive moves every offset the archive records.
TEST(Unzipper, BytesBeforeTheArchiveAreSkipped)
{
    std::vector<unsigned char> bytes(5000, 'M');
    const auto archive = ziptest::Build({ziptest::File("a.txt", "first"), ziptest::File("b/c.txt", ziptest::Sample(9000, 3))});
    // The recorded offsets still count from the start of the archive, so each is now 5000 too
    // small and the reader has to work out the difference itself.
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    MemoryFiles files;
    EXPECT_TRUE(Extract(bytes, files).ok);
    EXPECT_EQ(files.files[L"C:\\dest\\b\\c.txt"], ziptest::Sample(9000, 3));
}

// The ".old" fallback must not cost the file it moved aside when the second write fails as well.
TEST(Unzipper, AFileThatCannotBeReplacedKeepsItsNameAndContent)
{
    MemoryFiles files;
    files.folders.insert(L"C:\\dest");
    files.files[L"C:\\dest\\client.exe"] = "previous";
    // Too little for the 5000 bytes of the entry, so the retry after moving the old file aside
    // fails just like the first attempt.
    files.freeBytes = 1000;
    Outcome run = Extract(ziptest::Build({ziptest::File("client.exe", ziptest::Sample(5000, 3))}), files);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(files.files[L"C:\\dest\\client.exe"], "previous");
    EXPECT_EQ(files.files.count(L"C:\\dest\\client.exe.old"), 0u);
}

TEST(Unzipper, DamagedArchivesDoNotOpen)
{
    const auto good = ziptest::Build({ziptest::File("a.txt", ziptest::Sample(3000, 2)), ziptest::File("b.txt", "b")});
    // The end record takes 22 bytes without a comment, so cutting 30 removes it and the last 8
    // bytes of the directory.
    std::vector<unsigned char> cutDirectory(good.begin(), good.end() - 30);
    std::vector<unsigned char> cutInData(good.begin(), good.begin() + 200);
    // Nothing but the first byte of a ZIP signature, so a search for the end record meets a
    // possible start everywhere and a full match nowhere.
    std::vector<unsigned char> noise(500, 0x50);
    for (const auto* bytes : {&cutDirectory, &cutInData, &noise}) {
        MemoryFiles files;
        Outcome run = Extract(*bytes, files);
        // Either step may refuse the archive; the test does not fix which one does.
        EXPECT_FALSE(run.opened && run.ok);
        EXPECT_TRUE(files.files.empty());
    }
}

// Every kind of refused name fails its entry: nothing is written for it or after it.
TEST(Unzipper, RefusedNamesFailTheirEntry)
{
    // Paths that climb out, absolute, drive and share paths, stream names, device names, which
    // Windows reserves even with an extension, and parts ending in a dot or a blank, which Windows
    // drops.
    std::vector<std::string> all = {"../escape.txt", "sub/../../escape.txt", "/root.txt", "\\\\server\\share\\x.txt",
                                    "C:escape.txt",  "C:/escape.txt",        "a.txt:stream", "NUL",
                                    "com1.txt",      "dir./x.txt",           "trailing ",    "q?.txt"};
    // The length is given because the constructor would otherwise stop at the zero byte and test
    // the harmless name "em".
    all.push_back(std::string("em\0bedded", 9));
    for (const std::string& name : all) {
        MemoryFiles files;
        Outcome run = Extract(ziptest::Build({ziptest::File("ok.txt", "ok"), ziptest::File(name, "evil"),
                                          ziptest::File("after.txt", "after")}),
                          files);
        EXPECT_FALSE(run.ok) << name;
        EXPECT_EQ(run.events.done, std::vector<long>{1}) << name;
        EXPECT_EQ(files.files.size(), 1u) << name;
        EXPECT_EQ(files.files.count(L"C:\\dest\\ok.txt"), 1u) << name;
    }
}

TEST(Unzipper, NamesAndDestinationsThatDoNotFitThe260CharacterBufferAreRefused)
{
    // The file and its ".old" name both have to fit in 259 characters.
    const std::wstring dest = L"C:\\d\\";
    // What is left for the entry's name after the destination and the four characters of ".old":
    // 259 - 5 - 4 = 250.
    const size_t room = archive::kMaxPathChars - dest.size() - 4;
    struct Row {
        std::string name;
        bool ok;
    };
    // The third row has the same total length as the first, 100 + 1 + 149 = 250, so a separator
    // counts like any other character and splitting the name gains nothing.
    const Row rows[] = {{std::string(room, 'f'), true},
                        {std::string(room + 1, 'f'), false},
                        {std::string(100, 'd') + "/" + std::string(room - 101, 'f'), true},
                        {std::string(259, 'f'), false},
                        {std::string(300, 'f'), false}};
    for (const Row& row : rows) {
        MemoryFiles files;
        Outcome run = Extract(ziptest::Build({ziptest::File(row.name, "x")}), files, dest);
        EXPECT_EQ(run.ok, row.ok) << row.name.size();
        EXPECT_EQ(files.files.size(), row.ok ? 1u : 0u) << row.name.size();
    }
    MemoryFiles files;
    // Here the destination alone is too long, 264 characters, so even a one-letter name has to be
    // refused.
    Outcome run = Extract(ziptest::Build({ziptest::File("a", "x")}), files, L"C:\\" + std::wstring(260, L'd') + L"\\");
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(files.files.empty());
}

// What other zip tools put beside each entry: minizip steps back over the extra field after
// reading it, and a field longer than the buffer it is read into is skipped in part.
TEST(Unzipper, EntriesWithExtraFieldsAreExtracted)
{
    // A flag byte followed by two times, low byte first: 10 32 54 65 reads as 0x65543210, the
    // value the first row expects. The directory's copy in that row carries one time only, so the
    // two fields differ in length.
    const std::string timeField = ziptest::ExtraField(0x5455, std::string("\x03\x10\x32\x54\x65\x10\x32\x54\x65", 9));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    const std::string unixField = ziptest::ExtraField(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    const std::string ntfsField = ziptest::ExtraField(0x000a, std::string(4, '\0') + ziptest::ExtraField(1, std::string(24, '\x11')));
    struct Row {
        const char* what;
        std::string local, central;
        int64_t unixTime;  // of the extended time field, -1 for none
    };
    const Row rows[] = {{"times and owner, as Info-ZIP writes them", timeField + unixField,
                         ziptest::ExtraField(0x5455, std::string("\x03\x10\x32\x54\x65", 5)) + unixField, 0x65543210},
                        {"NTFS times", ntfsField, ntfsField, -1},
                        {"longer than the extra-field buffer", ziptest::ExtraField(0xCAFE, std::string(300, 'x')),
                         ziptest::ExtraField(0xCAFE, std::string(400, 'y')), -1}};
    for (const Row& row : rows) {
        std::vector<Entry> entries{ziptest::File("a.txt", "first"), ziptest::File("sub/b.bin", ziptest::Sample(90000, 5))};
        // Both entries carry the fields, so the second is found only if the first one's were
        // stepped over by the right amount.
        for (Entry& e : entries) {
            e.localExtra = row.local;
            e.centralExtra = row.central;
        }
        MemoryFiles files;
        Outcome run = Extract(ziptest::Build(entries), files);
        ASSERT_TRUE(run.opened) << row.what;
        EXPECT_TRUE(run.ok) << row.what;
        EXPECT_EQ(files.files[L"C:\\dest\\a.txt"], "first") << row.what;
        EXPECT_EQ(files.files[L"C:\\dest\\sub\\b.bin"], ziptest::Sample(90000, 5)) << row.what;
        // The extended time field's UTC time is the one set; the MS-DOS time goes beside it.
        EXPECT_EQ(files.unixTimes.count(L"C:\\dest\\a.txt") ? files.unixTimes[L"C:\\dest\\a.txt"] : -1, row.unixTime)
            << row.what;
        EXPECT_EQ(files.times[L"C:\\dest\\a.txt"], entries[0].dosDateTime) << row.what;
    }
}

// The name is read as UTF-8 when the entry says so, in the ANSI code page otherwise; the name
// policy applies to what it reads.
TEST(Unzipper, NamesFlaggedAsUtf8AreReadAsUtf8)
{
    struct Row {
        std::string name;
        uint32_t flags;
        const wchar_t* written;  // null: refused
    };
    // The same bytes C3 A9 give one letter with the flag and two without it. A lone E9 is a letter
    // without the flag and invalid with it. The last name is valid UTF-8 and is refused for the
    // backslashes and parent steps it contains.
    const Row rows[] = {{"caf\xc3\xa9/men\xc3\xba.txt", archive::kUtf8NameFlag, L"C:\\dest\\caf\u00e9\\men\u00fa.txt"},
                        {"caf\xc3\xa9.txt", 0, L"C:\\dest\\caf\u00c3\u00a9.txt"},
                        {"caf\xe9.txt", 0, L"C:\\dest\\caf\u00e9.txt"},
                        {"caf\xe9.txt", archive::kUtf8NameFlag, nullptr},
                        {"a\xc2\xa0/..\\..\\x.txt", archive::kUtf8NameFlag, nullptr}};
    for (const Row& row : rows) {
        Entry entry = ziptest::File(row.name, "data");
        entry.flags = row.flags;
        MemoryFiles files;
        Outcome run = Extract(ziptest::Build({entry}), files);
        EXPECT_EQ(run.ok, row.written != nullptr) << row.name;
        if (row.written) {
            EXPECT_EQ(files.files.count(row.written), 1u) << row.name;
        } else {
            EXPECT_TRUE(files.files.empty()) << row.name;
        }
    }
}

TEST(Unzipper, GoToEntryStaysInsideTheArchive)
{
    MemoryFiles files;
    archive::CUnzipper zip(files);
    // Before an archive is open there is no entry to go to, not even the first.
    EXPECT_FALSE(zip.GoToEntry(0));
    const auto bytes = ziptest::Build({ziptest::File("a", "1"), ziptest::File("b", "2"), ziptest::File("c", "3")});
    archive::MemoryZipSource source(bytes.data(), bytes.size());
    ASSERT_TRUE(zip.OpenWith(source.Functions(), "memory"));
    archive::UnzipEntryInfo info;
    // Goes backward, forward and twice to the same entry, since a reader that can only step ahead
    // would fail on some of these moves.
    for (long i : {2L, 0L, 1L, 1L, 2L}) {
        ASSERT_TRUE(zip.GoToEntry(i));
        ASSERT_TRUE(zip.GetEntryInfo(&info));
        EXPECT_EQ(info.name, std::string(1, static_cast<char>('a' + i)));
    }
    EXPECT_FALSE(zip.GoToEntry(-1));
    EXPECT_FALSE(zip.GoToEntry(3));
    // Closing ends the use of the source while it still exists, and the unzipper then refuses
    // entries as it did before opening.
    zip.Close();
    EXPECT_FALSE(zip.GoToEntry(0));
}

}  // namespace
