/*
 * Turns a version and the bytes of the signed files into a manifest, and later holds an unpacked
 * package against such a manifest. Signing hashes each file, renders the text body, signs that
 * body and appends the signature as a last step. Checking runs the other way: it parses the text,
 * compares sizes and digests, then verifies the signature over the leading part of the same text.
 * Signatures travel between the functions as 64 raw bytes, converted to and from DER only at the
 * OpenSSL calls. On Windows signing is refused and verification goes to Utils.
 */
#include "package_signing.h"

#include "base/sha256.h"
#include "pack_tool.h"

#ifdef _WIN32
#include "sysutil/package_check.h"
#else
#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#endif

#include <memory>

namespace packtool {

namespace {

#ifndef _WIN32
// These deleters let unique_ptr release OpenSSL objects on each early return below.
struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FreeSignature {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;
using Signature = std::unique_ptr<ECDSA_SIG, FreeSignature>;

// The key's public half as the tail holds it; false when it is no P-256 key.
bool PublicPoint(EVP_PKEY* key, archive::PackageKey* point)
{
    // Starting from a null pointer makes i2d_PUBKEY allocate the buffer itself, which is why it
    // goes back through OPENSSL_free.
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) return false;
    const bool ok = archive::ParsePackageKeyDer(der, static_cast<std::size_t>(size), *point);
    OPENSSL_free(der);
    return ok;
}

// Signs the SHA-256 of bytes and fills all 64 bytes of signature, R first. After a false return
// the contents of signature must not be used.
bool Sign(EVP_PKEY* key, const std::string& bytes, archive::ManifestSignature* signature)
{
    Context context(EVP_MD_CTX_new());
    std::size_t size = 0;
    // A null output pointer makes EVP_DigestSign report only the largest size the signature can
    // take, 72 bytes for P-256.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1) {
        return false;
    }
    std::string der(size, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
    // This call lowers size to the bytes really written, often 70 or 71, so the parsing below goes
    // by size and not by der.size().
    if (EVP_DigestSign(context.get(), out, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        return false;
    }
    // OpenSSL writes the DER form; the manifest (and CNG) take R and S side by side.
    const unsigned char* in = out;
    // d2i_ECDSA_SIG moves the pointer it is given past what it read, so it gets the copy in.
    Signature parsed(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)));
    if (!parsed) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to parsed and must not be freed here.
    ECDSA_SIG_get0(parsed.get(), &r, &s);
    // Padding keeps each number at a fixed place: an R of 31 significant bytes gets one leading
    // zero byte, so S still starts at offset 32.
    return BN_bn2binpad(r, signature->data(), 32) == 32 && BN_bn2binpad(s, signature->data() + 32, 32) == 32;
}
#endif

// Two lower-case digits for each byte, high half first: 0x3c gives kHex[3] and kHex[12], "3c".
std::string Hex(const archive::Sha256& digest)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace

bool Sha256(const std::string& bytes, archive::Sha256* digest)
{
    *digest = base::Sha256Of(bytes.data(), bytes.size());
    return true;
}

bool SignedManifest(const std::filesystem::path& keyPem, const std::string& version,
                    const std::array<const std::string*, archive::kSignedFileCount>& files, std::string* manifest,
                    std::string* error)
{
    // Tested before the platform split, so both builds refuse a bad version with the same message.
    if (!archive::IsValidVersionText(version)) {
        *error = "--version needs printable ASCII text of 1 to 200 characters without blanks at its ends";
        return false;
    }
#ifdef _WIN32
    (void)keyPem;
    (void)files;
    (void)manifest;
    *error = "--package-key: this build does not sign; sign with the native quenlo-pack";
    return false;
#else
    // A file that cannot be opened leaves bio null and so key null, and ends in the same message
    // as a key of another kind.
    std::unique_ptr<BIO, FreeBio> bio(BIO_new_file(PathText(keyPem).c_str(), "r"));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    archive::PackageKey point;
    if (!key || !PublicPoint(key.get(), &point)) {
        *error = "--package-key " + PathText(keyPem) + " is no PEM private key of the P-256 curve";
        return false;
    }
    // Slot i describes files[i]; CheckManifest pairs slot i with kSignedFileNames[i], so the
    // caller's order decides which name a digest stands for.
    std::array<archive::SignedFile, archive::kSignedFileCount> signedFiles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        signedFiles[i].size = files[i]->size();
        if (!Sha256(*files[i], &signedFiles[i].sha256)) {
            *error = "cannot hash the package's files";
            return false;
        }
    }
    // Only the body is signed. The signature line is added after it and cannot cover itself.
    const std::string body = archive::ManifestBody(version, signedFiles);
    archive::ManifestSignature signature;
    if (!Sign(key.get(), body, &signature)) {
        *error = "cannot sign with " + PathText(keyPem);
        return false;
    }
    *manifest = body + archive::ManifestSignatureLine(signature);
    return true;
#endif
}

bool VerifySignature(const archive::PackageKey& key, const std::string& signedBytes,
                     const archive::ManifestSignature& signature)
{
#ifdef _WIN32
    return Utils::VerifyManifestSignature(key, signedBytes.data(), signedBytes.size(), signature);
#else
    // OpenSSL wants the key as a DER public key and the signature as DER too, so both are rebuilt
    // here from their raw forms.
    const std::vector<std::uint8_t> der = archive::PackageKeyDer(key);
    const unsigned char* in = der.data();
    Key publicKey(d2i_PUBKEY(nullptr, &in, static_cast<long>(der.size())));
    Signature parsed(ECDSA_SIG_new());
    if (!publicKey || !parsed) return false;
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // On success ECDSA_SIG_set0 hands r and s over to parsed. On failure they remain ours, hence
    // the two BN_free calls, which accept null.
    if (r == nullptr || s == nullptr || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* sigDer = nullptr;
    const int sigSize = i2d_ECDSA_SIG(parsed.get(), &sigDer);
    if (sigSize <= 0) return false;
    Context context(EVP_MD_CTX_new());
    // EVP_DigestVerify gives 0 for a signature that does not match and may give a negative value
    // for other errors, so only a result of 1 counts.
    const bool ok = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
                    EVP_DigestVerify(context.get(), sigDer, static_cast<std::size_t>(sigSize),
                                     reinterpret_cast<const unsigned char*>(signedBytes.data()), signedBytes.size()) == 1;
    OPENSSL_free(sigDer);
    return ok;
#endif
}

// Findings are collected rather than stopping at the first one; only a missing or unreadable
// manifest ends the check early. An empty problems list means nothing was found wrong.
ManifestCheck CheckManifest(const std::string* manifest, const std::map<std::string, std::string>& files,
                            const std::vector<std::string>& entries, const archive::PackageKey* key)
{
    ManifestCheck check;
    // With neither a manifest nor a key there is nothing to compare, and the empty result reports
    // no problem.
    if (manifest == nullptr && key == nullptr) return check;
    // The program refuses anything beside the signed files: 7za.exe would load a library
    // put beside it.
    for (const std::string& entry : entries) {
        // Only the first path part is judged: "lib/x.dll" is looked up as "lib", and a name
        // without a slash is taken whole, since substr then gets npos.
        const std::string top = entry.substr(0, entry.find_first_of("/\\"));
        if (!archive::IsPackageFileName(std::wstring(top.begin(), top.end()))) {
            check.problems.push_back("bundle.zip holds " + entry + ", which bundle.sig does not sign");
        }
    }
    if (manifest == nullptr) {
        if (key != nullptr) check.problems.push_back("bundle.zip has no bundle.sig: a program whose tail pins a key refuses it");
        return check;
    }
    archive::PackageManifest parsed;
    // An empty reason means the manifest was parsed. Otherwise parsed is not used, and no file is
    // compared.
    const std::string why = archive::ParsePackageManifest(*manifest, parsed);
    if (!why.empty()) {
        check.problems.push_back("bundle.sig: " + why);
        return check;
    }
    check.version = parsed.version;
    check.listing.push_back("version: " + parsed.version);
    for (std::size_t i = 0; i < archive::kSignedFileCount; ++i) {
        const std::string name = archive::kSignedFileNames[i];
        const auto it = files.find(name);
        archive::Sha256 digest{};
        if (it == files.end()) continue;  // reported with the bundle's entries
        if (it->second.size() != parsed.files[i].size || !Sha256(it->second, &digest) || digest != parsed.files[i].sha256) {
            check.problems.push_back(name + " is not the file bundle.sig signs (its size or SHA-256 differs)");
        }
        check.listing.push_back("  " + name + " " + Hex(digest));
    }
    // Without a key the signature is only noted in the listing, not counted as a problem. With
    // one, the manifest's own first signedLength bytes are verified, not text rebuilt from the
    // parsed fields.
    if (key == nullptr) {
        check.listing.push_back("bundle.sig: signature not checked (no tail with a PACKAGE_KEY given)");
    } else if (VerifySignature(*key, manifest->substr(0, parsed.signedLength), parsed.signature)) {
        check.listing.push_back("bundle.sig: signed by the tail's PACKAGE_KEY");
    } else {
        check.problems.push_back("bundle.sig is not signed by the tail's PACKAGE_KEY");
    }
    return check;
}

}  // namespace packtool
