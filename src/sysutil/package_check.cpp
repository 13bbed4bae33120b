/*
 * Decides whether an unpacked package is the one its signed manifest describes, and keeps the
 * files held while they are used. Begin does the quick checks in sequence (manifest, signature,
 * stray files, sizes) and only then starts the hashing. Each worker stores its result in its Job
 * and posts a message, and VerdictOf translates that stored result for the caller. The workers use
 * Jobs and file handles owned by the HeldPackage, so Release has to end them before it closes the
 * files.
 */
#include "sysutil/package_check.h"

#include <bcrypt.h>

#include "base/format.h"
#include "base/file_hash_win.h"

namespace Utils {

namespace {

// CNG objects are not kernel handles: null is their empty value, and each kind has a closing
// function of its own, which these traits supply to base::UniqueHandle.
struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct KeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { BCryptDestroyKey(h); }
};

using Algorithm = base::UniqueHandle<AlgorithmTraits>;
using Key = base::UniqueHandle<KeyTraits>;

// States of Job::outcome, based on LONG so that the Interlocked functions can handle them.
// kHashing is the only one that is not final. It equals the 0 of a fresh Job, so a verdict has
// meaning only after a successful Begin.
enum Outcome : LONG { kHashing, kMatches, kDiffers, kUnreadable, kStopped };

bool Open(Algorithm& algorithm, const wchar_t* name)
{
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.put(), name, nullptr, 0));
}

base::FileHandle OpenHeld(const std::wstring& path)
{
    // Reading shared with readers only: while this handle is open nobody can write, rename or
    // delete the file, and the extractors' own opens (read, sharing read) still succeed.
    return base::FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Copies each char as one unit without decoding, so the text must be plain ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The first file of the folder that is not the package's, or empty.
std::wstring UnsignedFileIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    base::FindHandle search(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!search) return std::wstring();
    do {
        const std::wstring_view name(found.cFileName);
        // The search lists folders as well, so a subfolder is tested by its name like a file. Here
        // continue jumps to the loop's condition, which still fetches the next entry.
        if (name == L"." || name == L"..") continue;
        if (!archive::IsPackageFileName(name)) return std::wstring(name);
    } while (FindNextFileW(search.get(), &found));
    return std::wstring();
}

bool ReadManifest(const std::wstring& path, std::string& bytes)
{
    const base::FileHandle file = OpenHeld(path);
    if (!file) return false;
    // One byte more than a manifest may have, so that a larger file is seen as such.
    bytes.resize(archive::kManifestMaxBytes + 1);
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return false;
    // Cuts the buffer to what the file held; the zero bytes left behind would otherwise reach the
    // parser as part of the manifest.
    bytes.resize(read);
    return true;
}

}  // namespace

// CNG imports a P-256 public key as a header, which gives the 32-byte coordinate length, followed
// by X and Y, so the raw key is laid directly behind that header. The steps are chained: a missing
// provider or a rejected key yields false just as a wrong signature does.
bool VerifyManifestSignature(const archive::PackageKey& key, const void* data, std::size_t size,
                             const archive::ManifestSignature& signature)
{
    base::Sha256Digest digest = base::Sha256Of(data, size);
    struct {
        BCRYPT_ECCKEY_BLOB header;
        archive::PackageKey point;
    } blob{{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32}, key};
    // Declared before the key, and so destroyed after it: the key is gone when its provider
    // closes.
    Algorithm algorithm;
    Key publicKey;
    // BCryptVerifySignature takes a pointer to non-const bytes, hence the copy.
    archive::ManifestSignature copy = signature;
    return Open(algorithm, BCRYPT_ECDSA_P256_ALGORITHM) &&
           BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, publicKey.put(),
                                              reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0)) &&
           BCRYPT_SUCCESS(BCryptVerifySignature(publicKey.get(), nullptr, digest.data(),
                                                static_cast<ULONG>(digest.size()), copy.data(),
                                                static_cast<ULONG>(copy.size()), 0));
}

std::wstring HeldPackage::Begin(const std::wstring& folder, const archive::PackageKey& key,
                                archive::PackageManifest* manifest, HWND window,
                                const std::array<UINT, archive::kSignedFileCount>& messages)
{
    // Ends the workers of an earlier package before their Jobs are filled again, and makes sure
    // that a refusal below leaves nothing held.
    Release();
    std::string bytes;
    if (!ReadManifest(folder + Wide(archive::kManifestName), bytes)) {
        return base::Format(L"the package has no signed manifest %s (system error %d)", Wide(archive::kManifestName),
                            GetLastError());
    }
    archive::PackageManifest parsed;
    const std::string problem = archive::ParsePackageManifest(bytes, parsed);
    if (!problem.empty()) return Wide(problem);
    // The signature covers only the first signedLength bytes, since it stands in the same file. No
    // size or hash from the manifest is used before this check has passed.
    if (!VerifyManifestSignature(key, bytes.data(), parsed.signedLength, parsed.signature)) {
        return L"the manifest's signature does not verify with the tail's PACKAGE_KEY";
    }
    const std::wstring stranger = UnsignedFileIn(folder);
    if (!stranger.empty()) return base::Format(L"the package holds a file that is not signed: %s", stranger);

    // The handles gather in a local array and move to files_ only when all have passed, so an
    // early return closes those already opened.
    std::array<base::FileHandle, archive::kSignedFileCount> held;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const std::wstring name = Wide(archive::kSignedFileNames[i]);
        held[i] = OpenHeld(folder + name);
        if (!held[i]) return base::Format(L"%s cannot be opened (system error %d)", name, GetLastError());
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(held[i].get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != parsed.files[i].size) {
            return base::Format(L"%s is not of the size the manifest gives", name);
        }
    }
    files_ = std::move(held);
    // A worker may run at once, so its Job is complete before CreateThread. The Job's address
    // stays valid because it is a member and Release waits for the worker.
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        Job& job = jobs_[i];
        job.file = files_[i].get();
        job.expected = parsed.files[i].sha256;
        job.window = window;
        job.message = messages[i];
        job.stop = 0;
        job.outcome = kHashing;
        job.error = 0;
        workers_[i].reset(CreateThread(nullptr, 0, &HashFile, &job, 0, nullptr));
        // Without a worker the file is hashed here: slower, but checked all the same.
        if (!workers_[i]) HashFile(&job);
    }
    if (manifest != nullptr) *manifest = parsed;
    return std::wstring();
}

DWORD WINAPI HeldPackage::HashFile(void* parameter)
{
    Job& job = *static_cast<Job*>(parameter);
    base::Sha256 hash;
    // Stands when the hashing was cut short by a stop request; a read failure without such a
    // request becomes kUnreadable.
    LONG outcome = kStopped;
    if (base::HashFileFromStart(job.file, hash, &job.stop)) {
        outcome = hash.Finish() == job.expected ? kMatches : kDiffers;
    } else if (!job.stop) {
        job.error = GetLastError();
        outcome = kUnreadable;
    }
    // Stored after error and before the message: whoever sees kUnreadable also finds its code, and
    // a window that reacts to the message no longer finds kHashing.
    InterlockedExchange(&job.outcome, outcome);
    if (outcome != kStopped && job.window != nullptr) PostMessageW(job.window, job.message, 0, 0);
    return 0;
}

// Does not wait. problem must point to a string, which is written only together with Refused.
HeldPackage::Verdict HeldPackage::VerdictOf(std::size_t i, std::wstring* problem) const
{
    const std::wstring name = Wide(archive::kSignedFileNames[i]);
    // Exchanging 0 for 0 changes nothing; it serves as an atomic read of what the worker stored.
    switch (InterlockedCompareExchange(const_cast<volatile LONG*>(&jobs_[i].outcome), 0, 0)) {
    case kHashing:
        return Verdict::Hashing;
    case kMatches:
        return Verdict::Matches;
    case kStopped:
        *problem = base::Format(L"%s is no longer held", name);
        return Verdict::Refused;
    case kDiffers:
        *problem = base::Format(L"%s does not match the manifest's SHA-256", name);
        return Verdict::Refused;
    default:
        *problem = base::Format(L"%s cannot be read (system error %d)", name, jobs_[i].error);
        return Verdict::Refused;
    }
}

// May be called repeatedly, as empty slots are skipped. Workers post their message instead of
// sending it, so the window's own thread can wait here without a deadlock.
void HeldPackage::Release()
{
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (!workers_[i]) continue;
        InterlockedExchange(&jobs_[i].stop, 1);
        WaitForSingleObject(workers_[i].get(), INFINITE);
        workers_[i].reset();
        // Replaces even a finished result, so an earlier match does not outlast the hold on the
        // file.
        jobs_[i].outcome = kStopped;
    }
    for (base::FileHandle& file : files_) file.reset();
}

// One file answers for all: Begin stores the whole set or none, and Release resets the whole set.
bool HeldPackage::Holding() const { return files_[0].valid(); }

}  // namespace Utils
