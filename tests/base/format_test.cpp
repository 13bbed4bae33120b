/*
 * Checks the text formatter against fixed strings and against snprintf. The floating point tests
 * send one spec and value through both and compare the texts, first over a table of awkward
 * values, then over random ones. The rest pins down what has no such reference: markers for bad
 * input, limits on width and precision, and how FormatBuffer cuts its output to the capacity.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using base::Format;

// Format runs while a table of these is being built; the loop after it only compares.
struct Case {
    std::wstring expected;
    std::wstring actual;
};

TEST(Format, ConversionsMatchTheCLibrary)
{
    const std::uint32_t code = 5;
    // One pattern of 32 bits for several conversions: %d reads it as -1, %u as 4294967295.
    const std::uint32_t allBits = 0xFFFFFFFFu;
    // Small integers are widened by their own type before the conversion applies: an unsigned
    // short of 40000 stays positive under %d, while a signed char of -1 fills all 32 bits and
    // prints as 4294967295 under %u.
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

// The formatter converts floating point itself; the C library's output is the reference, on
// every platform the tests run on.
std::wstring CLibraryText(const char* spec, double value)
{
    // snprintf returns the length it wanted, not what it wrote, so specs and values must stay
    // below 600 characters for the range over text to hold. The longest here is %.40f of the
    // largest double: 309 digits, the point and 40 decimals.
    char text[600];
    const int n = std::snprintf(text, sizeof text, spec, value);
    return n < 0 ? std::wstring(L"<error>") : std::wstring(text, text + n);
}

// Widens character by character, which is enough for the ASCII specs used here, and lets one spec
// drive both the narrow snprintf and the wide Format.
std::wstring Widened(const char* spec)
{
    return std::wstring(spec, spec + std::strlen(spec));
}

void ExpectLikeTheCLibrary(const char* spec, double value)
{
    EXPECT_EQ(CLibraryText(spec, value), Format(Widened(spec), value)) << spec << " of " << value;
}

TEST(Format, FloatingPointMatchesTheCLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 9.5, 10.5,
        // Just below, at and above the rounding point of six decimals.
        0.0000005, 0.00000049999999999999999, 0.0000015, 0.0000025, 0.9999995, 0.99999949999999,
        -0.0000005, 1e-7, -1e-7, 0.1, 0.2, 0.3, 2.0 / 3.0, 1234.5678,
        // Launch time stamps: seconds since 2018 with 100-ns parts, and beyond.
        283996800.1234567, 283996800.0000005, 283996800.9999995, 999999999.9999999, 1e9, 1e9 + 0.5,
        4294967295.5, 9007199254740993.0, 1e15, 1e16, 1e21, 1e22, 1.7976931348623157e308,
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 5e-324 * 3,
        1e-5, 0.0001, 0.00001234, 123456.5, 999999.5, 9999995.0, 0.000099999995, inf, -inf,
        std::numeric_limits<double>::quiet_NaN(),
    };
    // Each spec meets each value, so flags are also tried where they behave differently: the 0 of
    // %012.3f, for one, has no effect on infinity, which is padded with blanks.
    const char* specs[] = {"%f", "%.0f", "%.1f", "%.2f", "%.6f", "%.17f", "%#.0f", "%+f", "% .3f", "%012.3f",
                           "%-12.1f|", "%F", "%e", "%.0e", "%#.0e", "%.3E", "%g", "%.0g", "%#.3g", "%.15g",
                           "%.17g", "%G", "%+08g", "%.40f", "%.100e"};
    for (const char* spec : specs) {
        for (double v : values) ExpectLikeTheCLibrary(spec, v);
    }
}

TEST(Format, FloatingPointOverWholeRangeMatchesTheCLibrary)
{
    // A fixed seed, so that a failing value comes up again on the next run.
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> seconds(0.0, 4e9);
    for (int i = 0; i < 3000; ++i) {
        // Rounded to seven decimals, the 100-ns steps of a time stamp: 1.23456789 becomes
        // 1.2345679.
        const double stamp = std::round(seconds(random) * 1e7) / 1e7;
        ExpectLikeTheCLibrary("%f", stamp);
        ExpectLikeTheCLibrary("%.15g", stamp);
        std::uint64_t bits = random();
        double any;
        // Random bits taken as a double reach every exponent and both signs, which a uniform
        // distribution over numbers would hardly do. Patterns that are infinite or not a number
        // are skipped below; the table test has those.
        std::memcpy(&any, &bits, sizeof any);
        if (!std::isfinite(any)) continue;
        ExpectLikeTheCLibrary("%.15g", any);
        ExpectLikeTheCLibrary("%.3e", any);
        ExpectLikeTheCLibrary("%g", any);
        // Keeps the text to about 50 characters; larger values would print up to 309 digits before
        // the point.
        if (std::fabs(any) < 1e30) ExpectLikeTheCLibrary("%.20f", any);
    }
}

// The expected texts are literals, so this holds whatever the C library does. 0.125 and 0.375 are
// exact in binary and thus true ties at two decimals: 12 is even and stays, 37 is odd and goes up
// to 38.
TEST(Format, FloatingPointRoundsHalfToEven)
{
    const Case cases[] = {
        {L"0 2 2 4", Format(L"%.0f %.0f %.0f %.0f", 0.5, 1.5, 2.5, 3.5)},
        {L"0.12 0.38", Format(L"%.2f %.2f", 0.125, 0.375)},
        {L"1000000000.500000", Format(L"%f", 1e9 + 0.5)},
        {L"283996800.123457", Format(L"%f", 283996800.1234567)},
        {L"-0.000000", Format(L"%f", -1e-7)},
        // '#' keeps the zeros of %g also where rounding moves it to exponent form (one C library
        // drops them there).
        {L"1.00000e+06 1.00000", Format(L"%#g %#g", 999999.5, 1.0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

// Upper case, no 0x, filled with zeros: where pointers have 8 bytes, 0xAB gives fourteen zeros and
// AB.
TEST(Format, PointerPrintsAllDigitsOfItsWidth)
{
    const void* p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xAB));
    const std::wstring text = Format(L"%p", p);
    EXPECT_EQ(sizeof(void*) * 2, text.size());
    EXPECT_EQ(L"AB", text.substr(text.size() - 2));
    EXPECT_EQ(std::wstring(text.size() - 2, L'0'), text.substr(0, text.size() - 2));
}

// A mismatch between spec and argument ends up in the text, and the text around it survives.
// Integers are not converted for %f, and surplus arguments are ignored.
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
    // The width has far more digits than an integer type holds; the result is held to 4096
    // characters.
    EXPECT_EQ(4096u, wide.size());
    // In full this would take 309 digits, the point and 999 decimals, so a length below 512 shows
    // that the precision was cut.
    const std::wstring big = Format(L"%.999f", 1e308);
    EXPECT_FALSE(big.empty());
    EXPECT_LT(big.size(), 512u);
}

TEST(FormatBuffer, CutsAtCapacityAndAlwaysTerminates)
{
    wchar_t buf[8];
    // The full text "abcdef-123" has ten characters. Seven fit beside the terminator, and the
    // return value counts those, not the length wanted as snprintf would.
    EXPECT_EQ(7u, base::FormatBuffer(buf, 8, L"%s-%d", L"abcdef", 123));
    EXPECT_EQ(std::wstring(L"abcdef-"), buf);

    // Starts as 'x' so that the terminator written into the only slot can be seen.
    wchar_t one[1] = {L'x'};
    EXPECT_EQ(0u, base::FormatBuffer(one, 1, L"anything"));
    EXPECT_EQ(L'\0', one[0]);

    wchar_t exact[4];
    EXPECT_EQ(3u, base::FormatBuffer(exact, 4, L"abc"));
    EXPECT_EQ(std::wstring(L"abc"), exact);

    // With a capacity of 0 there is no slot even for the terminator, so a null buffer is accepted.
    EXPECT_EQ(0u, base::FormatBuffer(nullptr, 0, L"abc"));
}

TEST(FormatBuffer, LongPaddingIsCutToo)
{
    wchar_t buf[16];
    base::FormatBuffer(buf, 16, L"%-60s|", L"name");
    // Of the 60 columns 15 fit: four letters and eleven blanks. The bar falls away.
    EXPECT_EQ(std::wstring(L"name") + std::wstring(11, L' '), buf);
}

}  // namespace
