// minizip's file functions over a source read at an offset, through two 64 KiB buffers.
//
// minizip reads every header field a byte or two at a time and seeks before most reads; each of
// those would be a system call on a plain file (and a costly one under Wine). Here seeks and
// tells only move a number, and reads are served from memory, the source being read 64 KiB at a
// time. There are two buffers because an extraction reads in two places by turns: the central
// directory, entry after entry, and the data of the entry it is on.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <memory>

namespace archive {

// Random-access reading of the archive's bytes.
class IReadAt {
public:
    virtual ~IReadAt() = default;
    virtual uint64_t Size() const = 0;
    // Up to size bytes from offset into data; *got is 0 at the end. False on a read error.
    virtual bool ReadAt(uint64_t offset, void* data, uint32_t size, uint32_t* got) = 0;
};

// Where a seek of minizip's lands in a source of size bytes: from the start the offset is
// unsigned, from the current position or the end it is a signed one in the unsigned type. False
// when the result lies before the start or beyond the end.
bool SeekTarget(uint64_t position, uint64_t size, uint64_t offset, int origin, uint64_t* target);

class BufferedZipStream {
public:
    static constexpr uint32_t kBufferBytes = 64 * 1024;

    explicit BufferedZipStream(std::unique_ptr<IReadAt> source);
    BufferedZipStream(const BufferedZipStream&) = delete;
    BufferedZipStream& operator=(const BufferedZipStream&) = delete;

    // Fewer bytes than asked at the end of the source or after a read error.
    uint32_t Read(void* data, uint32_t size);
    // origin is one of ZLIB_FILEFUNC_SEEK_SET, _CUR, _END (SeekTarget has the rule).
    bool Seek(uint64_t offset, int origin);
    uint64_t Tell() const { return position_; }
    // Whether a read of the source has failed (minizip tells an error from the end by this).
    bool Failed() const { return failed_; }

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t start = 0;
        uint32_t length = 0;
        uint64_t lastUse = 0;
    };

    Buffer* Holding(uint64_t position);
    Buffer* Refill(uint64_t position);

    std::unique_ptr<IReadAt> source_;
    uint64_t size_;
    uint64_t position_ = 0;
    uint64_t uses_ = 0;
    bool failed_ = false;
    Buffer buffers_[2];
};

// Sets every function of io but the opening, which is the caller's open: it gets minizip's
// name and mode and returns a stream made with NewBufferedZipStream, or null. opaque stays null.
void FillBufferedZipFunctions(zlib_filefunc64_def* io, open64_file_func open);
// The stream handed to minizip by an open function; null when source is null.
voidpf NewBufferedZipStream(std::unique_ptr<IReadAt> source);

}  // namespace archive
