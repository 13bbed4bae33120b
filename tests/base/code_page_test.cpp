/*
 * Checks conversion between wide text and bytes of a given code page, both ways, and what an
 * unknown code page leaves behind.
 */
#include "base/code_page.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(CodePage, Utf8RoundTripKeepsEveryCodeUnit)
{
    // The surrogate pair is one character and must become one four-byte sequence, F0 9F 98 80.
    const std::wstring text = L"caf\u00E9 \u20AC \xD83D\xDE00";
    const std::string bytes = base::NarrowText(text, CP_UTF8);
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", bytes);
    EXPECT_EQ(text, base::WidenText(bytes, CP_UTF8));
}

TEST(CodePage, EmptyTextAndUnknownCodePages)
{
    std::wstring out = L"stale";
    EXPECT_TRUE(base::WidenText("", CP_ACP, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ("", base::NarrowText(L"", CP_ACP));

    out = L"stale";
    EXPECT_FALSE(base::WidenText("abc", 54321, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(L"", base::WidenText("abc", 54321));
    EXPECT_EQ("", base::NarrowText(L"abc", 54321));
}

}  // namespace
