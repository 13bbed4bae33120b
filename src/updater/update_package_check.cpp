// The updater's use of the package check: a refused package fails as its unpacking does, and
// what it left beside the program goes, so that it is not found there by a later update.
#include "logging/logger.h"
#include "updater/update_rules.h"
#include "updater/web_updater_dlg.h"

using namespace updater;

bool WebUpdaterDlg::UpdatePackageChecked()
{
    static constexpr wchar_t kName[] = L"WebUpdaterDlg::OnExtractBinBundle";
    const std::wstring problem = CheckUnpackedPackage(kName);
    if (problem.empty()) return true;
    const std::wstring text = L"Unzip failed - bundle.zip Package check: " + problem;
    CLogger::Log(kName, __LINE__, false, L"%s", text);
    FailStep(kStagePackageUnzipFailed, text, kCodeExtractFailed, L"Unable to extract resources");
    RemoveBundleFolder();
    return false;
}
