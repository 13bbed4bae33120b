// Arbitrary bytes as an archive through the whole entry loop: the name checks, minizip's reader
// and the size and CRC checks, over a file system that keeps only names and sizes. Half of the
// inputs are taken as raw archive bytes; the other half describe entries (names, data, sizes,
// methods, attributes) that are built into a well-formed archive and then damaged at one spot, so
// that the names and the loop are reached more often than random bytes alone would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "archive/memory_zip_io.h"
#include "archive/unzipper.h"
#include "archive/zip_builder.h"

namespace {

const std::wstring kDest = L"C:\\dest\\";

class SizeOnlyFiles : public archive::IExtractFiles {
public:
    std::map<std::wstring, uint64_t> sizes;

    bool EntryNameToWide(const std::string& name, bool, std::wstring* wide) override
    {
        wide->clear();
        for (unsigned char c : name) wide->push_back(static_cast<wchar_t>(c));
        return true;
    }
    archive::PathKind Probe(const std::wstring& path) override
    {
        return sizes.count(path) ? archive::PathKind::File : archive::PathKind::Missing;
    }
    bool EnsureFolder(const std::wstring& path) override { return Inside(path); }
    bool EnsureParentFolder(const std::wstring& path) override { return Inside(path); }
    // Keeps a bomb from inflating for longer than the run allows.
    uint64_t FreeBytes(const std::wstring&) override { return 64u << 20; }
    bool CreateOutput(const std::wstring& path) override
    {
        if (!Inside(path) || path.size() > archive::kMaxPathChars) abort();
        open_ = path;
        sizes[path] = 0;
        return true;
    }
    bool WriteOutput(const void*, unsigned size) override
    {
        sizes[open_] += size;
        return true;
    }
    void CloseOutput() override { open_.clear(); }
    bool SetOutputTime(const archive::UnzipEntryInfo&) override { return true; }
    bool RemoveFile(const std::wstring& path) override { return sizes.erase(path) == 1; }
    bool Rename(const std::wstring& from, const std::wstring& to) override
    {
        if (!Inside(from) || !Inside(to)) abort();
        return false;
    }

private:
    // Whatever the archive holds, every path the loop touches lies below the destination and
    // passes the name policy.
    static bool Inside(const std::wstring& path)
    {
        if (path.compare(0, kDest.size(), kDest) == 0) {
            if (archive::CheckEntryName(path.substr(kDest.size())) != archive::NameProblem::None &&
                path.size() > kDest.size()) {
                // Only the destination itself may stand without a checked name.
                abort();
            }
            return true;
        }
        if (kDest.compare(0, path.size(), path) == 0) return true;  // a parent of the destination
        abort();
    }
    std::wstring open_;
};

struct Count : archive::IExtractEvents {
    long done = 0;
    void OnEntryCount(long) override {}
    void OnEntryDone(long n) override
    {
        if (n != done + 1) abort();
        done = n;
    }
};

std::vector<unsigned char> Described(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    auto text = [&](size_t most) {
        std::string out;
        const size_t n = byte() % (most + 1);
        while (out.size() < n && at < size) out.push_back(static_cast<char>(data[at++]));
        return out;
    };
    std::vector<ziptest::Entry> entries;
    const unsigned count = byte() % 6;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned flags = byte();
        ziptest::Entry e = ziptest::File(text(40), text(200));
        e.deflate = flags & 1;
        e.externalAttributes = (flags & 2) ? 0x10 : 0x20;
        e.badCrc = flags & 4;
        if (flags & 8) {
            e.overrideSize = true;
            e.declaredSize = byte() << 24 | byte() << 16 | byte() << 8 | byte();
        }
        entries.push_back(e);
    }
    std::vector<unsigned char> zip = ziptest::Build(entries);
    const unsigned damage = byte();
    if (!zip.empty() && damage) {
        const size_t where = (byte() << 8 | byte()) % zip.size();
        if (damage & 1) zip[where] = static_cast<unsigned char>(byte());
        else zip.resize(where);
    }
    return zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::vector<unsigned char> described;
    if (data[0] & 1) {
        described = Described(data + 1, size - 1);
        data = described.data();
        size = described.size();
    }
    archive::MemoryZipSource source(data, size);
    SizeOnlyFiles files;
    archive::CUnzipper zip(files);
    if (!zip.OpenWith(source.Functions(), "fuzz")) return 0;
    Count events;
    const bool ok = archive::ExtractAllEntries(zip, files, kDest, events);
    if (ok && static_cast<uint64_t>(events.done) != zip.EntryCount()) abort();
    return 0;
}
