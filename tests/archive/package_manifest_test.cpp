/*
 * Builds manifests with ManifestBody and ManifestSignatureLine, then checks that
 * ParsePackageManifest reads them back and refuses altered ones. An empty string from the parser
 * means success and other text is an error. The key, file-name and version helpers are tested on
 * their own, with no state shared between tests. The refusal tests also check that a failed parse
 * leaves the caller's output as it was.
 */
#include "archive/package_manifest.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace {

using namespace archive;

// A P-256 key as `openssl pkey -pubout -outform DER | base64 -w0` prints it, and a P-384 one.
constexpr wchar_t kP256[] =
    L"MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEo3z2FH2F9jZ9/SkFGdWcMEEweJxb3CKdYZp0kDRivL5u1Vm0VXkwzLKBbt4YciYp6tbTOrQAbjTWT4Xa9Y3QDA==";
constexpr wchar_t kP384[] =
    L"MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAED9iQ/DcxnjF2EAiwszBYxT3BPTsPT3wFREF5Vtzwi0WmfUPXsyuN2hqC9N80WqXGAZmVkyOTUrX2bNluSan07XNQyqd/1ai+aJTTjh0fsW9W7A3/v7O9gghvoae4DkpP";

// Gives each file its own size and hash, so that fields read into the wrong slot show up: file 0
// has 1000 bytes and 0xa0 repeated, file 1 has 2000 and 0xa1.
std::array<SignedFile, kSignedFileCount> Files()
{
    std::array<SignedFile, kSignedFileCount> files{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].size = 1000 * (i + 1);
        files[i].sha256.fill(static_cast<std::uint8_t>(0xa0 + i));
    }
    return files;
}

// The signature is just the bytes 0 to 63, which no key produced. Parsing accepts it, so a
// successful parse says nothing about whether the signature verifies.
std::string Manifest(std::string_view version = "p-1-en-4-7.30-0-31")
{
    ManifestSignature signature;
    for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<std::uint8_t>(i);
    return ManifestBody(version, Files()) + ManifestSignatureLine(signature);
}

TEST(PackageManifest, WhatTheToolWritesReadsBackAndTheSignatureCoversTheLinesBeforeIt)
{
    const std::string text = Manifest();
    EXPECT_EQ(0u, text.find("format 1\nversion p-1-en-4-7.30-0-31\nbin.zip 1000 a0a0"));
    PackageManifest m;
    ASSERT_EQ("", ParsePackageManifest(text, m));
    EXPECT_EQ("p-1-en-4-7.30-0-31", m.version);
    // The signed part ends where the signature line begins, so it includes the LF that closes the
    // last file line.
    EXPECT_EQ(text.find("signature "), m.signedLength);
    for (std::size_t i = 0; i < kSignedFileCount; ++i) {
        EXPECT_EQ(Files()[i].size, m.files[i].size);
        EXPECT_EQ(Files()[i].sha256, m.files[i].sha256);
    }
    EXPECT_EQ(63, m.signature[63]);
}

TEST(PackageManifest, AnythingButTheOneFormIsRefused)
{
    const std::string good = Manifest();
    // Changes the first match only. If the pattern is absent, find returns npos and replace
    // throws, so a row that no longer matches the manifest can't pass unnoticed.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string binHash;
    for (int i = 0; i < 32; ++i) binHash += "a0";
    const std::string zeros(128, '0');
    const std::string reordered = "format 1\nversion v\nmedia.zip 1 " + binHash + "\nbin.zip 1 " + binHash +
                                  "\n7za.exe 1 " + binHash + "\nsignature " + zeros + "\n";
    // Sizes are tested at the edge of 64 bits: 18446744073709551616 is one more than a uint64_t
    // can hold. The short signature loses its first byte and has 126 hex digits instead of 128.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another format", replaced("format 1", "format 2")},
        {"CR LF line ends", replaced("format 1\n", "format 1\r\n")},
        {"no version", replaced("version p-1-en-4-7.30-0-31\n", "")},
        {"a blank at the version's end", replaced("7.30-0-31", "7.30-0-31 ")},
        {"a control character in the version", replaced("7.30", "7\t30")},
        {"a version of 201 characters", replaced("p-1-en-4-7.30-0-31", std::string(201, 'v'))},
        {"the files in another order", reordered},
        {"a size with a leading zero", replaced("bin.zip 1000", "bin.zip 01000")},
        {"a size with a sign", replaced("bin.zip 1000", "bin.zip +1000")},
        {"a size of 2^64", replaced("bin.zip 1000", "bin.zip 18446744073709551616")},
        {"upper-case hex", replaced("a0a0a0", "A0A0A0")},
        {"a short hash", replaced("bin.zip 1000 " + binHash, "bin.zip 1000 a0")},
        {"no signature", good.substr(0, good.find("signature"))},
        {"a short signature", replaced("\nsignature 0001", "\nsignature 01")},
        {"no LF after the signature", good.substr(0, good.size() - 1)},
        {"data after the signature", good + "x"},
        {"a second manifest after it", good + good},
        {"larger than 4096 bytes", good + std::string(kManifestMaxBytes, '\n')},
    };
    for (const auto& c : cases) {
        PackageManifest m;
        m.version = "untouched";
        EXPECT_NE("", ParsePackageManifest(c.text, m)) << c.what;
        EXPECT_EQ("untouched", m.version) << c.what;
    }
    PackageManifest m;
    // The longest permitted version is accepted, which pins the limit from the other side of the
    // 201-character row.
    EXPECT_EQ("", ParsePackageManifest(Manifest(std::string(kVersionMaxChars, 'v')), m));
}

TEST(PackageManifest, OnlyAP256KeyIsAPackageKey)
{
    PackageKey key{};
    ASSERT_TRUE(ParsePackageKey(kP256, key));
    EXPECT_EQ(0xa3, key[0]);
    EXPECT_EQ(0x0c, key[63]);
    const std::vector<std::uint8_t> der = PackageKeyDer(key);
    // Encoding the parsed key again must give the same text, so the bytes around the 64 key bytes
    // are checked too. The lambda widens the result for the comparison.
    EXPECT_EQ(kP256, [&] {
        const std::string text = base::EncodeBase64(der.data(), der.size());
        return std::wstring(text.begin(), text.end());
    }());

    std::wstring cut(kP256);
    // Both edits work on whole groups of four characters, so the Base64 stays well formed and it
    // is the decoded length that is wrong.
    cut.resize(cut.size() - 4);
    std::wstring longer(kP256);
    longer.insert(longer.size() - 4, L"AAAA");
    for (const std::wstring& bad : {std::wstring(kP384), cut, longer, std::wstring(L"\u00e9") + kP256, std::wstring()}) {
        PackageKey untouched{};
        EXPECT_FALSE(ParsePackageKey(bad, untouched));
        EXPECT_EQ(PackageKey{}, untouched);
    }
}

TEST(PackageManifest, TheFolderOfAPackageHoldsItsFourFilesInAnyCase)
{
    for (const wchar_t* name : {L"bin.zip", L"MEDIA.ZIP", L"7za.exe", L"7ZA.EXE", L"bundle.sig"}) {
        EXPECT_TRUE(IsPackageFileName(name)) << name;
    }
    // Near misses: the whole name has to match, so a longer name, a cut one and one with a stream
    // suffix all fail.
    for (const wchar_t* name : {L"extra.zip", L"7z.dll", L"bin.zip.old", L"bundle.si", L"", L"bin.zip:s"}) {
        EXPECT_FALSE(IsPackageFileName(name)) << name;
    }
}

TEST(PackageManifest, TheVersionACallerAsksFor)
{
    // A setup value wins over the record. Without one, ver and bin are joined with a hyphen, in
    // whichever order they stand: p-1-en-4-7.30-0 and 31 give p-1-en-4-7.30-0-31. A missing bin,
    // or a key that merely ends in ver, gives an empty result.
    const struct {
        const wchar_t* setupValue;
        const wchar_t* record;
        const wchar_t* expected;
    } cases[] = {
        {L"p-1-en-4-7.24-0-26", L"", L"p-1-en-4-7.24-0-26"},
        {L"p-1-en-4-7.24-0-26", L"ver=p-1-en-4-7.30-0;bin=31;", L"p-1-en-4-7.24-0-26"},
        {L"", L"ver=p-1-en-4-7.30-0;bin=31;", L"p-1-en-4-7.30-0-31"},
        {L"", L"bin=31;ver=p-1-en-4-7.30-0", L"p-1-en-4-7.30-0-31"},
        {L"", L"ver=p-1-en-4-7.30-0;", L""},
        {L"", L"xver=p;bin=3;", L""},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ExpectedClientVersion(c.setupValue, c.record)) << c.setupValue << " " << c.record;
    }
}

}  // namespace
