/*
 * Checks the one-call base::Sha256Of and the incremental base::Sha256. Fixed digests pin the
 * one-call result for known texts and for counted messages at the block edges. The last test then
 * takes that result as its reference for a message fed piece by piece, so when several tests fail,
 * the fixed digests are the ones to look at first.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const base::Sha256Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high half comes first, so byte 0x0a gives "0a" and the 32 bytes give 64 characters.
    for (const std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Bytes (7 i + 3) mod 256: a message of any length whose every block differs.
std::vector<std::uint8_t> Counted(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(Sha256, KnownDigests)
{
    const std::string million(1000000, 'a');
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.digest, Hex(base::Sha256Of(c.message.data(), c.message.size()))) << c.message.size();
    }
}

// Where the padding takes one block or two: the lengths around 56 and 64 bytes in a block.
TEST(Sha256, LengthsAtThePaddingsEdges)
{
    // One 0x80 byte and an 8-byte length follow the message, so 55 + 9 = 64 still fits one block
    // while 56 spills into a second. 119 and 120 repeat this after a full block: 119 + 9 = 128,
    // but 120 needs a third block.
    const struct {
        std::size_t size;
        const char* digest;
    } cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> message = Counted(c.size);
        EXPECT_EQ(c.digest, Hex(base::Sha256Of(message.data(), message.size()))) << c.size;
    }
}

// Fed in pieces of any size, the digest is that of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    const std::vector<std::uint8_t> message = Counted(1000);
    const base::Sha256Digest whole = base::Sha256Of(message.data(), message.size());
    // piece is declared std::size_t although the list holds ints, since std::min needs both
    // arguments of one type. 64 meets the block size exactly, 63 and 65 drift across the block's
    // edge, and 999 leaves one byte for a second Add.
    for (const std::size_t piece : {1, 3, 55, 63, 64, 65, 127, 999}) {
        // A new object for each size, so no state from the size before reaches this digest.
        base::Sha256 hash;
        for (std::size_t at = 0; at < message.size(); at += piece) {
            hash.Add(message.data() + at, std::min(piece, message.size() - at));
        }
        EXPECT_EQ(Hex(whole), Hex(hash.Finish())) << piece;
    }
    base::Sha256 empty;
    // A null pointer with length 0 must add nothing: the digest is that of the empty message in
    // KnownDigests.
    empty.Add(nullptr, 0);
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Hex(empty.Finish()));
}

}  // namespace
