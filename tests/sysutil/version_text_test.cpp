/*
 * Checks how a browser version text becomes an emulation value: MajorVersion takes the leading
 * number, BrowserEmulationForMajor maps it, and the last test drives LeadingNumber to the limits
 * of int.
 */
#include "sysutil/version_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace sysutil;

TEST(VersionText, BrowserEmulationFromVersionText)
{
    struct Row {
        const wchar_t* version;
        int major;
        std::uint32_t emulation;
    };
    // Majors 9, 10 and 11 give a thousand times themselves; the others here, 12 and -9 included,
    // give 8000. Reading the number stops at the first character that is no digit: 10x.0 is 10.
    const Row rows[] = {
        {L"11.0.9600.17843", 11, 11000}, {L"11.0.9600.18231", 11, 11000}, {L"9.0.8112.16421", 9, 9000},
        {L"9.10.9200.16384", 9, 9000},   {L"10.0.9200.16521", 10, 10000}, {L"7.0.6000.16982", 7, 8000},
        {L"8.0.6001.18702", 8, 8000},    {L"12.0", 12, 8000},             {L"11", 11, 11000},
        {L"", 0, 8000},                  {L".11", 0, 8000},               {L"abc", 0, 8000},
        {L" 10.1", 10, 10000},           {L"10x.0", 10, 10000},           {L"-9.0", -9, 8000},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.major, MajorVersion(r.version)) << testing::PrintToString(std::wstring(r.version));
        EXPECT_EQ(r.emulation, BrowserEmulationForMajor(MajorVersion(r.version)));
    }
}

TEST(VersionText, LeadingNumberHoldsAtLimits)
{
    // Overflow stops at the nearest limit instead of wrapping.
    EXPECT_EQ(INT_MAX, LeadingNumber(L"99999999999999999999"));
    EXPECT_EQ(INT_MIN, LeadingNumber(L"-99999999999999999999"));
    EXPECT_EQ(INT_MIN, LeadingNumber(L"-2147483648"));
    EXPECT_EQ(2147483647, LeadingNumber(L"+2147483647"));
    EXPECT_EQ(0, LeadingNumber(L"+"));
    EXPECT_EQ(12, LeadingNumber(L"\t\n 12 3"));
}

}  // namespace
