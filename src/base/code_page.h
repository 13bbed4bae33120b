// Conversions between the program's UTF-16 text and byte text of a Windows code page (the
// system's ANSI code page for names, files and report bodies; UTF-8 for the relay's wire).
#pragma once

#include <string>
#include <string_view>

namespace base {

// False when the bytes cannot be read in that code page; empty text converts to empty text.
bool WidenText(std::string_view text, unsigned codePage, std::wstring& out);
// Empty on failure.
std::wstring WidenText(std::string_view text, unsigned codePage);
std::string NarrowText(std::wstring_view text, unsigned codePage);

}  // namespace base
