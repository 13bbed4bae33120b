// The download engine's rules that need no system call: how a Content-Length text reads, which
// Internet session an attempt uses, how a file error is classified in the error trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace download_rules {

// Reads a Content-Length header the way the C library's atoi reads text: leading blanks, an
// optional sign, then digits up to the first other character; no digits read as 0, and a value
// beyond the int range saturates to INT_MAX / INT_MIN.
int ParseContentLength(std::wstring_view text);

struct SessionChoice {
    const wchar_t* agent;
    bool systemProxy;  // true: the system's proxy settings; false: a direct connection
};

// Attempts count from 1; odd attempts use the proxy-aware session, even ones the direct one.
SessionChoice SessionForAttempt(int attempt);

// Cause codes of a local-file failure as the error trace reports them ("ErrCode = %d"): the
// classic file-exception causes (0 none, 1 generic, 2 file not found, 3 bad path, 4 too many
// open files, 5 access denied, 6 invalid file, 7 remove current folder, 8 folder full, 9 bad
// seek, 10 hardware I/O, 11 sharing violation, 12 lock violation, 13 disk full, 14 end of file).
int FileErrorCause(std::uint32_t systemError);

// Texts the trace takes from the system are cut to this many characters.
constexpr std::size_t kMessageTextLimit = 255;

}  // namespace download_rules

namespace download_rules {

// "bytes FIRST-LAST/TOTAL" of a partial answer; false for anything else (an unknown total, "*",
// included: such an answer cannot be checked against the file it continues).
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = 0;
};
bool ParseContentRange(std::wstring_view text, ContentRange* range);

// The validator a continuation may be asked with: a strong ETag, else the Last-Modified date;
// empty when there is neither (a weak ETag cannot vouch for the bytes).
std::wstring ResumeValidator(std::wstring_view etag, std::wstring_view lastModified);

// A digest of the whole file as the first answer stated it.
enum class DigestKind : std::uint8_t { None, Md5, Sha256 };
struct FileDigest {
    DigestKind kind = DigestKind::None;
    std::string bytes;  // 16 (MD5) or 32 (SHA-256) raw bytes
};
// From the headers Content-MD5 (base64), Repr-Digest (sha-256=:base64:) and Digest
// (sha-256=base64), the first that gives a digest of the right size; each may be empty.
FileDigest DigestFromHeaders(std::wstring_view contentMd5, std::wstring_view reprDigest, std::wstring_view digest);

// What is kept beside a partial package so that a later run can continue it: the address it came
// from, the validator and total of the answer and the bytes on disk known to be good; and, for
// this run only, the digest the first answer gave.
struct ResumeRecord {
    std::wstring address;
    std::wstring validator;
    std::int64_t total = 0;
    std::int64_t good = 0;
    FileDigest digest;  // not kept in the record
};
std::wstring FormatResumeRecord(const ResumeRecord& record);
// False unless every field is there and consistent (0 < good < total, an address and a
// validator).
bool ParseResumeRecord(std::wstring_view text, ResumeRecord* record);

// The Range and If-Range request headers that ask for the rest from offset.
std::wstring ResumeHeaders(std::int64_t offset, std::wstring_view validator);

}  // namespace download_rules
