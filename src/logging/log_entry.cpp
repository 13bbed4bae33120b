/*
 * Builds the text of log entries: a prefix with time, thread, function and source line, then the
 * data line, an optional error line and the banners. EntryPrefix embeds TimeStamp, and callers
 * pass one prefix to both EntryLine and ErrorLine so the two lines match. No state is kept between
 * calls.
 */
#include "logging/log_entry.h"

#include "base/format.h"

namespace logging {

const wchar_t* CategoryText(int category)
{
    // Numbers without a case, such as 0 or 4, give nullptr, on which the loggers keep their
    // current category.
    switch (category) {
    case 1: return L"[Installer]";
    case 2: return L"[Setup]";
    case 3: return L"[Update]";
    case 5: return L"[Deleter]";
    default: return nullptr;
    }
}

std::wstring TimeStamp(const LogTime& t)
{
    // Two-digit fields, a four-digit year and three-digit milliseconds make 26 characters, which
    // fits with the terminator.
    wchar_t stamp[40];
    base::FormatBuffer(stamp, 40, L"[%02d.%02d.%04d][%02d:%02d:%02d.%03d]", t.day, t.month, t.year, t.hour, t.minute,
                       t.second, t.millisecond);
    return stamp;
}

std::wstring EntryPrefix(const LogTime& t, std::uint32_t threadId, std::wstring_view function, int line)
{
    return base::Format(L"%s  ThID:%-6d  %-60s(Ln:%4d)", TimeStamp(t), threadId, function, line);
}

std::wstring EntryLine(std::wstring_view prefix, std::wstring_view category, std::wstring_view message)
{
    return base::Format(L"%s data: %s %s\r\n", prefix, category, message);
}

std::wstring ErrorLine(std::wstring_view prefix, std::uint32_t code, std::wstring_view text, std::wstring_view suffix)
{
    // The code appears in decimal and hex, so 5 reads 5 (0x5). Unlike EntryLine, no line break is
    // added here.
    return base::Format(L"%s       Framework Error Code: %d (0x%x) , Text = %s%s", prefix, code, code, text, suffix);
}

std::wstring OpeningBanner(std::wstring_view category)
{
    return base::Format(L">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> Initializing Logger For %s "
                        L"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
                        category);
}

std::wstring ClosingBanner(std::wstring_view category)
{
    return base::Format(L">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> Finalizing Logger For %s "
                        L"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
                        category);
}

}  // namespace logging
