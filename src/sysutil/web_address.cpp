#include "sysutil/web_address.h"

namespace sysutil {

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Characters that end an address for the shell, change how it reads one, or never belong in one.
bool Forbidden(wchar_t c) { return c <= L' ' || c == 0x7F || c == L'"' || c == L'\\'; }

}  // namespace

bool IsWebAddress(std::wstring_view address)
{
    std::size_t rest = 0;
    if (StartsWithNoCase(address, L"http://")) {
        rest = 7;
    } else if (StartsWithNoCase(address, L"https://")) {
        rest = 8;
    } else {
        return false;
    }
    for (wchar_t c : address) {
        if (Forbidden(c)) return false;
    }
    const std::size_t end = address.find_first_of(L"/?#", rest);
    std::wstring_view authority = address.substr(rest, end == std::wstring_view::npos ? std::wstring_view::npos : end - rest);
    const std::size_t at = authority.rfind(L'@');
    if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);
    // A host, not only a port.
    return !authority.empty() && authority[0] != L':';
}

}  // namespace sysutil
