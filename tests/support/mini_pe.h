// A small PE32 file for the brand tools' tests: headers up to 0x200, then two sections of
// 0x200 and 0x400 bytes; seed makes two such programs differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace testpe {

inline void Put16(std::string& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

inline std::string MiniPe(char seed = 0)
{
    std::string b(0x800, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    Put16(b, 0x84, 0x14C);
    Put16(b, 0x86, 2);
    Put16(b, 0x94, 224);
    const std::size_t opt = 0x98;
    Put16(b, opt, 0x10B);
    Put32(b, opt + 60, 0x200);
    Put32(b, opt + 92, 16);
    const std::size_t table = opt + 224;
    std::memcpy(&b[table], ".text", 5);
    Put32(b, table + 16, 0x200);
    Put32(b, table + 20, 0x200);
    std::memcpy(&b[table + 40], ".data", 5);
    Put32(b, table + 56, 0x400);
    Put32(b, table + 60, 0x400);
    for (std::size_t i = 0x200; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return b;
}

}  // namespace testpe
