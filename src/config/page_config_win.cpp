// The parts of the page data that ask the system: shell folders and the current language.
#include <windows.h>
#include <shlobj.h>

#include "config/page_config.h"
#include "config/random_source.h"
#include "config/tail_parser.h"

namespace Utils {

std::wstring DefaultInstallFolder(PageDialog dialog, const TailData& data)
{
    // BuildStartPageUrl leaves the folder out of the updater's config, so the system is not asked
    // for one.
    if (dialog == PageDialog::Updater) return std::wstring();
    const int folder = dialog == PageDialog::Installer ? CSIDL_APPDATA : CSIDL_PROGRAM_FILES;
    wchar_t path[MAX_PATH] = {};
    // Giving up here keeps a path without its drive, such as "\Vesko\name", from being built.
    if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    std::wstring result = path;
    if (dialog == PageDialog::Installer) result += L"\\Vesko";
    result += L"\\";
    result += data.BRAND_BACKEND_NAME.view();
    return result;
}

std::wstring GetStartPageUrl(PageDialog dialog, IRandomSource* random)
{
    TailParserST* parser = TailParserST::GetInstance();
    if (parser == nullptr) return std::wstring();
    const TailData& data = parser->Data();
    // The caller's source wins; the shared one is a static object, so the reference stays valid
    // through the call below.
    IRandomSource& draw = random != nullptr ? *random : CrtRandomSource::Shared();
    return BuildStartPageUrl(dialog, GetPageBaseUrl(&data, draw), data, parser->GetCurrentLanguageCode(),
                             DefaultInstallFolder(dialog, data));
}

}  // namespace Utils
