// minizip I/O functions over bytes in memory, for archives that never touch a file.
#pragma once

#include <minizip/ioapi.h>

#include <cstddef>

namespace archive {

// The bytes must outlive every archive opened over them. Pass the returned functions and any
// non-null name to unzOpen2_64 (CUnzipper::OpenWith).
class MemoryZipSource {
public:
    MemoryZipSource(const void* data, size_t size);
    zlib_filefunc64_def* Functions() { return &functions_; }

private:
    const unsigned char* data_;
    size_t size_;
    zlib_filefunc64_def functions_{};

    friend struct MemoryZipCallbacks;
};

}  // namespace archive
