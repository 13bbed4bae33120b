/*
 * Turns a browser's version text into an emulation value in two steps: the number before the first
 * dot, then a fixed choice by that number.
 */
#include "sysutil/version_text.h"

#include <climits>

namespace sysutil {

int LeadingNumber(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capped one above INT_MAX, so a long run of digits cannot overflow while "-2147483648"
        // still comes out exact once the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int MajorVersion(std::wstring_view version) { return LeadingNumber(version.substr(0, version.find(L'.'))); }

std::uint32_t BrowserEmulationForMajor(int major)
{
    switch (major) {
    case 9: return 9000;
    case 10: return 10000;
    case 11: return 11000;
    default: return 8000;
    }
}

}  // namespace sysutil
