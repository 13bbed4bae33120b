#include "download/download_rules.h"

#include <climits>

namespace download_rules {

int ParseContentLength(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
            value = static_cast<std::int64_t>(INT_MAX) + 1;  // saturated; the rest cannot change it
        }
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

SessionChoice SessionForAttempt(int attempt)
{
    if (attempt % 2 == 1) return {L"TORVELIN", true};
    return {L"X2TORVELINDL", false};
}

int FileErrorCause(std::uint32_t systemError)
{
    switch (systemError) {
    case 0: return 0;
    case 2: return 2;                                            // file not found
    case 3: case 15: case 53: case 67: case 123: case 161: return 3;  // path, drive, network name, bad name
    case 4: return 4;                                            // too many open files
    case 5: case 19: case 65: case 86: return 5;                 // access denied, write-protected
    case 6: return 6;                                            // invalid handle
    case 16: return 7;                                           // the current folder
    case 82: return 8;                                           // cannot make an entry
    case 25: case 131: return 9;                                 // seek
    case 21: case 23: case 29: case 30: case 31: return 10;      // not ready, CRC, write/read fault
    case 32: return 11;                                          // sharing violation
    case 33: return 12;                                          // lock violation
    case 39: case 112: return 13;                                // disk full
    case 38: return 14;                                          // end of file
    default: return 1;
    }
}

}  // namespace download_rules
