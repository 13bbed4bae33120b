/*
 * Hashes a message that arrives in pieces of any size. Add cuts the bytes into 64-byte blocks,
 * keeps the remainder in pending_ and hands whole blocks to the virtual Blocks, where Sha256 mixes
 * them into state_. Finish sends the padding through Add as well, so it takes the same path as the
 * message, and then reads the digest out of state_. Nothing puts length_ or state_ back, so one
 * object serves one message and Finish ends its use.
 */
#include "base/sha256.h"

#include <cstring>

// The compression runs for every byte of a package: it is built for speed, not size.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O2")
#endif

namespace base {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built from single bytes, so the result does not depend on the machine's byte order and p needs
// no alignment.
inline std::uint32_t BigEndian(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One round with the working variables renamed instead of moved: eight calls in turn make the
// rotation of a..h.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                      \
    do {                                                                                             \
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + \
                                 kRound[i] + w[i];                                                   \
        d += t1;                                                                                     \
        h = t1 + (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));           \
    } while (0)

}  // namespace

// data must hold count * 64 bytes. A count of 0 leaves state_ as it is, which Add relies on when a
// piece holds no whole block.
void Sha256::Blocks(const std::uint8_t* data, std::size_t count)
{
    for (; count > 0; --count, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = BigEndian(data + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
        for (int i = 0; i < 64; i += 8) {
            SHA256_ROUND(a, b, c, d, e, f, g, h, i);
            SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
            SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
            SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
            SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
            SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
            SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
            SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        // The result is added to the state the block started from, modulo 2^32, rather than stored
        // over it, and the next block goes on from the sums.
        state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
        state_[4] += e, state_[5] += f, state_[6] += g, state_[7] += h;
    }
}

// With 60 bytes waiting and 10 more given, 4 complete the waiting block, which is hashed, and the
// last 6 go to the start of pending_.
void BlockHash::Add(const void* data, std::size_t size)
{
    // An empty piece may come with a null pointer, which memcpy must not get even for zero bytes.
    if (size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The number of bytes waiting in pending_, so it has to be read before length_ grows.
    const std::size_t used = length_ % 64;
    length_ += size;
    if (used > 0) {
        const std::size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(pending_ + used, bytes, take);
        bytes += take;
        size -= take;
        if (used + take < 64) return;
        Blocks(pending_, 1);
    }
    Blocks(bytes, size / 64);
    if (size % 64 > 0) std::memcpy(pending_, bytes + size / 64 * 64, size % 64);
}

void BlockHash::Pad(bool bigEndianLength)
{
    // The message, a one bit, zeros to 56 bytes past a block's start, then its length in bits.
    const std::uint64_t bits = length_ * 8;
    // The longest padding is 64 bytes, when 56 are already used, and the 8 length bytes make it
    // 72.
    std::uint8_t tail[72] = {0x80};
    const std::size_t used = length_ % 64;
    // With 55 bytes used, the one bit's byte alone reaches 56. With 56 used, the length no longer
    // fits in this block, so the padding runs 64 bytes into the next.
    const std::size_t pad = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (bigEndianLength ? 56 - 8 * i : 8 * i));
    // The total is now a multiple of 64, so this call hashes the last block and leaves nothing
    // waiting.
    Add(tail, pad + 8);
}

Sha256Digest Sha256::Finish()
{
    Pad(true);
    Sha256Digest digest;
    // Each word gives its highest byte first: digest[5] is state_[1] >> 16.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.Add(data, size);
    return hash.Finish();
}

}  // namespace base
