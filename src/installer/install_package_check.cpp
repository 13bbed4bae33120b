// The check of the unpacked package before anything in it is opened: when the tail pins the
// brand's key, the package's signed manifest must verify with it, name the client version the
// program asked for, and give each file's size and SHA-256; the files then stay held. The files
// are hashed by workers while the flow goes on: the program archive is extracted once it is
// known to match, the media archive's extractor started once it and the media archive do.
#include "archive/package_manifest.h"
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"

using namespace installer;

namespace {
constexpr wchar_t kCheckFailed[] = L"Unzip failed - bundle.zip Package check: ";
constexpr std::size_t kProgramArchive = 0;
constexpr std::size_t kMediaArchive = 1;
constexpr std::size_t kExtractor = 2;
}  // namespace

std::wstring CQuenloDlg::BeginPackageCheck(const wchar_t* function,
                                           const std::array<UINT, archive::kSignedFileCount>& messages)
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    archive::PackageKey key;
    if (!archive::ParsePackageKey(tail.PACKAGE_KEY.view(), key)) return L"the tail's PACKAGE_KEY is no P-256 public key";
    archive::PackageManifest manifest;
    const std::wstring problem = heldPackage.Begin(bundleFolder, key, &manifest,
                                                 calls.packageCheckWindow ? calls.packageCheckWindow : Handle(), messages);
    if (!problem.empty()) return problem;
    const std::wstring version(manifest.version.begin(), manifest.version.end());
    const std::wstring expected = archive::ExpectedClientVersion(tail.setupValue, tail.Curr_Ver.view());
    if (!expected.empty() && expected != version) return L"the package is of client version " + version + L", not " + expected;
    CLogger::Log(function, __LINE__, false, L"Package check: the package of client version %s is signed by the brand%s",
                 version, expected.empty() ? L" (no version was asked for)" : L"");
    return std::wstring();
}

CQuenloDlg::PackageGate CQuenloDlg::PassPackageGate(const wchar_t* function, std::initializer_list<std::size_t> files,
                                                    const std::array<UINT, archive::kSignedFileCount>& messages,
                                                    std::wstring& problem)
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    if (tail.PACKAGE_KEY.empty()) return PackageGate::Go;
    if (!heldPackage.Holding()) problem = BeginPackageCheck(function, messages);
    bool hashing = false;
    for (const std::size_t file : files) {
        if (!problem.empty()) break;
        hashing |= heldPackage.VerdictOf(file, &problem) == Utils::HeldPackage::Verdict::Hashing;
    }
    if (!problem.empty()) {
        heldPackage.Release();
        return PackageGate::Refused;
    }
    if (hashing) return PackageGate::Wait;
    CLogger::Log(function, __LINE__, false, L"The hashes of the package's files this step uses match its manifest");
    return PackageGate::Go;
}

bool CQuenloDlg::InstallPackageChecked()
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnExtractBinBundle";
    // The bundle's end posts this step, and so does the program archive's worker: the step goes
    // on once, from the bundle's done stage.
    if (!TailParserST::GetInstance()->Data().PACKAGE_KEY.empty() && stage != 7) return false;
    std::wstring problem;
    switch (PassPackageGate(kName, {kProgramArchive},
                            {kMsgExtractBinBundle, kMsgExtractMediaBundle, kMsgExtractMediaBundle}, problem)) {
    case PackageGate::Go:
        return true;
    case PackageGate::Wait:
        return false;
    case PackageGate::Refused:
        break;
    }
    FailInstallStep(kName, __LINE__, 8, kCheckFailed + problem, 573003, L"Unable to extract resources");
    return false;
}

bool CQuenloDlg::MediaPackageChecked()
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnExtractMediaBundle";
    // The workers of the media archive and the extractor post this step too, maybe while the
    // program archive is still being extracted: it goes on once, after that.
    if (!TailParserST::GetInstance()->Data().PACKAGE_KEY.empty() && stage != 11) return false;
    std::wstring problem;
    switch (PassPackageGate(kName, {kMediaArchive, kExtractor},
                            {kMsgExtractBinBundle, kMsgExtractMediaBundle, kMsgExtractMediaBundle}, problem)) {
    case PackageGate::Go:
        return true;
    case PackageGate::Wait:
        return false;
    case PackageGate::Refused:
        break;
    }
    // The program archive is in: failed as its step, the cleanup of the failed installation removes it.
    FailInstallStep(kName, __LINE__, 12, kCheckFailed + problem, 573003, L"Unable to extract resources");
    return false;
}
