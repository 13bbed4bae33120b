#include "archive/entry_ranges.h"

#include <algorithm>
#include <memory>
#include <new>

namespace archive {

namespace {

constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kCentralRecord = 0x02014b50;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kCentralRecordBytes = 46;
// minizip looks for the end records this far back from the end (the longest archive comment).
constexpr uint64_t kEndSearchBytes = 0xFFFF;

uint64_t Little(const unsigned char* p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The archive's bytes through minizip's file functions, closed with it.
class Stream {
public:
    Stream(zlib_filefunc64_def* io, const void* name)
        : io_(io),
          stream_(io->zopen64_file(io->opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING))
    {
        if (stream_ && io_->zseek64_file(io_->opaque, stream_, 0, ZLIB_FILEFUNC_SEEK_END) == 0) {
            size_ = io_->ztell64_file(io_->opaque, stream_);
            open_ = true;
        }
    }
    ~Stream()
    {
        if (stream_) io_->zclose_file(io_->opaque, stream_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool Open() const { return open_; }
    uint64_t Size() const { return size_; }

    bool ReadAt(uint64_t offset, void* data, uint32_t size)
    {
        if (offset > size_ || size > size_ - offset) return false;
        return io_->zseek64_file(io_->opaque, stream_, offset, ZLIB_FILEFUNC_SEEK_SET) == 0 &&
               io_->zread_file(io_->opaque, stream_, data, size) == size;
    }

private:
    zlib_filefunc64_def* io_;
    voidpf stream_;
    uint64_t size_ = 0;
    bool open_ = false;
};

// The highest position of the signature in the last kEndSearchBytes of the archive; 0 when it
// is not there (minizip takes a signature at the very start for none as well).
uint64_t FindFromEnd(const unsigned char* tail, uint64_t tailStart, uint64_t tailSize, uint32_t signature)
{
    for (uint64_t i = tailSize >= 4 ? tailSize - 4 + 1 : 0; i-- > 0;) {
        if (Little(tail + i, 4) == signature) return tailStart + i;
    }
    return 0;
}

struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t endPosition = 0;  // of the end record minizip takes
};

bool ReadZip64End(Stream& stream, uint64_t locator, Directory* directory)
{
    unsigned char bytes[56];
    if (!stream.ReadAt(locator, bytes, 20) || Little(bytes + 4, 4) != 0 || Little(bytes + 16, 4) != 1) return false;
    const uint64_t at = Little(bytes + 8, 8);
    if (!stream.ReadAt(at, bytes, 56) || Little(bytes, 4) != kZip64EndRecord) return false;
    if (Little(bytes + 16, 4) != 0 || Little(bytes + 20, 4) != 0 || Little(bytes + 24, 8) != Little(bytes + 32, 8)) {
        return false;
    }
    directory->entries = Little(bytes + 32, 8);
    directory->size = Little(bytes + 40, 8);
    directory->offset = Little(bytes + 48, 8);
    directory->endPosition = at;
    return true;
}

bool ReadEnd(Stream& stream, uint64_t at, Directory* directory)
{
    unsigned char bytes[22];
    if (!stream.ReadAt(at, bytes, 22) || Little(bytes + 4, 2) != 0 || Little(bytes + 6, 2) != 0 ||
        Little(bytes + 8, 2) != Little(bytes + 10, 2)) {
        return false;
    }
    directory->entries = Little(bytes + 10, 2);
    directory->size = Little(bytes + 12, 4);
    directory->offset = Little(bytes + 16, 4);
    directory->endPosition = at;
    return true;
}

bool FindDirectory(Stream& stream, Directory* directory)
{
    const uint64_t tailSize = std::min<uint64_t>(stream.Size(), kEndSearchBytes);
    const uint64_t tailStart = stream.Size() - tailSize;
    std::unique_ptr<unsigned char[]> tail(new (std::nothrow) unsigned char[tailSize ? tailSize : 1]);
    if (!tail || !stream.ReadAt(tailStart, tail.get(), static_cast<uint32_t>(tailSize))) return false;
    // As minizip: the zip64 records when their locator is there and sound, else the plain end.
    const uint64_t locator = FindFromEnd(tail.get(), tailStart, tailSize, kZip64Locator);
    if (locator != 0 && ReadZip64End(stream, locator, directory)) return true;
    const uint64_t end = FindFromEnd(tail.get(), tailStart, tailSize, kEndRecord);
    return end != 0 && ReadEnd(stream, end, directory);
}

struct Stretch {
    uint64_t start;
    uint64_t leastEnd;  // local header, name and data, without the local extra field
    uint64_t index;
};

// The local header offset and the least end of one directory record at position; *next is the
// record after it. extra holds the longest extra field.
bool ReadRecord(Stream& stream, uint64_t position, uint64_t before, unsigned char* extra, uint64_t* next,
                Stretch* stretch)
{
    unsigned char head[kCentralRecordBytes];
    if (!stream.ReadAt(position, head, sizeof head) || Little(head, 4) != kCentralRecord) return false;
    const uint64_t nameSize = Little(head + 28, 2);
    const uint64_t extraSize = Little(head + 30, 2);
    const uint64_t commentSize = Little(head + 32, 2);
    uint64_t compressed = Little(head + 20, 4);
    uint64_t uncompressed = Little(head + 24, 4);
    uint64_t local = Little(head + 42, 4);
    if (extraSize > 0) {
        if (!stream.ReadAt(position + kCentralRecordBytes + nameSize, extra, static_cast<uint32_t>(extraSize))) {
            return false;
        }
        // The zip64 field holds, in this order, the sizes and the offset that do not fit.
        for (uint64_t at = 0; at + 4 <= extraSize;) {
            const uint64_t tag = Little(extra + at, 2);
            const uint64_t size = Little(extra + at + 2, 2);
            const unsigned char* field = extra + at + 4;
            const unsigned char* fieldEnd = field + std::min(size, extraSize - at - 4);
            if (tag == 0x0001) {
                for (uint64_t* value : {&uncompressed, &compressed, &local}) {
                    if (*value != 0xFFFFFFFFu) continue;
                    if (fieldEnd - field < 8) return false;
                    *value = Little(field, 8);
                    field += 8;
                }
            }
            at += 4 + size;
        }
    }
    *next = position + kCentralRecordBytes + nameSize + extraSize + commentSize;
    stretch->start = local + before;
    stretch->leastEnd = stretch->start + kLocalHeaderBytes + nameSize + compressed;
    // Wrapping offsets are no stretch of the archive.
    return stretch->start >= local && stretch->leastEnd >= stretch->start && stretch->leastEnd <= stream.Size();
}

}  // namespace

bool EntryRanges::Read(zlib_filefunc64_def* io, const void* name, uint64_t entries)
{
    limits_.clear();
    Stream stream(io, name);
    Directory directory;
    if (!stream.Open() || !FindDirectory(stream, &directory) || directory.entries != entries ||
        directory.endPosition < directory.offset || directory.endPosition - directory.offset < directory.size) {
        return false;
    }
    // Bytes before the archive (a self-extractor's program) move every offset it records.
    const uint64_t before = directory.endPosition - (directory.offset + directory.size);
    const uint64_t directoryStart = directory.offset + before;
    // Every record takes 46 bytes at least: a count the directory cannot hold is a lie.
    if (entries > directory.size / kCentralRecordBytes) return false;
    std::unique_ptr<unsigned char[]> extra(new (std::nothrow) unsigned char[0xFFFF]);
    if (!extra) return false;
    std::vector<Stretch> stretches;
    stretches.reserve(static_cast<size_t>(entries));
    uint64_t position = directoryStart;
    for (uint64_t i = 0; i < entries; ++i) {
        Stretch stretch{0, 0, i};
        if (!ReadRecord(stream, position, before, extra.get(), &position, &stretch)) return false;
        stretches.push_back(stretch);
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    limits_.assign(static_cast<size_t>(entries), 0);
    for (size_t i = 0; i < stretches.size(); ++i) {
        const uint64_t limit = i + 1 < stretches.size() ? stretches[i + 1].start : directoryStart;
        if (stretches[i].leastEnd > limit) {
            limits_.clear();
            return false;
        }
        limits_[static_cast<size_t>(stretches[i].index)] = limit;
    }
    return true;
}

}  // namespace archive
