#include "base/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using base::Format;

struct Case {
    std::wstring expected;
    std::wstring actual;
};

TEST(Format, ConversionsMatchTheCLibrary)
{
    const std::uint32_t code = 5;
    const std::uint32_t allBits = 0xFFFFFFFFu;
    const Case cases[] = {
        {L"plain", Format(L"plain")},
        {L"100%", Format(L"100%%")},
        {L"a Quenlo.exe b", Format(L"a %s b", L"Quenlo.exe")},
        {L"[std]", Format(L"[%s]", std::wstring(L"std"))},
        {L"-42 42", Format(L"%d %u", -42, 42u)},
        {L"5 (0x5)", Format(L"%d (0x%x)", code, code)},
        {L"-1 4294967295 ffffffff FFFFFFFF", Format(L"%d %u %x %X", allBits, allBits, allBits, allBits)},
        {L"0000002a", Format(L"%08x", 42)},
        {L"40000 -3 65533 255 4294967295", Format(L"%d %d %u %d %u", static_cast<unsigned short>(40000),
                                                  static_cast<short>(-3), static_cast<unsigned short>(65533),
                                                  static_cast<unsigned char>(255), static_cast<signed char>(-1))},
        {L"-9223372036854775807", Format(L"%lld", -9223372036854775807LL)},
        {L"18446744073709551615", Format(L"%llu", 0xFFFFFFFFFFFFFFFFull)},
        {L"[  42]", Format(L"[%4d]", 42)},
        {L"[12345]", Format(L"[%4d]", 12345)},
        {L"[42    ]", Format(L"[%-6d]", 42)},
        {L"[-0042]", Format(L"[%05d]", -42)},
        {L"[ab   ]", Format(L"[%-5s]", L"ab")},
        {L"[   ab]", Format(L"[%5s]", L"ab")},
        {L"[abc]", Format(L"[%.3s]", L"abcdef")},
        {L"[toolong]", Format(L"[%-3s]", L"toolong")},
        {L"x", Format(L"%c", L'x')},
        {L"3.141593", Format(L"%f", 3.14159265)},
        {L"2.50", Format(L"%.2f", 2.5)},
        {L"-0.500", Format(L"%.3f", -0.5)},
        {L"1e+20", Format(L"%g", 1e20)},
        {L"0.1", Format(L"%.15g", 0.1)},
        {L"+7", Format(L"%+d", 7)},
        {L"0x1f", Format(L"%#x", 31)},
        {L"[07]", Format(L"[%02d]", 7)},
        {L"[2026]", Format(L"[%04d]", 2026)},
        {L"[007]", Format(L"[%03d]", 7)},
        {L"5 64 7 w", Format(L"%ld %I64d %lu %ls", 5L, 64LL, 7ul, L"w")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, PointerPrintsAllDigitsOfItsWidth)
{
    const void* p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xAB));
    const std::wstring text = Format(L"%p", p);
    EXPECT_EQ(sizeof(void*) * 2, text.size());
    EXPECT_EQ(L"AB", text.substr(text.size() - 2));
    EXPECT_EQ(std::wstring(text.size() - 2, L'0'), text.substr(0, text.size() - 2));
}

TEST(Format, BadInputGivesVisibleMarkers)
{
    EXPECT_EQ(L"a <missing %d> b", Format(L"a %d b"));
    EXPECT_EQ(L"<bad %d>", Format(L"%d", L"text"));
    EXPECT_EQ(L"<bad %s>", Format(L"%s", 12));
    EXPECT_EQ(L"<bad %f>", Format(L"%f", 12));
    EXPECT_EQ(L"<bad %p>", Format(L"%p", 12));
    EXPECT_EQ(L"<unknown %q>", Format(L"%q", 1));
    EXPECT_EQ(L"end <incomplete %>", Format(L"end %", 1));
    EXPECT_EQ(L"end <incomplete %>", Format(L"end %-08", 1));
    EXPECT_EQ(L"(null)", Format(L"%s", static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(L"1", Format(L"%d", 1, 2, 3));
}

TEST(Format, HugeWidthAndPrecisionAreBounded)
{
    const std::wstring wide = Format(L"%99999999999999999999d", 1);
    EXPECT_EQ(4096u, wide.size());
    const std::wstring big = Format(L"%.999f", 1e308);
    EXPECT_FALSE(big.empty());
    EXPECT_LT(big.size(), 512u);
}

TEST(FormatBuffer, CutsAtCapacityAndAlwaysTerminates)
{
    wchar_t buf[8];
    EXPECT_EQ(7u, base::FormatBuffer(buf, 8, L"%s-%d", L"abcdef", 123));
    EXPECT_EQ(std::wstring(L"abcdef-"), buf);

    wchar_t one[1] = {L'x'};
    EXPECT_EQ(0u, base::FormatBuffer(one, 1, L"anything"));
    EXPECT_EQ(L'\0', one[0]);

    wchar_t exact[4];
    EXPECT_EQ(3u, base::FormatBuffer(exact, 4, L"abc"));
    EXPECT_EQ(std::wstring(L"abc"), exact);

    EXPECT_EQ(0u, base::FormatBuffer(nullptr, 0, L"abc"));
}

TEST(FormatBuffer, LongPaddingIsCutToo)
{
    wchar_t buf[16];
    base::FormatBuffer(buf, 16, L"%-60s|", L"name");
    EXPECT_EQ(std::wstring(L"name") + std::wstring(11, L' '), buf);
}

}  // namespace
