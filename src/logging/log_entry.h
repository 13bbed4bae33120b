// The text layout of one log entry, kept apart from the file and the mutex so that it reads
// the same on every build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace logging {

struct LogTime {
    int day, month, year, hour, minute, second, millisecond;
};

inline constexpr const wchar_t* kDefaultCategory = L"[Modeless]";

// The category text of a run, or nullptr when the number leaves the category unchanged.
const wchar_t* CategoryText(int category);

std::wstring TimeStamp(const LogTime& t);
std::wstring EntryPrefix(const LogTime& t, std::uint32_t threadId, std::wstring_view function, int line);
std::wstring EntryLine(std::wstring_view prefix, std::wstring_view category, std::wstring_view message);
// The line that carries a decoded system error; suffix is "..." when the text was cut.
std::wstring ErrorLine(std::wstring_view prefix, std::uint32_t code, std::wstring_view text, std::wstring_view suffix);

std::wstring OpeningBanner(std::wstring_view category);
std::wstring ClosingBanner(std::wstring_view category);

}  // namespace logging
