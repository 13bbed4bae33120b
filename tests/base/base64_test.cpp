#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::DecodeBase64;
using base::EncodeBase64;

// What the digest headers of the downloads and the brand's package key are read with.
TEST(Base64, DecodesWholePaddedGroupsAndNothingElse)
{
    const struct {
        std::wstring text;
        bool valid;
        std::string bytes;
    } cases[] = {
        {L"", true, ""},
        {L"TWFu", true, "Man"},
        {L"TWE=", true, "Ma"},
        {L"TQ==", true, "M"},
        {L"Zm9vYg==", true, "foob"},
        {L"+/+/", true, "\xfb\xff\xbf"},
        {L"AAA=", true, std::string(2, '\0')},
        // Bits past the last byte are dropped, not refused, as openssl reads them.
        {L"TR==", true, "M"},
        // Padding left out, cut or misplaced.
        {L"TWF", false, ""},
        {L"Zg", false, ""},
        {L"Zg=", false, ""},
        {L"Z===", false, ""},
        {L"====", false, ""},
        {L"TQ=A", false, ""},
        {L"=Zm9", false, ""},
        {L"TQ==TWFu", false, ""},
        // Blanks and line ends, as a header or a key pasted over two lines holds them.
        {L"TW u", false, ""},
        {L"Zm9v\n", false, ""},
        {L" TWFu", false, ""},
        {L"Zm9v\r\nYg==", false, ""},
        // Other alphabets and characters outside ASCII, including those whose low byte is a
        // base64 character.
        {L"TW-u", false, ""},
        {L"TW_u", false, ""},
        {L"TW\u00e9u", false, ""},
        {L"TW\u0146u", false, ""},
        {std::wstring(L"TW\0u", 4), false, ""},
    };
    for (const auto& c : cases) {
        std::string bytes = "untouched";
        EXPECT_EQ(c.valid, DecodeBase64(c.text, bytes)) << testing::PrintToString(c.text);
        EXPECT_EQ(c.valid ? c.bytes : "untouched", bytes) << testing::PrintToString(c.text);
        if (c.valid && c.text != L"TR==") {
            const std::string encoded = EncodeBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(c.text, std::wstring(encoded.begin(), encoded.end()));
        }
    }
}

}  // namespace
