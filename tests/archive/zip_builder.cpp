/*
 * Builds a zip archive in memory from a list of entries. Build packs each entry's data, appends
 * local header, name and data to the output, and collects the matching directory record in a
 * second buffer. That buffer goes behind the last entry, followed by the end record. Both records
 * of an entry draw on one set of CRC and sizes, so a deliberately wrong value shows up in both
 * alike.
 */
#include "archive/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

// Low byte first, as zip wants it; bits above the sixteenth are dropped. Put32 builds on this, so
// 0x04034b50 comes out as 50 4b 03 04.
void Put16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib header and checksum, the form a
    // zip entry holds.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // Room for the worst case, so that the single deflate call below can reach the end of the
    // stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What the local header and the directory record of an entry both say, from the version needed
// to extract on, up to the length of the extra field (each record has its own).
struct EntryFields {
    uint32_t crc;
    uint32_t storedSize;
    uint32_t size;
};

void PutEntryFields(std::vector<unsigned char>& out, const Entry& e, const EntryFields& f, const std::string& extra)
{
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.deflate ? 8 : 0);
    Put32(out, e.dosDateTime);
    Put32(out, f.crc);
    Put32(out, f.storedSize);
    Put32(out, f.size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(extra.size()));
}

}  // namespace

Entry File(const std::string& name, const std::string& data)
{
    Entry e;
    e.name = name;
    e.data = data;
    return e;
}

// The name is kept as given, so the caller supplies the closing slash that marks a folder in a
// zip. 0x10 is the DOS directory attribute.
Entry Folder(const std::string& name)
{
    Entry e;
    e.name = name;
    e.deflate = false;
    e.externalAttributes = 0x10;
    return e;
}

std::vector<unsigned char> Build(const std::vector<Entry>& entries)
{
    std::vector<unsigned char> out;
    std::vector<unsigned char> directory;
    std::vector<uint32_t> offsets;
    for (const Entry& e : entries) {
        const std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        if (e.badCrc) crc ^= 0x5A5A5A5A;
        // Only the uncompressed size can be overridden; the stored size stays real, so the end of
        // the data can still be found.
        const EntryFields fields{crc, static_cast<uint32_t>(stored.size()),
                                 e.overrideSize ? e.declaredSize : static_cast<uint32_t>(e.data.size())};
        // at() throws unless the index is that of an earlier entry. The resolved offset is what
        // gets recorded, so an alias of an alias lands on the same header.
        const uint32_t offset = e.sameLocalAs >= 0 ? offsets.at(static_cast<size_t>(e.sameLocalAs))
                                                   : static_cast<uint32_t>(out.size());
        offsets.push_back(offset);

        if (e.sameLocalAs < 0) {
            Put32(out, 0x04034b50);
            PutEntryFields(out, e, fields, e.localExtra);
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
            out.insert(out.end(), stored.begin(), stored.end());
        }

        Put32(directory, 0x02014b50);
        Put16(directory, 20);  // version made by
        PutEntryFields(directory, e, fields, e.centralExtra);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, e.externalAttributes);
        Put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
        directory.insert(directory.end(), e.centralExtra.begin(), e.centralExtra.end());
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

// Tag 0x1234 with "abc" gives 34 12 03 00 61 62 63.
std::string ExtraField(uint16_t tag, const std::string& data)
{
    std::vector<unsigned char> head;
    Put16(head, tag);
    Put16(head, static_cast<uint32_t>(data.size()));
    return std::string(head.begin(), head.end()) + data;
}

std::string Sample(size_t size, unsigned seed)
{
    static const char* const kWords[] = {"card ", "room ", "table ", "seat ", "chip ", "deal ", "river ", "\r\n"};
    std::string out;
    out.reserve(size + 8);
    // The + 1 gives seed 0 a nonzero start: a state of zero would stay zero through the shifts
    // below and repeat "card a" forever.
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += kWords[x % 8];
        out += static_cast<char>('a' + (x >> 8) % 26);
    }
    out.resize(size);
    return out;
}

}  // namespace ziptest
