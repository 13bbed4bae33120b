/*
 * Pins down the text and number rules a download relies on: reading sizes, choosing a session,
 * classing file errors, and checking ranges, digests and resume data. Most tests walk a table of
 * inputs, calling one function per row and comparing the answer with a literal. The resume tests
 * fit together: a validator is chosen from headers, stored in a record with the byte counts, and
 * sent back with the offset. Tests share no state, so they can run in any order.
 */
#include "download/download_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using download_rules::ParseContentLength;

// Leading blanks and one sign are accepted, and reading stops at the first non-digit, so "123abc"
// gives 123. Text without digits gives 0, which a caller can't tell from a real "0". Values beyond
// int are clamped to its limits.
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
    // Attempts count from 1, so the first goes through the system proxy and the second goes
    // direct. The agent string and the proxy flag must switch together.
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const auto choice = download_rules::SessionForAttempt(attempt);
        const bool odd = attempt % 2 == 1;
        EXPECT_EQ(std::wstring(choice.agent), odd ? L"TORVELIN" : L"X2TORVELINDL") << attempt;
        EXPECT_EQ(choice.systemProxy, odd) << attempt;
    }
}

TEST(DownloadRules, FileErrorsMapToTheirCauses)
{
    // Several errors may share a cause: 3 and 123 both give 3, while 112 and 39 both give 13.
    const struct {
        std::uint32_t error;
        int cause;
    } cases[] = {{0, 0},  {2, 2},  {3, 3},   {123, 3}, {4, 4},   {5, 5},   {19, 5},  {6, 6},  {16, 7},
                 {82, 8}, {25, 9}, {29, 10}, {32, 11}, {33, 12}, {112, 13}, {39, 13}, {38, 14}, {87, 1}, {1450, 1}};
    for (const auto& c : cases) EXPECT_EQ(download_rules::FileErrorCause(c.error), c.cause) << c.error;
}

// Both ends are inclusive and counted from 0, so the highest last byte for a total of 1000 is 999.
// Numbers must survive past 32 bits, and one too large for 64 bits is refused, not clamped as in
// ParseContentLength.
TEST(DownloadRules, ContentRangeNeedsAWholeRangeAndAKnownTotal)
{
    const struct {
        const wchar_t* text;
        bool ok;
        std::int64_t first, last, total;
    } cases[] = {
        {L"bytes 100-999/1000", true, 100, 999, 1000},
        {L"  bytes 0-0/1", true, 0, 0, 1},
        {L"BYTES 5-9/10", true, 5, 9, 10},
        {L"bytes 4294967296-5368709119/5368709120", true, 4294967296, 5368709119, 5368709120},
        {L"bytes 100-999/*", false},
        {L"bytes */1000", false},
        {L"bytes 100-1000/1000", false},  // beyond the total
        {L"bytes 200-100/1000", false},
        {L"bytes 100-999/1000x", false},
        {L"bytes=100-999/1000", false},
        {L"items 1-2/3", false},
        {L"bytes 99999999999999999999-1/2", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        download_rules::ContentRange range;
        ASSERT_EQ(download_rules::ParseContentRange(c.text, &range), c.ok) << c.text;
        // Refused rows list no numbers, so there is nothing to compare.
        if (!c.ok) continue;
        EXPECT_EQ(range.first, c.first) << c.text;
        EXPECT_EQ(range.last, c.last) << c.text;
        EXPECT_EQ(range.total, c.total) << c.text;
    }
}

// A weak tag, marked W/ in either case, is passed over even when no date can replace it, because
// If-Range needs a strong match. The result is then empty, and a resume record with an empty
// validator is refused.
TEST(DownloadRules, TheResumeValidatorIsAStrongETagElseTheDate)
{
    using download_rules::ResumeValidator;
    EXPECT_EQ(ResumeValidator(L"\"abc\"", L"Mon, 01 Jan 2024 00:00:00 GMT"), L"\"abc\"");
    EXPECT_EQ(ResumeValidator(L"W/\"abc\"", L"Mon, 01 Jan 2024 00:00:00 GMT"), L"Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(ResumeValidator(L"", L" Mon, 01 Jan 2024 00:00:00 GMT "), L"Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(ResumeValidator(L"w/\"x\"", L""), L"");
    EXPECT_EQ(ResumeValidator(L"", L""), L"");
}

TEST(DownloadRules, DigestsComeFromTheFirstHeaderThatGivesOneOfTheRightSize)
{
    using download_rules::DigestFromHeaders;
    using download_rules::DigestKind;
    // MD5 and SHA-256 of the empty text.
    const std::wstring md5 = L"1B2M2Y8AsgTpgAmY7PhCfg==";
    const std::wstring sha = L"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
    // The explicit length is needed because the sixth byte is zero; without it the string would
    // end after five bytes.
    const std::string md5Bytes("\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e", 16);
    const struct {
        std::wstring md5, repr, digest;
        DigestKind kind;
    } cases[] = {
        {md5, L"", L"", DigestKind::Md5},
        {L"", L"sha-256=:" + sha + L":", L"", DigestKind::Sha256},
        {L"", L"sha-512=:AAAA:, sha-256=:" + sha + L":", L"", DigestKind::Sha256},
        {L"", L"", L"SHA-256=" + sha, DigestKind::Sha256},
        {L"", L"", L"md5=" + md5, DigestKind::None},          // only sha-256 is taken from Digest
        {L"", L"sha-256=" + sha, L"", DigestKind::None},     // Repr-Digest wants the colons
        {L"1B2M2Y8AsgTpgAmY7PhC", L"", L"", DigestKind::None},  // not base64 of 16 bytes
        {sha, L"", L"", DigestKind::None},                     // Content-MD5 of the wrong size
        {L"not base64!", L"", L"sha-256=" + sha, DigestKind::Sha256},
    };
    for (const auto& c : cases) {
        const auto found = DigestFromHeaders(c.md5, c.repr, c.digest);
        EXPECT_EQ(found.kind, c.kind) << std::string(c.md5.begin(), c.md5.end());
        // The size is that of the decoded bytes: 24 base64 characters ending in "==" give 16. The
        // shortened 20-character row decodes to only 15, so it yields no digest.
        EXPECT_EQ(found.bytes.size(), c.kind == DigestKind::Md5 ? 16u : c.kind == DigestKind::Sha256 ? 32u : 0u);
    }
    EXPECT_EQ(DigestFromHeaders(md5, L"", L"").bytes, md5Bytes);
}

TEST(DownloadRules, AResumeRecordReadsBackOnlyWhenWholeAndConsistent)
{
    download_rules::ResumeRecord record;
    record.address = L"http://example.invalid/a/bundle.zip?x=1&y=2";
    record.validator = L"\"r=1\"";
    // Both counts exceed 32 bits; cut to 32 bits, 4294967296 would come back as 0.
    record.total = 5368709120;
    record.good = 4294967296;
    const std::wstring text = download_rules::FormatResumeRecord(record);
    download_rules::ResumeRecord back;
    ASSERT_TRUE(download_rules::ParseResumeRecord(text, &back));
    EXPECT_EQ(back.address, record.address);
    EXPECT_EQ(back.validator, record.validator);
    EXPECT_EQ(back.total, record.total);
    EXPECT_EQ(back.good, record.good);

    // Every prefix of a record (a write cut short) is refused.
    for (size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(download_rules::ParseResumeRecord(text.substr(0, n), &back)) << n;

    // Each change is made to a copy of the valid record, so a refusal can only come from the one
    // field altered.
    const auto refused = [&](auto change) {
        download_rules::ResumeRecord r = record;
        change(r);
        download_rules::ResumeRecord out;
        return !download_rules::ParseResumeRecord(download_rules::FormatResumeRecord(r), &out);
    };
    // Neither end is resumable: at 0 nothing is held yet, and at the total nothing is left to
    // fetch.
    EXPECT_TRUE(refused([](auto& r) { r.good = 0; }));
    EXPECT_TRUE(refused([](auto& r) { r.good = r.total; }));
    EXPECT_TRUE(refused([](auto& r) { r.validator.clear(); }));
    EXPECT_TRUE(refused([](auto& r) { r.address.clear(); }));
    EXPECT_FALSE(download_rules::ParseResumeRecord(text + L"extra\n", &back));
    // Counts are read strictly here, whereas ParseContentLength would take "10x" as 10.
    EXPECT_FALSE(download_rules::ParseResumeRecord(L"a\nv\n10x\n5\n", &back));
    EXPECT_FALSE(download_rules::ParseResumeRecord(L"a\nv\n10\n-5\n", &back));
}

TEST(DownloadRules, ResumeHeadersAskForTheRestUnderTheValidator)
{
    // With 12345 bytes held, offsets 0 to 12344 are done, so the open-ended range starts at 12345.
    // If-Range makes the server send the whole file instead when the validator no longer matches.
    EXPECT_EQ(download_rules::ResumeHeaders(12345, L"\"v\""), L"Range: bytes=12345-\r\nIf-Range: \"v\"\r\n");
}

}  // namespace
