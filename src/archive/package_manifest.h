// The signed manifest of a package (bundle.sig beside bin.zip, media.zip and 7za.exe) and the
// brand's public key that a program's tail pins to check it.
//
// The manifest is ASCII text in lines ended by LF, in this order and nothing else:
//   format 1
//   version TEXT                 the client version the package holds (printable ASCII)
//   bin.zip SIZE SHA256          decimal size, 64 lower-case hex digits
//   media.zip SIZE SHA256
//   7za.exe SIZE SHA256
//   signature R||S               128 hex digits: ECDSA P-256 over SHA-256 of all lines above
// The signature covers exactly the bytes before its own line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

constexpr std::size_t kManifestMaxBytes = 4096;
constexpr std::size_t kVersionMaxChars = 200;
constexpr int kManifestFormat = 1;
constexpr const char* kManifestName = "bundle.sig";
constexpr std::size_t kSignedFileCount = 3;
constexpr std::array<const char*, kSignedFileCount> kSignedFileNames = {"bin.zip", "media.zip", "7za.exe"};

using Sha256 = std::array<std::uint8_t, 32>;
// An uncompressed P-256 point without its leading 04: X then Y, big-endian.
using PackageKey = std::array<std::uint8_t, 64>;
// R then S, big-endian, 32 bytes each.
using ManifestSignature = std::array<std::uint8_t, 64>;

struct SignedFile {
    std::uint64_t size = 0;
    Sha256 sha256{};
};

struct PackageManifest {
    std::string version;
    std::array<SignedFile, kSignedFileCount> files{};  // in the order of kSignedFileNames
    std::size_t signedLength = 0;                      // the manifest's first bytes the signature covers
    ManifestSignature signature{};
};

// Empty when the bytes are a manifest of this format; else what is wrong with them.
std::string ParsePackageManifest(std::string_view bytes, PackageManifest& out);

// The signed lines of a manifest; the signature line follows them.
std::string ManifestBody(std::string_view version, const std::array<SignedFile, kSignedFileCount>& files);
std::string ManifestSignatureLine(const ManifestSignature& signature);

// Printable ASCII without blanks at its ends, 1 to kVersionMaxChars characters.
bool IsValidVersionText(std::string_view version);

// A DER SubjectPublicKeyInfo of an uncompressed P-256 (prime256v1) key, as openssl writes it.
bool ParsePackageKeyDer(const std::uint8_t* der, std::size_t size, PackageKey& key);
std::vector<std::uint8_t> PackageKeyDer(const PackageKey& key);
// The tail's form of the key: the base64 of that DER.
bool ParsePackageKey(std::wstring_view base64, PackageKey& key);

// Whether a file of the unpacked package's folder belongs there: the three signed files and the
// manifest, in any letter case (the file system ignores it).
bool IsPackageFileName(std::wstring_view name);

// The client version a caller asks of a package: the setup value it resolved (its address was
// made from it), else the version record of the tail ("ver=V;bin=N;" gives "V-N"); empty when
// neither says.
std::wstring ExpectedClientVersion(std::wstring_view setupValue, std::wstring_view currentVersion);

}  // namespace archive
