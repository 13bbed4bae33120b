/*
 * Checks base::Md5 against known digests. Each message goes through Md5Of in pieces of a chosen
 * size, so the result depends on the hash carrying a partly filled block from one Add to the next,
 * and Hex turns the finished bytes into the text the table holds.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const base::Md5Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string Md5Of(const std::string& message, std::size_t piece)
{
    base::Md5 hash;
    // The last piece is cut to what is left: 1000000 bytes in pieces of 63 end with a piece of 1.
    // An empty message makes no Add call at all, and a piece of 0 would never advance.
    for (std::size_t at = 0; at < message.size(); at += piece) hash.Add(message.data() + at, std::min(piece, message.size() - at));
    return Hex(hash.Finish());
}

// The examples of the algorithm's definition, the padding's edges (55, 56, 63 and 64 bytes) and
// a million bytes, whole and fed in odd pieces.
TEST(Md5, KnownDigests)
{
    std::string counted;
    // The cast wraps past 255: i = 36 gives 255, and i = 37 gives 262, which is stored as byte 6.
    for (int i = 0; i < 64; ++i) counted += static_cast<char>(i * 7 + 3);
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {counted.substr(0, 55), "52c0e574e1198de5fe3f8f11440dcb1b"},
        {counted.substr(0, 56), "46c9907fc908ee68b1e7b8e71286a518"},
        {counted.substr(0, 63), "a62f6d59e837867693f042f5b8f5a236"},
        {counted, "7160b8fb5e9e4023d549c3971fbaeead"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1000000}, std::size_t{1}, std::size_t{63}}) {
            EXPECT_EQ(c.digest, Md5Of(c.message, piece)) << c.message.size() << " in pieces of " << piece;
        }
    }
}

}  // namespace
