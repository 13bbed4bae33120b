#include "sysutil/package_check.h"

#include <bcrypt.h>

#include <memory>
#include <new>

#include "base/format.h"

namespace Utils {

namespace {

struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct HashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { BCryptDestroyHash(h); }
};

struct KeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { BCryptDestroyKey(h); }
};

using Algorithm = base::UniqueHandle<AlgorithmTraits>;
using Hash = base::UniqueHandle<HashTraits>;
using Key = base::UniqueHandle<KeyTraits>;

constexpr DWORD kHashBlock = 1 << 20;

bool Open(Algorithm& algorithm, const wchar_t* name)
{
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(algorithm.put(), name, nullptr, 0));
}

// Since Windows 7 the hash object's memory may be left to the system.
bool NewHash(Algorithm& algorithm, Hash& hash)
{
    return Open(algorithm, BCRYPT_SHA256_ALGORITHM) &&
           BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0));
}

bool Finish(Hash& hash, archive::Sha256& digest)
{
    return BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

base::FileHandle OpenHeld(const std::wstring& path)
{
    // Reading shared with readers only: while this handle is open nobody can write, rename or
    // delete the file, and the extractors' own opens (read, sharing read) still succeed.
    return base::FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The first file of the folder that is not the package's, or empty.
std::wstring UnsignedFileIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    base::FindHandle search(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!search) return std::wstring();
    do {
        const std::wstring_view name(found.cFileName);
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
    bytes.resize(read);
    return true;
}

}  // namespace

bool Sha256OfBytes(const void* data, std::size_t size, archive::Sha256& digest)
{
    Algorithm algorithm;
    Hash hash;
    return NewHash(algorithm, hash) &&
           BCRYPT_SUCCESS(BCryptHashData(hash.get(), static_cast<PUCHAR>(const_cast<void*>(data)),
                                         static_cast<ULONG>(size), 0)) &&
           Finish(hash, digest);
}

bool Sha256OfFile(HANDLE file, archive::Sha256& digest)
{
    Algorithm algorithm;
    Hash hash;
    const std::unique_ptr<UCHAR[]> block(new (std::nothrow) UCHAR[kHashBlock]);
    LARGE_INTEGER start{};
    if (!block || !NewHash(algorithm, hash) || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, block.get(), kHashBlock, &read, nullptr)) return false;
        if (read == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), block.get(), read, 0))) return false;
    }
    return Finish(hash, digest);
}

bool VerifyManifestSignature(const archive::PackageKey& key, const void* data, std::size_t size,
                             const archive::ManifestSignature& signature)
{
    archive::Sha256 digest;
    if (!Sha256OfBytes(data, size, digest)) return false;
    struct {
        BCRYPT_ECCKEY_BLOB header;
        archive::PackageKey point;
    } blob{{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32}, key};
    Algorithm algorithm;
    Key publicKey;
    archive::ManifestSignature copy = signature;
    return Open(algorithm, BCRYPT_ECDSA_P256_ALGORITHM) &&
           BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, publicKey.put(),
                                              reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0)) &&
           BCRYPT_SUCCESS(BCryptVerifySignature(publicKey.get(), nullptr, digest.data(),
                                                static_cast<ULONG>(digest.size()), copy.data(),
                                                static_cast<ULONG>(copy.size()), 0));
}

std::wstring HeldPackage::Check(const std::wstring& folder, const archive::PackageKey& key,
                                archive::PackageManifest* manifest)
{
    Release();
    std::string bytes;
    if (!ReadManifest(folder + Wide(archive::kManifestName), bytes)) {
        return base::Format(L"the package has no signed manifest %s (system error %d)", Wide(archive::kManifestName),
                            GetLastError());
    }
    archive::PackageManifest parsed;
    const std::string problem = archive::ParsePackageManifest(bytes, parsed);
    if (!problem.empty()) return Wide(problem);
    if (!VerifyManifestSignature(key, bytes.data(), parsed.signedLength, parsed.signature)) {
        return L"the manifest's signature does not verify with the tail's PACKAGE_KEY";
    }
    const std::wstring stranger = UnsignedFileIn(folder);
    if (!stranger.empty()) return base::Format(L"the package holds a file that is not signed: %s", stranger);

    std::array<base::FileHandle, archive::kSignedFileCount> held;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const std::wstring name = Wide(archive::kSignedFileNames[i]);
        held[i] = OpenHeld(folder + name);
        if (!held[i]) return base::Format(L"%s cannot be opened (system error %d)", name, GetLastError());
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(held[i].get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != parsed.files[i].size) {
            return base::Format(L"%s is not of the size the manifest gives", name);
        }
        archive::Sha256 digest;
        if (!Sha256OfFile(held[i].get(), digest)) return base::Format(L"%s cannot be read (system error %d)", name, GetLastError());
        if (digest != parsed.files[i].sha256) return base::Format(L"%s does not match the manifest's SHA-256", name);
    }
    files_ = std::move(held);
    if (manifest != nullptr) *manifest = parsed;
    return std::wstring();
}

void HeldPackage::Release()
{
    for (base::FileHandle& file : files_) file.reset();
}

bool HeldPackage::Holding() const { return files_[0].valid(); }

}  // namespace Utils
