// SHA-256 (FIPS 180-4): the one hash of the program, for the downloaded package's digest and the
// signed package's files. Fed in pieces of any size; the digest comes out once, at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace base {

// The buffering and padding of a hash over 64-byte blocks whose message ends in a one bit,
// zeros and the message's length in bits in the last 8 bytes of a block.
class BlockHash {
public:
    void Add(const void* data, std::size_t size);

protected:
    ~BlockHash() = default;
    void Pad(bool bigEndianLength);
    virtual void Blocks(const std::uint8_t* data, std::size_t count) = 0;

private:
    std::uint64_t length_ = 0;  // bytes added
    std::uint8_t pending_[64] = {};
};

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 final : public BlockHash {
public:
    Sha256Digest Finish();

private:
    void Blocks(const std::uint8_t* data, std::size_t count) override;

    std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

Sha256Digest Sha256Of(const void* data, std::size_t size);

}  // namespace base
