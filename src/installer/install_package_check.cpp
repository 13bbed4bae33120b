// The check of the unpacked package before anything in it is opened: when the tail pins the
// brand's key, the package's signed manifest must verify with it, name the client version the
// program asked for, and give each file's size and SHA-256; the files then stay held.
#include "archive/package_manifest.h"
#include "config/tail_parser.h"
#include "installer/quenlo_dlg.h"
#include "logging/logger.h"

namespace {
constexpr wchar_t kCheckFailed[] = L"Unzip failed - bundle.zip Package check: ";
}  // namespace

std::wstring CQuenloDlg::CheckUnpackedPackage(const wchar_t* function)
{
    const TailData& tail = TailParserST::GetInstance()->Data();
    if (tail.PACKAGE_KEY.empty()) return std::wstring();
    archive::PackageKey key;
    if (!archive::ParsePackageKey(tail.PACKAGE_KEY.view(), key)) return L"the tail's PACKAGE_KEY is no P-256 public key";
    archive::PackageManifest manifest;
    const std::wstring problem = heldPackage.Check(bundleFolder, key, &manifest);
    if (!problem.empty()) return problem;

    const std::wstring version(manifest.version.begin(), manifest.version.end());
    const std::wstring expected = archive::ExpectedClientVersion(tail.setupValue, tail.Curr_Ver.view());
    if (!expected.empty() && expected != version) {
        heldPackage.Release();
        return L"the package is of client version " + version + L", not " + expected;
    }
    CLogger::Log(function, __LINE__, false, L"Package check: the package of client version %s is signed by the brand%s",
                 version, expected.empty() ? L" (no version was asked for)" : L"");
    return std::wstring();
}

bool CQuenloDlg::InstallPackageChecked()
{
    static constexpr wchar_t kName[] = L"CQuenloDlg::OnExtractBinBundle";
    const std::wstring problem = CheckUnpackedPackage(kName);
    if (problem.empty()) return true;
    FailInstallStep(kName, __LINE__, 8, kCheckFailed + problem, 573003, L"Unable to extract resources");
    return false;
}
