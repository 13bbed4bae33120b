#include "download/download_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using download_rules::ParseContentLength;

TEST(DownloadRules, ContentLengthReadsLikeAtoi)
{
    const struct {
        const wchar_t* text;
        int value;
    } cases[] = {
        {L"10000", 10000},
        {L"0", 0},
        {L"", 0},
        {L"abc", 0},
        {L"  \t42", 42},
        {L"+7", 7},
        {L"-5", -5},
        {L"123abc", 123},
        {L"12 34", 12},
        {L"2147483647", INT_MAX},
        {L"2147483648", INT_MAX},
        {L"5000000000", INT_MAX},
        {L"99999999999999999999999999", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999999999999", INT_MIN},
        {L"- 5", 0},
        {L"\x0660", 0},  // digits of other scripts are not digits here
    };
    for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.text), c.value) << std::wstring(c.text).size();
}

TEST(DownloadRules, AttemptsAlternateBetweenTheProxyAndTheDirectSession)
{
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const auto choice = download_rules::SessionForAttempt(attempt);
        const bool odd = attempt % 2 == 1;
        EXPECT_EQ(std::wstring(choice.agent), odd ? L"TORVELIN" : L"X2TORVELINDL") << attempt;
        EXPECT_EQ(choice.systemProxy, odd) << attempt;
    }
}

TEST(DownloadRules, FileErrorsMapToTheirCauses)
{
    const struct {
        std::uint32_t error;
        int cause;
    } cases[] = {{0, 0},  {2, 2},  {3, 3},   {123, 3}, {4, 4},   {5, 5},   {19, 5},  {6, 6},  {16, 7},
                 {82, 8}, {25, 9}, {29, 10}, {32, 11}, {33, 12}, {112, 13}, {39, 13}, {38, 14}, {87, 1}, {1450, 1}};
    for (const auto& c : cases) EXPECT_EQ(download_rules::FileErrorCause(c.error), c.cause) << c.error;
}

}  // namespace
