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

bool CQuenloDlg::PackageStepChecked(const wchar_t* function, UINT atStage, std::initializer_list<std::size_t> files,
                                    UINT failStage)
{
    // The bundle's end posts the step, and so does each awaited file's worker: the step goes on
    // once, from the stage it belongs to.
    if (!TailParserST::GetInstance()->Data().PACKAGE_KEY.empty() && stage != atStage) return false;
    std::wstring problem;
    switch (PassPackageGate(function, files, {kMsgExtractBinBundle, kMsgExtractMediaBundle, kMsgExtractMediaBundle}, problem)) {
    case PackageGate::Go:
        return true;
    case PackageGate::Wait:
        return false;
    case PackageGate::Refused:
        break;
    }
    FailInstallStep(function, __LINE__, failStage, kCheckFailed + problem, 573003, L"Unable to extract resources");
    return false;
}

bool CQuenloDlg::InstallPackageChecked()
{
    return PackageStepChecked(L"CQuenloDlg::OnExtractBinBundle", 7, {kProgramArchive}, 8);
}

bool CQuenloDlg::MediaPackageChecked()
{
    // The workers of the media archive and the extractor may post while the program archive is
    // still being extracted. A refusal fails the program archive's step, whose cleanup removes it.
    return PackageStepChecked(L"CQuenloDlg::OnExtractMediaBundle", 11, {kMediaArchive, kExtractor}, 12);
}
