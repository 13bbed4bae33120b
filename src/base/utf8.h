// UTF-8 of one code point, for the readers of text files that carry a byte-order mark.
#pragma once

#include <string>

namespace base {

inline void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    const int extra = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    out.push_back(static_cast<char>(((0xFF00u >> (extra + 1)) & 0xFF) | (cp >> (6 * extra))));
    for (int k = extra - 1; k >= 0; --k) out.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F)));
}

}  // namespace base
