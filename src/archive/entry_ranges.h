// Where the entries of an archive keep their bytes, from its central directory.
//
// A central directory can name one local header many times, or headers whose data run into the
// next entry's: a small archive then writes far more than it holds (the zip bomb that needs no
// nesting). Each entry must have a stretch of the archive of its own, and the stretches are known
// before anything is written. The directory is read by the rules of minizip's reader (the same
// end records, the same offset of bytes before the archive), so that entry i here is entry i
// there.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <vector>

namespace archive {

class EntryRanges {
public:
    // Reads the directory through a stream of its own opened with io and name. False when it
    // cannot be read, holds another number of entries than expected, or two entries' stretches
    // (local header, name and data, at the least) overlap, or one runs into the directory.
    bool Read(zlib_filefunc64_def* io, const void* name, uint64_t entries);

    // The first byte past the stretch of entry index: the next local header, or the central
    // directory. An entry's data (where its local header says it starts, plus its compressed
    // size) must end there.
    uint64_t Limit(uint64_t index) const { return index < limits_.size() ? limits_[index] : 0; }

private:
    std::vector<uint64_t> limits_;
};

}  // namespace archive
