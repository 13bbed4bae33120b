/*
 * Parses and writes the text manifest of a package and converts its public key between raw, DER
 * and base64 forms. The parser takes line after line from a shrinking view, so their order is
 * fixed, and it fills the caller's result only once all of them have passed. The writer uses the
 * same table of file names, so its body followed by its signature line has the layout the parser
 * expects. No signature is verified here; the parser only reports how many leading bytes it
 * covers.
 */
#include "archive/package_manifest.h"

#include <cstring>

#include "base/base64.h"

namespace archive {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING { 04 X Y } }: everything but
// the point is fixed for this curve.
constexpr std::uint8_t kP256KeyPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                           0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01,
                                           0x07, 0x03, 0x42, 0x00, 0x04};

constexpr char kHex[] = "0123456789abcdef";

// Gives -1 for anything else, upper-case digits included; 'c' gives 99 - 97 + 10 = 12.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lower-case hex only: one spelling per value, so the signed text has one form too.
template <std::size_t N>
bool ParseHex(std::string_view text, std::array<std::uint8_t, N>& out)
{
    // The exact length keeps both reads of a pair in range. A bad digit further on leaves out
    // partly filled, so its content counts only when the result is true.
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        // High half first, the order ParseHex reads: 0x3c becomes "3c".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// Digits only, no leading zero, at most 2^63 - 1.
bool ParseSize(std::string_view text, std::uint64_t& size)
{
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the loop cannot
    // overflow and one range check after it is enough. A lone "0" is accepted.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0x7fffffffffffffffull) return false;
    size = value;
    return true;
}

// Takes the next line, without its LF; false when no LF ends it.
bool NextLine(std::string_view& rest, std::string_view& line)
{
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

// "NAME VALUE": the value after the name and one blank.
bool Field(std::string_view line, std::string_view name, std::string_view& value)
{
    // The length test comes first, so that the character after the name exists when it is read.
    // "version " with nothing behind the blank passes with an empty value.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ') return false;
    value = line.substr(name.size() + 1);
    return true;
}

bool ParseSignedFile(std::string_view line, const char* name, SignedFile& file)
{
    std::string_view value;
    if (!Field(line, name, value)) return false;
    // Splits at the first blank; a further one falls into the hash part, where ParseHex refuses
    // it.
    const std::size_t blank = value.find(' ');
    return blank != std::string_view::npos && ParseSize(value.substr(0, blank), file.size) &&
           ParseHex(value.substr(blank + 1), file.sha256);
}

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Only a is folded, and only its ASCII letters, so b must be lower-case already.
bool SameName(std::wstring_view a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (Lower(a[i]) != static_cast<wchar_t>(b[i])) return false;
    }
    return true;
}

// The value of name in a record of "name=value;" pairs; empty when it has none.
std::wstring_view FieldOf(std::wstring_view record, std::wstring_view name)
{
    const std::size_t at = record.find(name);
    // The name is passed with its equals sign and must start the record or follow a semicolon:
    // "ver=" does not match inside "xver=1;".
    if (at == std::wstring_view::npos || (at > 0 && record[at - 1] != L';')) return {};
    std::wstring_view value = record.substr(at + name.size());
    // Without a closing semicolon the value runs to the end of the record.
    return value.substr(0, value.find(L';'));
}

}  // namespace

bool IsValidVersionText(std::string_view version)
{
    if (version.empty() || version.size() > kVersionMaxChars) return false;
    if (version.front() == ' ' || version.back() == ' ') return false;
    for (char c : version) {
        // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
        // 0x20, otherwise above 0x7e.
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

std::string ParsePackageManifest(std::string_view bytes, PackageManifest& out)
{
    if (bytes.size() > kManifestMaxBytes) return "the manifest is larger than 4096 bytes";
    std::string_view rest = bytes;
    std::string_view line;
    std::string_view value;
    // The whole line is compared, so a CR before the LF fails too.
    if (!NextLine(rest, line) || line != "format 1") return "the manifest is not of format 1";
    if (!NextLine(rest, line) || !Field(line, "version", value) || !IsValidVersionText(value)) {
        return "the manifest has no valid version line";
    }
    PackageManifest parsed;
    parsed.version = std::string(value);
    for (std::size_t i = 0; i < kSignedFileCount; ++i) {
        if (!NextLine(rest, line) || !ParseSignedFile(line, kSignedFileNames[i], parsed.files[i])) {
            return std::string("the manifest has no valid line for ") + kSignedFileNames[i];
        }
    }
    // Must be taken before the signature line is consumed: rest now starts at that line, so the
    // difference counts all bytes before it, including the LF of the last file line.
    parsed.signedLength = bytes.size() - rest.size();
    if (!NextLine(rest, line) || !Field(line, "signature", value) || !ParseHex(value, parsed.signature)) {
        return "the manifest has no valid signature line";
    }
    if (!rest.empty()) return "the manifest has data after its signature";
    // Assigned last, so a refused manifest leaves out as it was.
    out = parsed;
    return std::string();
}

std::string ManifestBody(std::string_view version, const std::array<SignedFile, kSignedFileCount>& files)
{
    // The version is written as given; it has to satisfy IsValidVersionText for the result to
    // parse.
    std::string body = "format 1\nversion " + std::string(version) + "\n";
    for (std::size_t i = 0; i < kSignedFileCount; ++i) {
        body += std::string(kSignedFileNames[i]) + " " + std::to_string(files[i].size) + " " + Hex(files[i].sha256) + "\n";
    }
    return body;
}

std::string ManifestSignatureLine(const ManifestSignature& signature) { return "signature " + Hex(signature) + "\n"; }

bool ParsePackageKeyDer(const std::uint8_t* der, std::size_t size, PackageKey& key)
{
    constexpr std::size_t kPrefix = sizeof kP256KeyPrefix;
    // Null and size are tested before memcmp reads the prefix. The only size accepted is 27 + 64 =
    // 91 bytes, so the copy below fills the key exactly.
    if (der == nullptr || size != kPrefix + key.size() || std::memcmp(der, kP256KeyPrefix, kPrefix) != 0) return false;
    std::memcpy(key.data(), der + kPrefix, key.size());
    return true;
}

std::vector<std::uint8_t> PackageKeyDer(const PackageKey& key)
{
    std::vector<std::uint8_t> der(std::begin(kP256KeyPrefix), std::end(kP256KeyPrefix));
    der.insert(der.end(), key.begin(), key.end());
    return der;
}

bool ParsePackageKey(std::wstring_view base64, PackageKey& key)
{
    std::string der;
    // The decoded bytes are looked at only when decoding succeeded, and key is written only when
    // they have the expected prefix and size.
    return base::DecodeBase64(base64, der) &&
           ParsePackageKeyDer(reinterpret_cast<const std::uint8_t*>(der.data()), der.size(), key);
}

bool IsPackageFileName(std::wstring_view name)
{
    if (SameName(name, kManifestName)) return true;
    for (const char* signedName : kSignedFileNames) {
        if (SameName(name, signedName)) return true;
    }
    return false;
}

std::wstring ExpectedClientVersion(std::wstring_view setupValue, std::wstring_view currentVersion)
{
    // A setup value wins and is returned unchanged. Otherwise both parts of the record are needed:
    // "ver=1.2;bin=7;" gives "1.2-7", while "ver=1.2;" alone gives an empty string rather than
    // half a version.
    if (!setupValue.empty()) return std::wstring(setupValue);
    const std::wstring_view version = FieldOf(currentVersion, L"ver=");
    const std::wstring_view bin = FieldOf(currentVersion, L"bin=");
    if (version.empty() || bin.empty()) return std::wstring();
    return std::wstring(version) + L"-" + std::wstring(bin);
}

}  // namespace archive
