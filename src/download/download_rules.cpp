/*
 * Turns HTTP header text, system error codes and resume records into plain values, and back into
 * text, without touching network or disk. No state is kept between calls, so the functions can run
 * in any order and from several threads. For resuming, the validator picked from the response
 * headers goes into a four-line record, comes back out through the record parser, and ends up in
 * the request headers beside the offset. The parsers of ranges and records fill their output only
 * on success, so a refused text leaves the caller's value as it was.
 */
#include "download/download_rules.h"

#include <climits>
#include <cstdint>

#include "base/base64.h"

namespace download_rules {

// Lenient: skips leading white space, takes one sign and stops at the first non-digit, so " 12abc"
// gives 12 and text without digits gives 0. Out-of-range values are clamped to the limits of int.
int ParseContentLength(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Clamping inside the loop keeps the next multiplication by ten far from 64-bit overflow,
        // however many digits follow. The bound is one above INT_MAX because INT_MIN has that
        // magnitude.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
            value = static_cast<std::int64_t>(INT_MAX) + 1;  // saturated; the rest cannot change it
        }
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Odd attempts get the first pair and even ones the second, so 1, 2, 3 alternate and a retry never
// repeats the choice just before it.
SessionChoice SessionForAttempt(int attempt)
{
    if (attempt % 2 == 1) return {L"TORVELIN", true};
    return {L"X2TORVELINDL", false};
}

// Folds Windows error codes into a small set of causes. Zero stays zero, and a code not listed
// becomes 1.
int FileErrorCause(std::uint32_t systemError)
{
    switch (systemError) {
    case 0: return 0;
    case 2: return 2;                                            // file not found
    case 3: case 15: case 53: case 67: case 123: case 161: return 3;  // path, drive, network name, bad name
    case 4: return 4;                                            // too many open files
    case 5: case 19: case 65: case 86: return 5;                 // access denied, write-protected
    case 6: return 6;                                            // invalid handle
    case 16: return 7;                                           // the current folder
    case 82: return 8;                                           // cannot make an entry
    case 25: case 131: return 9;                                 // seek
    case 21: case 23: case 29: case 30: case 31: return 10;      // not ready, CRC, write/read fault
    case 32: return 11;                                          // sharing violation
    case 33: return 12;                                          // lock violation
    case 39: case 112: return 13;                                // disk full
    case 38: return 14;                                          // end of file
    default: return 1;
    }
}

}  // namespace download_rules

namespace download_rules {

namespace {

// Reads digits from i and leaves i on the first character after them, so callers can check the
// separator or the end. False means no digit or a number too large.
bool ReadNumber(std::wstring_view text, std::size_t& i, std::int64_t* value)
{
    const std::size_t start = i;
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Tested before multiplying, because signed overflow is undefined. The 9 leaves room for
        // the largest digit, at the price of refusing a few values just below INT64_MAX.
        if (n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (text[i] - L'0');
    }
    *value = n;
    return i > start;
}

std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
    return text;
}

// Only the text is lowered, and only for A to Z, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        wchar_t a = text[i];
        if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// The value of "sha-256=" in a comma-separated list of digests, with the given delimiters.
std::wstring_view Sha256Member(std::wstring_view list, wchar_t open, wchar_t close)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(L',');
        std::wstring_view member = Trim(list.substr(0, comma));
        list = comma == std::wstring_view::npos ? std::wstring_view() : list.substr(comma + 1);
        // The first matching member decides: if its delimiters are missing the result is empty,
        // and later members are not tried.
        if (!StartsWithNoCase(member, L"sha-256=")) continue;
        member.remove_prefix(8);
        if (open) {
            if (member.size() < 2 || member.front() != open || member.back() != close) return {};
            member = member.substr(1, member.size() - 2);
        }
        return member;
    }
    return {};
}

// Without the C library's formatted output, whose code would double what the program adds here.
std::wstring Decimal(std::int64_t value)
{
    wchar_t digits[24];
    std::size_t at = sizeof digits / sizeof digits[0];
    // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit the signed type.
    std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits are filled in from the end of the buffer; do-while makes zero come out as "0".
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0) digits[--at] = L'-';
    return std::wstring(digits + at, sizeof digits / sizeof digits[0] - at);
}

}  // namespace

// Accepts "bytes 100-199/200", where both ends are inclusive and last must therefore be below
// total. An unknown total, written as "*", is refused because a number is required there.
bool ParseContentRange(std::wstring_view text, ContentRange* range)
{
    text = Trim(text);
    if (!StartsWithNoCase(text, L"bytes ")) return false;
    std::size_t i = 6;
    while (i < text.size() && text[i] == L' ') ++i;
    ContentRange r;
    if (!ReadNumber(text, i, &r.first) || i >= text.size() || text[i++] != L'-') return false;
    if (!ReadNumber(text, i, &r.last) || i >= text.size() || text[i++] != L'/') return false;
    if (!ReadNumber(text, i, &r.total) || i != text.size()) return false;
    if (r.first > r.last || r.last >= r.total) return false;
    *range = r;
    return true;
}

// An entity tag is preferred to the date. A weak one (W/"abc") is passed over, since If-Range
// needs a strong match, and the date is used instead. With neither, the result is empty, which
// ParseResumeRecord refuses.
std::wstring ResumeValidator(std::wstring_view etag, std::wstring_view lastModified)
{
    etag = Trim(etag);
    if (etag.size() >= 2 && etag.front() == L'"' && etag.back() == L'"') return std::wstring(etag);
    if (!etag.empty() && !StartsWithNoCase(etag, L"w/")) return std::wstring(etag);
    return std::wstring(Trim(lastModified));
}

// MD5 is tried first, then the two SHA-256 sources in order. The decoded length must fit the kind,
// 16 or 32 bytes, so an absent or damaged header falls through to the next.
FileDigest DigestFromHeaders(std::wstring_view contentMd5, std::wstring_view reprDigest, std::wstring_view digest)
{
    FileDigest found;
    if (base::DecodeBase64(Trim(contentMd5), found.bytes) && found.bytes.size() == 16) {
        found.kind = DigestKind::Md5;
        return found;
    }
    const std::wstring_view sha[] = {Sha256Member(reprDigest, L':', L':'), Sha256Member(digest, 0, 0)};
    for (std::wstring_view value : sha) {
        if (base::DecodeBase64(value, found.bytes) && found.bytes.size() == 32) {
            found.kind = DigestKind::Sha256;
            return found;
        }
    }
    // A fresh value, because found may still hold bytes from a rejected decode.
    return {};
}

// One value a line, in a fixed order: a record written in part is one line short.
std::wstring FormatResumeRecord(const ResumeRecord& record)
{
    return record.address + L"\n" + record.validator + L"\n" + Decimal(record.total) + L"\n" + Decimal(record.good) + L"\n";
}

bool ParseResumeRecord(std::wstring_view text, ResumeRecord* record)
{
    std::wstring_view lines[4];
    for (std::wstring_view& line : lines) {
        const std::size_t end = text.find(L'\n');
        // Each line needs its line feed, so a last number cut short, 40 out of 4096, is not taken
        // for a whole one.
        if (end == std::wstring_view::npos) return false;
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    ResumeRecord r;
    std::size_t i = 0;
    std::size_t j = 0;
    if (!text.empty() || !ReadNumber(lines[2], i, &r.total) || i != lines[2].size() || !ReadNumber(lines[3], j, &r.good) ||
        j != lines[3].size()) {
        return false;
    }
    r.address = lines[0];
    r.validator = lines[1];
    // Zero good bytes leave nothing to continue from, and good equal to total leaves nothing to
    // ask for.
    if (r.address.empty() || r.validator.empty() || r.good <= 0 || r.good >= r.total) return false;
    *record = std::move(r);
    return true;
}

// The range is open-ended: offset 4096 asks for byte 4096, the 4097th, to the end. If-Range makes
// a server whose file has changed send it whole instead of a mismatched tail.
std::wstring ResumeHeaders(std::int64_t offset, std::wstring_view validator)
{
    return L"Range: bytes=" + Decimal(offset) + L"-\r\nIf-Range: " + std::wstring(validator) + L"\r\n";
}

}  // namespace download_rules
