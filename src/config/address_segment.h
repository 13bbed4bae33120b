// The escaping of the addresses the program builds from brand names and other tail texts.
#pragma once

#include <string>
#include <string_view>

namespace Utils {

// One segment of an address path as a server reads it: the text's UTF-8 bytes, each one that an
// address may not hold as it is (a blank, a letter outside ASCII, "#", "%", "?", "/" and the
// like) as %XX. A brand name is any name a folder can hold.
std::wstring AddressSegment(std::wstring_view text);

// A path of such segments: each piece between two "/" escaped, the "/" kept.
std::wstring AddressPath(std::wstring_view text);

}  // namespace Utils
