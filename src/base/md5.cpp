/*
 * Computes MD5 by folding 64-byte blocks into four 32-bit words of running state, state_. Blocks
 * does the folding, and its result depends on the blocks arriving in message order. Finish pads
 * the message end first and only then reads the digest out of the same words.
 */
#include "base/md5.h"

namespace base {

namespace {

// floor(|sin(i + 1)| x 2^32)
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The rotations of each round's four steps.
constexpr std::uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Md5::Blocks(const std::uint8_t* data, std::size_t count)
{
    for (; count > 0; --count, data += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = data + 4 * i;
            // Assembled low byte first, so host byte order and the alignment of data don't matter:
            // bytes 01 02 03 04 give 0x04030201.
            m[i] = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        for (int i = 0; i < 64; ++i) {
            const int round = i / 16;
            std::uint32_t f;
            int word;
            switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                word = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                word = 5 * i + 1;
                break;
            case 2:
                f = b ^ c ^ d;
                word = 3 * i + 5;
                break;
            default:
                f = c ^ (b | ~d);
                word = 7 * i;
                break;
            }
            // The modulo wraps the word index chosen above: step 16 gives 81, word 1; step 17
            // gives 86, word 6.
            f += a + kSine[i] + m[word % 16];
            // The order matters: each word moves on before it is overwritten, and b still holds
            // its old value when the rotated sum is added.
            a = d;
            d = c;
            c = b;
            b += Rotl(f, kShift[round][i % 4]);
        }
        state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
    }
}

Md5Digest Md5::Finish()
{
    Pad(false);
    Md5Digest digest;
    // Each state word goes out low byte first: 0x67452301 becomes 01 23 45 67.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}

}  // namespace base
