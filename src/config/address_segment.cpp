/*
 * Turns wide text into the percent-escaped UTF-8 of an address path. AddressSegment takes one code
 * point at a time and passes its UTF-8 bytes to a lambda that writes each as it is or as %XX;
 * AddressPath runs every piece between slashes through it. Text must come in unescaped, since a
 * "%" becomes %25.
 */
#include "config/address_segment.h"

namespace Utils {

std::wstring AddressSegment(std::wstring_view text)
{
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    const auto put = [&out](unsigned byte) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           std::wstring_view(L"-._~!$&'()*+,;=:@").find(static_cast<wchar_t>(byte)) != std::wstring_view::npos;
        if (plain) {
            out += static_cast<wchar_t>(byte);
        } else {
            out += L'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned code = text[i];
        const bool pair = code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the ++i steps over the second half.
        if (pair) code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            // U+00E9 gives C3 and A9, written %C3%A9.
            put(0xC0 | code >> 6);
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | code >> 12);
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | code >> 18);
            put(0x80 | (code >> 12 & 0x3F));
            put(0x80 | (code >> 6 & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::wstring AddressPath(std::wstring_view text)
{
    std::wstring out;
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find(L'/', start);
        // Without a further slash, npos makes substr take all that is left. Empty pieces add
        // nothing, so "a//b" keeps both slashes.
        out += AddressSegment(text.substr(start, slash == std::wstring_view::npos ? slash : slash - start));
        if (slash == std::wstring_view::npos) return out;
        out += L'/';
        start = slash + 1;
    }
}

}  // namespace Utils
