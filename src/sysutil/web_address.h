// Addresses that the program hands to the shell to open in the user's own browser. They come
// from pages and settings the program does not control, so only a plain web address is opened:
// the shell would just as well start a program, open a local file or a network share.
#pragma once

#include <string>
#include <string_view>

namespace sysutil {

// True for an absolute address with the scheme http or https (in any case), "//" and a
// non-empty host, and no blank, control character, quote or backslash anywhere.
bool IsWebAddress(std::wstring_view address);

}  // namespace sysutil

#ifdef _WIN32
namespace Utils {

// Opens address in the user's default browser (the shell's "open", shown normally) when it is a
// web address; anything else is logged under caller's name and left alone. True when the shell
// accepted it.
bool OpenWebAddress(const std::wstring& address, const wchar_t* caller);

// Whether the host of address answers a connection now (the Internet library's forced check).
bool CheckConnection(const std::wstring& address);

}  // namespace Utils
#endif
