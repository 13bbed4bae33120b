#include "archive/buffered_zip_io.h"

#include <cstring>
#include <new>

namespace archive {

bool SeekTarget(uint64_t position, uint64_t size, uint64_t offset, int origin, uint64_t* target)
{
    if (origin == ZLIB_FILEFUNC_SEEK_SET) {
        if (offset > size) return false;
        *target = offset;
        return true;
    }
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR: base = position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = size; break;
    default: return false;
    }
    // Relative offsets are signed: minizip steps back over an entry's extra field with a negative
    // one carried in the unsigned type. Only a result outside the source is refused.
    const bool back = static_cast<int64_t>(offset) < 0;
    if (back ? 0 - offset > base : offset > size - base) return false;
    *target = base + offset;
    return true;
}

BufferedZipStream::BufferedZipStream(std::unique_ptr<IReadAt> source)
    : source_(std::move(source)), size_(source_->Size())
{
}

BufferedZipStream::Buffer* BufferedZipStream::Holding(uint64_t position)
{
    for (Buffer& buffer : buffers_) {
        if (buffer.length && position >= buffer.start && position - buffer.start < buffer.length) return &buffer;
    }
    return nullptr;
}

BufferedZipStream::Buffer* BufferedZipStream::Refill(uint64_t position)
{
    // A read that goes on where a buffer ends reuses that buffer, so that a long entry streaming
    // through one buffer leaves the central directory in the other.
    Buffer* chosen = nullptr;
    for (Buffer& candidate : buffers_) {
        if (candidate.length && candidate.start + candidate.length == position) chosen = &candidate;
    }
    if (!chosen) chosen = buffers_[0].lastUse <= buffers_[1].lastUse ? &buffers_[0] : &buffers_[1];
    Buffer& buffer = *chosen;
    // Just before the other buffer is where a backward search for the end records reads next:
    // the new piece ends where that buffer begins.
    uint64_t start = position;
    for (const Buffer& other : buffers_) {
        if (&other != &buffer && other.length && other.start > position && other.start - position < kBufferBytes) {
            start = other.start > kBufferBytes ? other.start - kBufferBytes : 0;
        }
    }
    if (!buffer.bytes) buffer.bytes.reset(new (std::nothrow) unsigned char[kBufferBytes]);
    if (!buffer.bytes) {
        failed_ = true;
        return nullptr;
    }
    buffer.start = start;
    buffer.length = 0;
    uint32_t got = 0;
    if (!source_->ReadAt(start, buffer.bytes.get(), kBufferBytes, &got)) {
        failed_ = true;
        return nullptr;
    }
    buffer.length = got < kBufferBytes ? got : kBufferBytes;
    return Holding(position) == &buffer ? &buffer : nullptr;
}

uint32_t BufferedZipStream::Read(void* data, uint32_t size)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    uint32_t done = 0;
    while (done < size && position_ < size_) {
        const uint32_t wanted = size - done;
        Buffer* buffer = Holding(position_);
        if (!buffer && wanted >= kBufferBytes) {
            // A read as large as a buffer gains nothing from one.
            uint32_t got = 0;
            if (!source_->ReadAt(position_, out + done, wanted, &got)) {
                failed_ = true;
                break;
            }
            if (got == 0) break;
            if (got > wanted) got = wanted;
            position_ += got;
            done += got;
            continue;
        }
        if (!buffer) buffer = Refill(position_);
        if (!buffer) break;
        const uint64_t left = buffer->start + buffer->length - position_;
        const uint32_t n = left < wanted ? static_cast<uint32_t>(left) : wanted;
        std::memcpy(out + done, buffer->bytes.get() + (position_ - buffer->start), n);
        buffer->lastUse = ++uses_;
        position_ += n;
        done += n;
    }
    return done;
}

bool BufferedZipStream::Seek(uint64_t offset, int origin)
{
    uint64_t target = 0;
    if (!SeekTarget(position_, size_, offset, origin, &target)) return false;
    position_ = target;
    return true;
}

namespace {

BufferedZipStream* Stream(voidpf stream) { return static_cast<BufferedZipStream*>(stream); }

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buf, uLong size)
{
    return Stream(stream)->Read(buf, static_cast<uint32_t>(size));
}

uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) { return Stream(stream)->Tell(); }

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    return Stream(stream)->Seek(offset, origin) ? 0 : -1;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream)
{
    delete Stream(stream);
    return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf stream) { return Stream(stream)->Failed() ? 1 : 0; }

}  // namespace

void FillBufferedZipFunctions(zlib_filefunc64_def* io, open64_file_func open)
{
    io->zopen64_file = open;
    io->zread_file = &ReadStream;
    io->zwrite_file = &WriteNothing;
    io->ztell64_file = &TellStream;
    io->zseek64_file = &SeekStream;
    io->zclose_file = &CloseStream;
    io->zerror_file = &StreamError;
    io->opaque = nullptr;
}

voidpf NewBufferedZipStream(std::unique_ptr<IReadAt> source)
{
    if (!source) return nullptr;
    return new (std::nothrow) BufferedZipStream(std::move(source));
}

}  // namespace archive
