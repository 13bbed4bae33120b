#include "archive/buffered_zip_io.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_builder.h"

namespace {

using archive::BufferedZipStream;
constexpr uint32_t kBuffer = BufferedZipStream::kBufferBytes;

// Bytes in memory that count how often they are read and can be told to fail.
struct Source {
    std::vector<unsigned char> bytes;
    int reads = 0;
    bool failing = false;
};

class CountingReadAt : public archive::IReadAt {
public:
    explicit CountingReadAt(Source& source) : source_(source) {}
    uint64_t Size() const override { return source_.bytes.size(); }
    bool ReadAt(uint64_t offset, void* data, uint32_t size, uint32_t* got) override
    {
        ++source_.reads;
        *got = 0;
        if (source_.failing) return false;
        if (offset >= source_.bytes.size()) return true;
        const uint64_t left = source_.bytes.size() - offset;
        *got = static_cast<uint32_t>(left < size ? left : size);
        std::memcpy(data, source_.bytes.data() + offset, *got);
        return true;
    }

private:
    Source& source_;
};

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Reads and seeks land where they would on the plain bytes, across and beyond the buffers.
TEST(BufferedZipIo, ReadsAndSeeksMatchTheBytes)
{
    Source source{Pattern(3 * kBuffer + 1000)};
    const uint64_t size = source.bytes.size();
    BufferedZipStream stream(std::make_unique<CountingReadAt>(source));
    struct Step {
        uint64_t offset;
        int origin;
        uint32_t length;
        uint64_t expectedStart;  // where the bytes read should come from
        uint32_t expectedLength;
    };
    const Step steps[] = {
        {0, ZLIB_FILEFUNC_SEEK_SET, 1, 0, 1},
        {0, ZLIB_FILEFUNC_SEEK_CUR, 3, 1, 3},                           // goes on where it was
        {kBuffer - 2, ZLIB_FILEFUNC_SEEK_SET, 5, kBuffer - 2, 5},       // across a buffer's end
        {10, ZLIB_FILEFUNC_SEEK_SET, 2 * kBuffer, 10, 2 * kBuffer},     // larger than a buffer
        {size - 22, ZLIB_FILEFUNC_SEEK_SET, 100, size - 22, 22},        // cut at the end
        {0, ZLIB_FILEFUNC_SEEK_END, 10, size, 0},                       // nothing at the end
        {kBuffer + 5, ZLIB_FILEFUNC_SEEK_SET, 16384, kBuffer + 5, 16384},
        // Relative offsets are signed: minizip steps back over an extra field this way.
        {0 - uint64_t{16389}, ZLIB_FILEFUNC_SEEK_CUR, 10, kBuffer, 10},
        {0 - uint64_t{22}, ZLIB_FILEFUNC_SEEK_END, 22, size - 22, 22},
        {0 - size, ZLIB_FILEFUNC_SEEK_END, 3, 0, 3},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(stream.Seek(step.offset, step.origin)) << step.offset;
        std::vector<unsigned char> got(step.length);
        EXPECT_EQ(stream.Read(got.data(), step.length), step.expectedLength) << step.offset;
        got.resize(step.expectedLength);
        const std::vector<unsigned char> want(source.bytes.begin() + static_cast<long>(step.expectedStart),
                                              source.bytes.begin() + static_cast<long>(step.expectedStart + step.expectedLength));
        EXPECT_EQ(got, want) << step.offset;
        EXPECT_EQ(stream.Tell(), step.expectedStart + step.expectedLength);
    }
    const uint64_t before = stream.Tell();
    EXPECT_FALSE(stream.Seek(size + 1, ZLIB_FILEFUNC_SEEK_SET));
    EXPECT_FALSE(stream.Seek(1, ZLIB_FILEFUNC_SEEK_END));
    EXPECT_FALSE(stream.Seek(0 - (before + 1), ZLIB_FILEFUNC_SEEK_CUR));
    EXPECT_FALSE(stream.Seek(size - before + 1, ZLIB_FILEFUNC_SEEK_CUR));
    EXPECT_FALSE(stream.Seek(0 - (size + 1), ZLIB_FILEFUNC_SEEK_END));
    EXPECT_FALSE(stream.Seek(uint64_t{1} << 63, ZLIB_FILEFUNC_SEEK_CUR));
    EXPECT_FALSE(stream.Seek(0, 7));
    EXPECT_EQ(stream.Tell(), before);
    EXPECT_FALSE(stream.Failed());
}

TEST(BufferedZipIo, AFailedReadIsAnErrorNotAnEnd)
{
    Source source{Pattern(3 * kBuffer)};
    BufferedZipStream stream(std::make_unique<CountingReadAt>(source));
    unsigned char byte;
    ASSERT_EQ(stream.Read(&byte, 1), 1u);
    source.failing = true;
    ASSERT_TRUE(stream.Seek(kBuffer - 1, ZLIB_FILEFUNC_SEEK_SET));
    EXPECT_EQ(stream.Read(&byte, 1), 1u);  // still in the buffer
    EXPECT_FALSE(stream.Failed());
    ASSERT_TRUE(stream.Seek(2 * kBuffer, ZLIB_FILEFUNC_SEEK_SET));
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_TRUE(stream.Failed());
}

voidpf ZCALLBACK OpenSource(voidpf, const void* name, int)
{
    return archive::NewBufferedZipStream(std::make_unique<CountingReadAt>(*static_cast<Source*>(const_cast<void*>(name))));
}

std::vector<ziptest::Entry> Entries(int count, size_t bigSize)
{
    std::vector<ziptest::Entry> entries;
    for (int i = 0; i < count; ++i) {
        const size_t size = i % 10 == 0 ? bigSize : 700 + i * 13;
        entries.push_back(ziptest::File("d" + std::to_string(i % 7) + "/file" + std::to_string(i), ziptest::Sample(size, i)));
        entries.back().deflate = i % 3 != 0;
    }
    return entries;
}

// What minizip reads of a whole extraction, entry after entry: every entry's bytes, and the
// archive read about once, however often minizip goes back and forth between the central
// directory and the data. Archives smaller and larger than the stretch minizip searches back
// from the end for its end records.
TEST(BufferedZipIo, AWholeArchiveIsReadAboutOnceThroughMinizip)
{
    for (const auto& entries : {Entries(3, 2000), Entries(40, 9000), Entries(300, 150000)}) {
        Source source{ziptest::Build(entries)};
        zlib_filefunc64_def io;
        archive::FillBufferedZipFunctions(&io, &OpenSource);
        unzFile zip = unzOpen2_64(&source, &io);
        ASSERT_NE(zip, nullptr);
        size_t index = 0;
        std::vector<char> data;
        for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip), ++index) {
            ASSERT_LT(index, entries.size());
            char name[64];
            unz_file_info64 info;
            ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
            EXPECT_EQ(std::string(name), entries[index].name);
            ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK) << name;
            data.assign(info.uncompressed_size + 1, 0);
            const int got = unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
            EXPECT_EQ(std::string(data.data(), got > 0 ? static_cast<size_t>(got) : 0), entries[index].data) << name;
            EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;
        }
        EXPECT_EQ(index, entries.size());
        EXPECT_EQ(unzClose(zip), UNZ_OK);
        // The search for the end records reads one piece more; the tail, where the directory and
        // the last entries meet, may be read again.
        const int pieces = static_cast<int>((source.bytes.size() + kBuffer - 1) / kBuffer);
        EXPECT_LE(source.reads, pieces + 4) << source.bytes.size() << " bytes";
    }
}

TEST(BufferedZipIo, ASourceThatFailsDoesNotOpen)
{
    Source source{ziptest::Build({ziptest::File("a.txt", "a")})};
    source.failing = true;
    zlib_filefunc64_def io;
    archive::FillBufferedZipFunctions(&io, &OpenSource);
    EXPECT_EQ(unzOpen2_64(&source, &io), nullptr);
    EXPECT_EQ(archive::NewBufferedZipStream(nullptr), nullptr);
}

}  // namespace
