/*
 * Packs each group of four characters into a 24-bit integer, first character on top, and takes
 * three bytes out of it, or does the reverse. Decoding builds a string of its own and moves it to
 * the caller after the last group, so a failure halfway changes nothing there.
 */
#include "base/base64.h"

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(wchar_t c)
{
    if (c >= L'A' && c <= L'Z') return c - L'A';
    if (c >= L'a' && c <= L'z') return c - L'a' + 26;
    if (c >= L'0' && c <= L'9') return c - L'0' + 52;
    if (c == L'+') return 62;
    if (c == L'/') return 63;
    return -1;
}

}  // namespace

bool DecodeBase64(std::wstring_view text, std::string& bytes)
{
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const wchar_t c = text[i + k];
            // Padding only in the last one or two places of the last group.
            if (c == L'=' && last && k >= 2 && (k == 3 || text[i + 3] == L'=')) {
                // A pad shifts in six zero bits so that the bytes before it keep their places:
                // "TQ==" makes 0x4D0000, of which only the top byte, 'M', is written.
                group <<= 6;
                ++padding;
                continue;
            }
            const int value = Base64Value(c);
            // A '=' in another place has no value and fails here, as in "TQ=A".
            if (value < 0 || padding > 0) return false;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>(group >> 16);
        if (padding < 2) out += static_cast<char>(group >> 8);
        if (padding < 1) out += static_cast<char>(group);
    }
    bytes = std::move(out);
    return true;
}

std::string EncodeBase64(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (n > 2) group |= data[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        // A single byte fills two characters, two bytes fill three.
        text += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

}  // namespace base
