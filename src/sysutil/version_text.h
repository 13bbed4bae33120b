// Reading the browser's version text and choosing the rendering mode of the embedded browser.
#pragma once

#include <cstdint>
#include <string_view>

namespace sysutil {

// The leading decimal number of a text the way the C runtime's _wtoi reads it: blanks, an
// optional sign, then digits up to the first other character; 0 without digits. A number out
// of range is held at the nearest int limit.
int LeadingNumber(std::wstring_view text);

// The number before the first "." of a version text ("11.0.9600.18231" gives 11).
int MajorVersion(std::wstring_view version);

// The browser-emulation value for a browser major version: the newest engine the control can
// be asked for, 8000 for anything it does not know.
std::uint32_t BrowserEmulationForMajor(int major);

}  // namespace sysutil
