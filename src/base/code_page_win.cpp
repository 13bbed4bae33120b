/*
 * Each conversion calls the Windows API twice, first without a buffer to learn the length, then to
 * fill a string of exactly that length.
 */
#include "base/code_page.h"

#include <windows.h>

namespace base {

bool WidenText(std::string_view text, unsigned codePage, std::wstring& out)
{
    out.clear();
    // The API reports a length of zero as an error, so empty text is answered beforehand.
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    out.resize(static_cast<size_t>(needed));
    if (MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), needed) == needed) return true;
    out.clear();
    return false;
}

std::wstring WidenText(std::string_view text, unsigned codePage)
{
    std::wstring out;
    // The result can be ignored because a failure leaves out empty.
    WidenText(text, codePage, out);
    return out;
}

std::string NarrowText(std::wstring_view text, unsigned codePage)
{
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // For UTF-8 the last two arguments must be null.
    const int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), size, nullptr, nullptr) != size) return {};
    return out;
}

}  // namespace base
