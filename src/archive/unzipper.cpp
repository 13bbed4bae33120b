#include "archive/unzipper.h"

#include <cstring>
#include <new>

#include "archive/entry_name.h"

namespace archive {

namespace {

// The extended time field: flags, then the times they name, the modification time first, each
// in 32 bits. In the central directory it holds that one only.
bool ExtendedModificationTime(const unsigned char* extra, uint32_t size, int64_t* unixTime)
{
    for (uint32_t at = 0; at + 4 <= size;) {
        const uint32_t tag = extra[at] | extra[at + 1] << 8;
        const uint32_t length = extra[at + 2] | extra[at + 3] << 8;
        if (tag == 0x5455 && length >= 5 && size - at - 4 >= 5 && (extra[at + 4] & 1)) {
            const uint32_t seconds = extra[at + 5] | extra[at + 6] << 8 | extra[at + 7] << 16 |
                                     static_cast<uint32_t>(extra[at + 8]) << 24;
            *unixTime = static_cast<int32_t>(seconds);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

}  // namespace

CUnzipper::CUnzipper(IExtractFiles& files) : files_(files) {}

CUnzipper::~CUnzipper() { Close(); }

bool CUnzipper::OpenWith(zlib_filefunc64_def* io, const void* name)
{
    Close();
    zip_ = unzOpen2_64(name, io);
    if (!zip_) return false;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK) {
        Close();
        return false;
    }
    entryCount_ = global.number_entry;
    rangesSound_ = ranges_.Read(io, name, entryCount_);
    return true;
}

void CUnzipper::Close()
{
    if (zip_) {
        unzCloseCurrentFile(zip_);
        unzClose(zip_);
    }
    zip_ = nullptr;
    entryCount_ = 0;
    rangesSound_ = false;
    freeBudget_ = 0;
    current_ = -1;
    infoIndex_ = -1;
}

void CUnzipper::SetCopyBlockSize(unsigned bytes)
{
    const unsigned wanted = bytes ? bytes : kCopyBlockSize;
    if (wanted != blockSize_) block_.reset();
    blockSize_ = wanted;
}

bool CUnzipper::GoToFirstEntry()
{
    if (!zip_) return false;
    current_ = -1;
    if (unzGoToFirstFile(zip_) != UNZ_OK) return false;
    current_ = 0;
    return true;
}

bool CUnzipper::GoToEntry(long index)
{
    if (!zip_ || index < 0 || static_cast<uint64_t>(index) >= entryCount_) return false;
    // Stepping on from where the reader stands keeps a whole extraction linear in the number of
    // entries; only a step back starts over from the first entry.
    if (current_ < 0 || index < current_) {
        if (!GoToFirstEntry()) return false;
    }
    while (current_ < index) {
        if (unzGoToNextFile(zip_) != UNZ_OK) {
            current_ = -1;
            return false;
        }
        ++current_;
    }
    return true;
}

bool CUnzipper::EntryPosition(long index, unz64_file_pos* position)
{
    return GoToEntry(index) && unzGetFilePos64(zip_, position) == UNZ_OK;
}

bool CUnzipper::GoToEntryAt(long index, const unz64_file_pos& position)
{
    if (!zip_ || index < 0 || static_cast<uint64_t>(index) >= entryCount_) return false;
    if (current_ == index) return true;
    current_ = -1;
    if (position.num_of_file != static_cast<uint64_t>(index) || unzGoToFilePos64(zip_, &position) != UNZ_OK) {
        return false;
    }
    current_ = index;
    return true;
}

const UnzipEntryInfo* CUnzipper::EntryTarget(long index, const std::wstring& folder, std::wstring* path)
{
    if (!GoToEntry(index)) return nullptr;
    const UnzipEntryInfo* info = CurrentInfo();
    return info && TargetPath(*info, folder, path) ? info : nullptr;
}

bool CUnzipper::ReserveSpace(const UnzipEntryInfo& info, const std::wstring& folder)
{
    const uint64_t size = info.uncompressedSize64;
    const uint64_t need =
        size > UINT64_MAX - kClusterBytes ? UINT64_MAX : (size + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
    if (need > freeBudget_) {
        const uint64_t free = files_.FreeBytes(folder);
        freeBudget_ = free > kFreeSpaceMargin ? free - kFreeSpaceMargin : 0;
        if (need > freeBudget_) return false;
    }
    freeBudget_ -= need;
    return true;
}

bool CUnzipper::CopyEntryAt(long index, const unz64_file_pos& position, const std::wstring& path)
{
    if (!GoToEntryAt(index, position)) return false;
    const UnzipEntryInfo* info = CurrentInfo();
    return info && !info->isFolder && CopyCurrentEntry(*info, path);
}

bool CUnzipper::GetEntryInfo(UnzipEntryInfo* info)
{
    const UnzipEntryInfo* current = info ? CurrentInfo() : nullptr;
    if (!current) return false;
    *info = *current;
    return true;
}

const UnzipEntryInfo* CUnzipper::CurrentInfo()
{
    if (!zip_) return nullptr;
    // Where the reader stands is unknown only before the first positioning: read, keep nothing.
    if (current_ >= 0 && current_ == infoIndex_) return &info_;
    infoIndex_ = -1;
    UnzipEntryInfo* info = &info_;
    char name[260];
    unz_file_info64 raw{};
    if (unzGetCurrentFileInfo64(zip_, &raw, name, sizeof name, info->extraField, sizeof info->extraField, nullptr,
                                0) != UNZ_OK) {
        return nullptr;
    }
    // minizip cuts a longer name to the buffer: a cut name would be another file.
    if (raw.size_filename >= sizeof name) return nullptr;
    name[raw.size_filename] = '\0';
    if (std::strlen(name) != raw.size_filename) return nullptr;
    info->name.assign(name, raw.size_filename);
    ToBackslashes(info->name);
    info->extraFieldSize = raw.size_file_extra < sizeof info->extraField ? raw.size_file_extra
                                                                          : sizeof info->extraField;
    info->versionMadeBy = raw.version;
    info->versionNeeded = raw.version_needed;
    info->flags = raw.flag;
    info->compressionMethod = raw.compression_method;
    info->dosDateTime = raw.dosDate;
    info->hasUnixTime = ExtendedModificationTime(info->extraField, info->extraFieldSize, &info->unixTime);
    info->crc32 = raw.crc;
    info->compressedSize = static_cast<uint32_t>(raw.compressed_size);
    info->compressedSize64 = raw.compressed_size;
    info->uncompressedSize = static_cast<uint32_t>(raw.uncompressed_size);
    info->uncompressedSize64 = raw.uncompressed_size;
    info->internalAttributes = raw.internal_fa;
    info->externalAttributes = raw.external_fa;
    // Some writers mark folders only by the trailing separator.
    info->isFolder = (raw.external_fa & 0x10) != 0 || (!info->name.empty() && info->name.back() == '\\');
    infoIndex_ = current_;
    return info;
}

bool CUnzipper::TargetPath(const UnzipEntryInfo& info, const std::wstring& folder, std::wstring* path)
{
    std::wstring wide;
    if (!files_.EntryNameToWide(info.name, (info.flags & kUtf8NameFlag) != 0, &wide)) return false;
    ToBackslashes(wide);
    if (CheckEntryName(wide) != NameProblem::None) return false;
    *path = JoinPath(folder, wide);
    // Room for the ".old" name as well, so that the fallback never works on a cut path.
    return path->size() + 4 <= kMaxPathChars;
}

bool CUnzipper::ExtractCurrentEntry(const std::wstring& folder)
{
    if (!zip_ || !files_.EnsureFolder(folder)) return false;
    const UnzipEntryInfo* info = CurrentInfo();
    std::wstring path;
    return info && TargetPath(*info, folder, &path) && WriteEntry(*info, folder, path);
}

bool CUnzipper::WriteEntry(const UnzipEntryInfo& info, const std::wstring& folder, const std::wstring& path)
{
    if (info.isFolder) return files_.EnsureFolder(path);
    if (!files_.EnsureParentFolder(path)) return false;
    // A declared size the volume cannot hold fails before anything is truncated or written.
    return ReserveSpace(info, folder) && CopyCurrentEntry(info, path);
}

bool CUnzipper::CopyCurrentEntry(const UnzipEntryInfo& info, const std::wstring& path)
{
    if (!block_) block_.reset(new (std::nothrow) char[blockSize_]);
    if (!block_ || !files_.CreateOutput(path)) return false;
    if (unzOpenCurrentFile(zip_) != UNZ_OK) {
        files_.CloseOutput();
        return false;
    }
    // The local header says where the data starts; it must end before the next entry's header.
    const uint64_t dataStart = unzGetCurrentFileZStreamPos64(zip_);
    const uint64_t limit = ranges_.Limit(static_cast<uint64_t>(current_));
    if (!rangesSound_ || current_ < 0 || dataStart > limit || info.compressedSize64 > limit - dataStart) {
        unzCloseCurrentFile(zip_);
        files_.CloseOutput();
        return false;
    }
    char* block = block_.get();
    const unsigned blockSize = blockSize_;
    uint64_t written = 0;
    bool ok = true;
    for (;;) {
        const int got = unzReadCurrentFile(zip_, block, blockSize);
        if (got == 0) break;
        if (got < 0 || !files_.WriteOutput(block, static_cast<unsigned>(got))) {
            ok = false;
            break;
        }
        written += static_cast<unsigned>(got);
    }
    // Every write done (or failed) before the entry is judged, timed and closed.
    if (!files_.FinishWriting()) ok = false;
    // minizip checks the CRC only when the declared size was reached, and ends quietly when the
    // data runs out before it: both a short entry and a bad CRC are failures here.
    const int closed = unzCloseCurrentFile(zip_);
    ok = ok && closed == UNZ_OK && written == info.uncompressedSize64;
    // The time is cosmetic: a file that was written completely stays a success without it.
    if (ok) files_.SetOutputTime(info);
    files_.CloseOutput();
    return ok;
}

bool CUnzipper::ExtractEntryWithBackup(long index, const std::wstring& folder)
{
    if (!GoToEntry(index) || !files_.EnsureFolder(folder)) return false;
    const UnzipEntryInfo* info = CurrentInfo();
    std::wstring target;
    if (!info || !TargetPath(*info, folder, &target)) return false;
    if (info->isFolder) return WriteEntry(*info, folder, target);
    // The folder first: in one this extraction made, the file system knows no ".old" is there.
    if (!files_.EnsureParentFolder(target)) return false;
    const std::wstring backup = target + L".old";
    files_.RemoveFile(backup);
    if (WriteEntry(*info, folder, target)) return true;
    // A file in use can often be renamed though it cannot be rewritten.
    const bool movedAside = files_.Rename(target, backup);
    if (GoToEntry(index) && WriteEntry(*info, folder, target)) return true;
    // The retry failed too (a full disk fails both): the file that was there gets its name back,
    // so that a failed update leaves the previous program files where the client looks for them.
    if (movedAside) {
        files_.RemoveFile(target);
        files_.Rename(backup, target);
    }
    return false;
}

bool BeginEntries(CUnzipper& zip, IExtractFiles& files, const std::wstring& destination, IExtractEvents& events,
                  long* count)
{
    const uint64_t entries = zip.EntryCount();
    if (!zip.IsOpen() || entries == 0 || entries > static_cast<uint64_t>(INT32_MAX)) return false;
    *count = static_cast<long>(entries);
    events.OnEntryCount(*count);
    // Entries that share their data are refused before anything is made.
    if (!zip.EntryRangesSound()) return false;
    if (destination.empty() || destination.size() > kMaxPathChars) return false;
    if (files.Probe(destination) == PathKind::File || !files.EnsureFolder(destination)) return false;
    return zip.GoToFirstEntry();
}

bool ExtractAllEntries(CUnzipper& zip, IExtractFiles& files, const std::wstring& destination,
                       IExtractEvents& events)
{
    long n = 0;
    if (!BeginEntries(zip, files, destination, events, &n)) return false;
    for (long i = 0; i < n; ++i) {
        if (!zip.ExtractEntryWithBackup(i, destination)) return false;
        events.OnEntryDone(i + 1);
    }
    return true;
}

}  // namespace archive
