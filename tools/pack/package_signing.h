// The signed manifest of a package, bundle.sig, as the package tool writes and checks it. The
// native build signs and verifies with OpenSSL's libcrypto; the Windows build verifies with the
// program's own check (CNG) and does not sign.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/package_manifest.h"

namespace packtool {

bool Sha256(const std::string& bytes, archive::Sha256* digest);

// The manifest of the three files (their bytes, in the order of archive::kSignedFileNames)
// signed with the P-256 private key of a PEM file. False with the reason otherwise.
bool SignedManifest(const std::filesystem::path& keyPem, const std::string& version,
                    const std::array<const std::string*, archive::kSignedFileCount>& files, std::string* manifest,
                    std::string* error);

bool VerifySignature(const archive::PackageKey& key, const std::string& signedBytes,
                     const archive::ManifestSignature& signature);

struct ManifestCheck {
    std::string version;              // of a manifest that could be read
    std::vector<std::string> listing;  // what was found
    std::vector<std::string> problems;
};

// The installer's check of an unpacked package: manifest is null when the bundle has none;
// files maps the names of the signed files (lower case) to their bytes, entries are all the
// bundle's entry names; key is null when no tail was given, so that the signature cannot be
// checked.
ManifestCheck CheckManifest(const std::string* manifest, const std::map<std::string, std::string>& files,
                            const std::vector<std::string>& entries, const archive::PackageKey* key);

}  // namespace packtool
