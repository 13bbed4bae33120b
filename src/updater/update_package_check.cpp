// The updater's use of the package check: a refused package fails as its unpacking does, and
// what it left beside the program goes, so that it is not found there by a later update.
#include "config/tail_parser.h"
#include "installer/dialog_messages.h"
#include "logging/logger.h"
#include "updater/update_rules.h"
#include "updater/web_updater_dlg.h"

using namespace installer;
using namespace updater;

bool WebUpdaterDlg::UpdatePackageChecked()
{
    static constexpr wchar_t kName[] = L"WebUpdaterDlg::OnExtractBinBundle";
    // The bundle's end posts this step, and so does each file's worker: the step goes on once,
    // from the bundle's done stage.
    if (!TailParserST::GetInstance()->Data().PACKAGE_KEY.empty() && updateStage != kStagePackageUnzipped) return false;
    // An update writes over the installed program: nothing of it is extracted before the whole
    // package is known to be the brand's.
    std::wstring problem;
    switch (PassPackageGate(kName, {0, 1, 2}, {kMsgExtractBinBundle, kMsgExtractBinBundle, kMsgExtractBinBundle}, problem)) {
    case PackageGate::Go:
        return true;
    case PackageGate::Wait:
        return false;
    case PackageGate::Refused:
        break;
    }
    const std::wstring text = L"Unzip failed - bundle.zip Package check: " + problem;
    CLogger::Log(kName, __LINE__, false, L"%s", text);
    FailStep(kStagePackageUnzipFailed, text, kCodeExtractFailed, L"Unable to extract resources");
    RemoveBundleFolder();
    return false;
}
