/*
 * Compares the text builders of a log entry with literal strings. EntryPrefix makes the part up to
 * the line number, and its result is handed on to EntryLine for the message or to ErrorLine for an
 * error code. The time is passed in, so the expected text is constant.
 */
#include "logging/log_entry.h"

#include <gtest/gtest.h>

namespace {

const logging::LogTime kTime{3, 7, 2026, 9, 5, 1, 42};

TEST(LogEntry, LayoutOfOneEntry)
{
    const std::wstring prefix = logging::EntryPrefix(kTime, 1234, L"CQuenloApp::InitInstance", 57);
    // The 24-character name is padded with 36 spaces to 60. The thread ID fills six places before
    // two fixed spaces, so 1234 is followed by four.
    EXPECT_EQ(L"[03.07.2026][09:05:01.042]  ThID:1234    CQuenloApp::InitInstance" + std::wstring(36, L' ') +
                  L"(Ln:  57)",
              prefix);
    EXPECT_EQ(prefix + L" data: [Installer] hello\r\n", logging::EntryLine(prefix, L"[Installer]", L"hello"));
}

TEST(LogEntry, LongNamesAndLinesWidenTheirFields)
{
    const std::wstring name(61, L'f');
    const std::wstring prefix = logging::EntryPrefix(kTime, 1234567, name, 12345);
    EXPECT_EQ(L"[03.07.2026][09:05:01.042]  ThID:1234567  " + name + L"(Ln:12345)", prefix);
}

TEST(LogEntry, ErrorLineFollowsThePrefixAfterSevenSpaces)
{
    EXPECT_EQ(L"P       Framework Error Code: 5 (0x5) , Text = Access denied.\r\n",
              logging::ErrorLine(L"P", 5, L"Access denied.\r\n", L""));
    // The code is printed signed and in hex: 0x80070005 less 2^32 is -2147024891.
    EXPECT_EQ(L"P       Framework Error Code: -2147024891 (0x80070005) , Text = cut...",
              logging::ErrorLine(L"P", 0x80070005u, L"cut", L"..."));
}

TEST(LogEntry, CategoriesAndBanners)
{
    EXPECT_STREQ(L"[Installer]", logging::CategoryText(1));
    EXPECT_STREQ(L"[Setup]", logging::CategoryText(2));
    EXPECT_STREQ(L"[Update]", logging::CategoryText(3));
    EXPECT_EQ(nullptr, logging::CategoryText(4));
    EXPECT_STREQ(L"[Deleter]", logging::CategoryText(5));
    EXPECT_EQ(nullptr, logging::CategoryText(0));
    EXPECT_EQ(nullptr, logging::CategoryText(6));
    const std::wstring open = logging::OpeningBanner(L"[Update]");
    EXPECT_EQ(std::wstring(42, L'>') + L" Initializing Logger For [Update] " + std::wstring(42, L'<'), open);
    EXPECT_EQ(std::wstring(42, L'>') + L" Finalizing Logger For [Modeless] " + std::wstring(42, L'<'),
              logging::ClosingBanner(L"[Modeless]"));
}

}  // namespace
