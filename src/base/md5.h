// MD5 (RFC 1321), for the Content-MD5 a download server may give to vouch for a package: what
// the server says is checked, nothing of the program's own trust rests on it.
#pragma once

#include <array>
#include <cstdint>

#include "base/sha256.h"

namespace base {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 final : public BlockHash {
public:
    Md5Digest Finish();

private:
    void Blocks(const std::uint8_t* data, std::size_t count) override;

    std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

}  // namespace base
