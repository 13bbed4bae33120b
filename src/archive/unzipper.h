// Extraction of one zip archive into a folder, over minizip's reader.
//
// The reading and the policy (where files go, refused names, the ".old" fallback for a file that
// cannot be overwritten, sizes and CRC checked) are portable; the file system is behind
// IExtractFiles, so the same loop runs on the real files of Windows and over memory natively.
#pragma once

#include <minizip/unzip.h>

#include "archive/entry_ranges.h"

#include <cstdint>
#include <memory>
#include <string>

namespace archive {

enum class PathKind { Missing, Folder, File };

struct UnzipEntryInfo;

// The file operations an extraction needs. Paths are wide; one output file is open at a time.
class IExtractFiles {
public:
    virtual ~IExtractFiles() = default;
    // An entry name as stored as wide text: UTF-8 when the entry says so (general purpose bit
    // 11), else in the system's ANSI code page. False for bytes that are no text of it.
    virtual bool EntryNameToWide(const std::string& name, bool utf8, std::wstring* wide) = 0;
    virtual PathKind Probe(const std::wstring& path) = 0;
    virtual bool EnsureFolder(const std::wstring& path) = 0;
    virtual bool EnsureParentFolder(const std::wstring& filePath) = 0;
    // Bytes free for the folder's volume; UINT64_MAX when not known.
    virtual uint64_t FreeBytes(const std::wstring& folder) = 0;
    // Creates (or truncates) the file for writing, without sharing; a read-only attribute in the
    // way is cleared.
    virtual bool CreateOutput(const std::wstring& path) = 0;
    // May write later: false here means a write has failed; FinishWriting tells about the rest.
    virtual bool WriteOutput(const void* data, unsigned size) = 0;
    // Waits for the writes of the open output; false when one of them failed.
    virtual bool FinishWriting() { return true; }
    // Creation and last-write time of the open output: the entry's time in UTC when it has one
    // (hasUnixTime), else its MS-DOS date and time, which are local time.
    virtual bool SetOutputTime(const UnzipEntryInfo& entry) = 0;
    virtual void CloseOutput() = 0;
    // Deletes a file, read-only or not.
    virtual bool RemoveFile(const std::wstring& path) = 0;
    virtual bool Rename(const std::wstring& from, const std::wstring& to) = 0;
};

// What an extraction announces while it runs.
class IExtractEvents {
public:
    virtual ~IExtractEvents() = default;
    virtual void OnEntryCount(long count) = 0;
    virtual void OnEntryDone(long done) = 0;
};

// General purpose bit 11: the entry's name (and comment) are UTF-8.
constexpr uint32_t kUtf8NameFlag = 0x800;

struct UnzipEntryInfo {
    std::string name;  // backslashes for slashes
    unsigned char extraField[255];
    uint32_t extraFieldSize;
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flags;
    uint32_t compressionMethod;
    uint32_t dosDateTime;  // date in the high 16 bits, time in the low 16 bits
    // The modification time of the extended time field (0x5455, which Info-ZIP and libarchive
    // write) in UTC seconds since 1970: to the second, and the same in every time zone.
    bool hasUnixTime;
    int64_t unixTime;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint64_t compressedSize64;    // the same, not cut for zip64 entries
    uint64_t uncompressedSize64;  // the same, not cut for zip64 entries
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    bool isFolder;
};

// The shipped copy block; the benchmark may ask for another size. Under Wine every write is a
// costly call, and a block this size writes most files of a client in one.
constexpr unsigned kCopyBlockSize = 64 * 1024;

// Left free on the volume whatever the archive declares, so that an extraction never fills it:
// the system and the programs beside the installer need room to go on.
constexpr uint64_t kFreeSpaceMargin = 32ull << 20;
// Each file takes whole clusters of the volume; 4 KiB is the common size.
constexpr uint64_t kClusterBytes = 4096;

class CUnzipper {
public:
    explicit CUnzipper(IExtractFiles& files);
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

#ifdef _WIN32
    // Opens the archive through the wide file API, so any path works.
    bool Open(const wchar_t* archivePath);
#endif
    // Opens an archive through the given I/O functions (memory, files) and their name.
    bool OpenWith(zlib_filefunc64_def* io, const void* name);
    void Close();
    bool IsOpen() const { return zip_ != nullptr; }
    // The number of entries the archive declares.
    uint64_t EntryCount() const { return entryCount_; }
    // Whether every entry has a stretch of the archive of its own (EntryRanges); an archive
    // without is not extracted at all.
    bool EntryRangesSound() const { return rangesSound_; }

    bool GoToFirstEntry();
    bool GoToEntry(long index);
    // Fails for a name that does not fit the 260-character buffer or holds a NUL.
    bool GetEntryInfo(UnzipEntryInfo* info);
    // Writes the current entry below folder; refused names fail.
    bool ExtractCurrentEntry(const std::wstring& folder);
    // Entry index below folder; a file that cannot be overwritten is moved to name + ".old" first.
    bool ExtractEntryWithBackup(long index, const std::wstring& folder);

    void SetCopyBlockSize(unsigned bytes);

    // Where entry index stands in the central directory, once the reader stands on it, so that
    // another reader of the same archive (or this one, later) goes there without walking.
    bool EntryPosition(long index, unz64_file_pos* position);
    bool GoToEntryAt(long index, const unz64_file_pos& position);
    // The information of entry index and the path it goes to below folder; false for a refused
    // name as well.
    const UnzipEntryInfo* EntryTarget(long index, const std::wstring& folder, std::wstring* path);
    // Takes the entry's declared size, in whole clusters, from the free space less the margin;
    // false when the volume cannot hold it.
    bool ReserveSpace(const UnzipEntryInfo& info, const std::wstring& folder);
    // The entry at position, whose target folder exists, to path: no backup, no folder made.
    bool CopyEntryAt(long index, const unz64_file_pos& position, const std::wstring& path);

private:
    // The information of the current entry, read once per entry; null on failure.
    const UnzipEntryInfo* CurrentInfo();
    // The target path of the current entry, or false when its name is refused.
    bool TargetPath(const UnzipEntryInfo& info, const std::wstring& folder, std::wstring* path);
    // The current entry, described by info, to path below folder.
    bool WriteEntry(const UnzipEntryInfo& info, const std::wstring& folder, const std::wstring& path);
    bool CopyCurrentEntry(const UnzipEntryInfo& info, const std::wstring& path);

    IExtractFiles& files_;
    unzFile zip_ = nullptr;
    uint64_t entryCount_ = 0;
    EntryRanges ranges_;
    bool rangesSound_ = false;
    // Free space not yet promised to an entry; asked of the volume again only when an entry
    // declares more, so that the check costs one call per extraction, not one per entry.
    uint64_t freeBudget_ = 0;
    long current_ = -1;  // index the reader stands on, -1 when not known
    // The information of entry infoIndex_: each reading of it goes through the reader again.
    UnzipEntryInfo info_;
    long infoIndex_ = -1;
    unsigned blockSize_ = kCopyBlockSize;
    // On the heap: the worker thread's stack stays small whatever the block size.
    std::unique_ptr<char[]> block_;
};

// The entry loop of one extraction over an open archive: announces the count, makes the
// destination, extracts every entry in order and stops at the first failure. True when every
// entry was written. Deleting the archive and announcing the end are the caller's.
bool ExtractAllEntries(CUnzipper& zip, IExtractFiles& files, const std::wstring& destination,
                       IExtractEvents& events);
// Its first part: announces the count, makes the destination and stands on the first entry.
// False when the extraction fails there; *count is the number of entries.
bool BeginEntries(CUnzipper& zip, IExtractFiles& files, const std::wstring& destination, IExtractEvents& events,
                  long* count);

}  // namespace archive
