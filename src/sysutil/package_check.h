// The check of an unpacked package against the manifest its brand signed: the manifest's
// signature with the key the program's tail pins, then every signed file's size and SHA-256.
// The files are read through handles that let nobody write, rename or delete them, and stay
// held so until the caller lets go: what is extracted and started later is what was checked.
// The hashing of the files runs on workers, one a file, so that a step waits only for the files
// it is about to use, and the window answers meanwhile.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "archive/package_manifest.h"
#include "base/win_handles.h"

namespace Utils {

// ECDSA P-256 over the SHA-256 of data, with the system's cryptography (CNG).
bool VerifyManifestSignature(const archive::PackageKey& key, const void* data, std::size_t size,
                             const archive::ManifestSignature& signature);

class HeldPackage {
public:
    enum class Verdict { Hashing, Matches, Refused };

    HeldPackage() = default;
    HeldPackage(const HeldPackage&) = delete;
    HeldPackage& operator=(const HeldPackage&) = delete;
    ~HeldPackage() { Release(); }

    // Checks the package unpacked in folder (which ends in a backslash) as far as it can at once:
    // the manifest, its signature, nothing but the signed files beside it and their sizes. Empty
    // when that holds: the manifest is then in *manifest, the three files are held and each is
    // being hashed by a worker, which posts messages[i] (in the order of the signed files) to
    // window when it has ended. Else the reason, and nothing is held.
    std::wstring Begin(const std::wstring& folder, const archive::PackageKey& key, archive::PackageManifest* manifest,
                       HWND window, const std::array<UINT, archive::kSignedFileCount>& messages);
    // Where the hash of file i (in the order of the signed files) stands; a refusal's reason in *problem.
    Verdict VerdictOf(std::size_t i, std::wstring* problem) const;
    // Stops the workers and lets go of the files.
    void Release();
    bool Holding() const;

private:
    struct Job {
        HANDLE file = nullptr;
        archive::Sha256 expected{};
        HWND window = nullptr;
        UINT message = 0;
        volatile LONG stop = 0;
        volatile LONG outcome = 0;
        DWORD error = 0;
    };
    static DWORD WINAPI HashFile(void* job);

    std::array<base::FileHandle, archive::kSignedFileCount> files_;
    std::array<Job, archive::kSignedFileCount> jobs_;
    std::array<base::KernelHandle, archive::kSignedFileCount> workers_;
};

}  // namespace Utils
