// The check of an unpacked package against the manifest its brand signed: the manifest's
// signature with the key the program's tail pins, then every signed file's size and SHA-256.
// The files are read through handles that let nobody write, rename or delete them, and stay
// held so until the caller lets go: what is extracted and started later is what was checked.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "archive/package_manifest.h"
#include "base/win_handles.h"

namespace Utils {

// SHA-256 of a whole file from its start, through the handle given.
bool Sha256OfFile(HANDLE file, archive::Sha256& digest);
bool Sha256OfBytes(const void* data, std::size_t size, archive::Sha256& digest);

// ECDSA P-256 over the SHA-256 of data, with the system's cryptography (CNG).
bool VerifyManifestSignature(const archive::PackageKey& key, const void* data, std::size_t size,
                             const archive::ManifestSignature& signature);

class HeldPackage {
public:
    // Checks the package unpacked in folder (which ends in a backslash). Empty when it holds the
    // manifest, nothing but the signed files beside it, and each of them as signed; the manifest
    // is then in *manifest and the three files stay held. Else the reason, and nothing is held.
    std::wstring Check(const std::wstring& folder, const archive::PackageKey& key, archive::PackageManifest* manifest);
    void Release();
    bool Holding() const;

private:
    std::array<base::FileHandle, archive::kSignedFileCount> files_;
};

}  // namespace Utils
