/*
 * Serves minizip's read calls from a byte range in memory. The constructor fills a function table
 * whose opaque pointer is the source itself; each open makes a separate cursor over the same
 * bytes, and read, tell and seek work on that cursor alone until close deletes it. The bytes are
 * neither copied nor changed here.
 */
#include "archive/memory_zip_io.h"

#include <cstring>

#include "archive/buffered_zip_io.h"

namespace archive {

namespace {

struct Cursor {
    const unsigned char* data;
    size_t size;
    size_t position;
};

}  // namespace

struct MemoryZipCallbacks {
    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode)
    {
        // A mode with the write bit, alone or beside the read bit, gets null instead of a cursor.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
        auto* source = static_cast<MemoryZipSource*>(opaque);
        return new Cursor{source->data_, source->size_, 0};
    }

    static uLong ZCALLBACK Read(voidpf, voidpf stream, void* buf, uLong size)
    {
        auto* c = static_cast<Cursor*>(stream);
        // Needs position at or below size, or the subtraction wraps. With 10 bytes, position 8 and
        // a request for 5, 2 are copied; at the end the result is 0.
        const size_t left = c->size - c->position;
        const size_t n = size < left ? size : left;
        if (n) std::memcpy(buf, c->data + c->position, n);
        c->position += n;
        return static_cast<uLong>(n);
    }

    static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->position; }

    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* c = static_cast<Cursor*>(stream);
        uint64_t target = 0;
        if (!SeekTarget(c->position, c->size, offset, origin, &target)) return -1;
        c->position = static_cast<size_t>(target);
        return 0;
    }

    static int ZCALLBACK Close(voidpf, voidpf stream)
    {
        delete static_cast<Cursor*>(stream);
        return 0;
    }

    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

MemoryZipSource::MemoryZipSource(const void* data, size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size)
{
    functions_.zopen64_file = &MemoryZipCallbacks::Open;
    functions_.zread_file = &MemoryZipCallbacks::Read;
    functions_.zwrite_file = &MemoryZipCallbacks::Write;
    functions_.ztell64_file = &MemoryZipCallbacks::Tell;
    functions_.zseek64_file = &MemoryZipCallbacks::Seek;
    functions_.zclose_file = &MemoryZipCallbacks::Close;
    functions_.zerror_file = &MemoryZipCallbacks::Error;
    // Open gets this address back, so the source must stay where it is while the table is in use.
    functions_.opaque = this;
}

}  // namespace archive
