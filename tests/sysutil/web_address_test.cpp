/*
 * Checks which addresses count as web addresses that may be opened: http or https in upper or
 * lower case, two slashes and a host that is not empty. Paths, programs, other schemes, and
 * addresses with blanks, quotes, backslashes or line breaks are refused.
 */
#include "sysutil/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebAddress, OnlyAbsoluteHttpAndHttpsAddressesWithAHostAreOpened)
{
    struct Row {
        const wchar_t* address;
        bool web;
    };
    const Row rows[] = {
        {L"http://example.test/", true},
        {L"https://example.test/no-download?lang=en#top", true},
        {L"HTTPS://Example.test", true},
        {L"http://user@example.test:8080/x", true},
        {L"http://127.0.0.1:9", true},
        {L"", false},
        {L"http://", false},
        {L"https:///path", false},
        {L"http://:80/", false},
        {L"http://user@/x", false},
        {L"http:example.test", false},
        {L"http:\\\\example.test\\x", false},
        {L"//example.test/x", false},
        {L"example.test", false},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"C:\\Windows\\System32\\calc.exe", false},
        {L"calc.exe", false},
        {L"\\\\server\\share\\setup.exe", false},
        {L"javascript:alert(1)", false},
        {L"ms-settings:", false},
        {L" http://example.test/", false},          // leading blank
        {L"http://example.test/ calc.exe", false},  // the shell would cut it at the blank
        {L"http://example.test/\"x", false},
        {L"http://example.test\\..\\x", false},
        {L"http://example.test/\r\nx", false},
        {L"httpx://example.test", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.web, sysutil::IsWebAddress(row.address)) << testing::PrintToString(std::wstring(row.address));
    }
    // The length of 10 keeps the zero inside the string; without it the text would end after the
    // host, and the characters from the zero on would not be tested.
    EXPECT_FALSE(sysutil::IsWebAddress(std::wstring(L"http://a\0b", 10)));
}

}  // namespace
