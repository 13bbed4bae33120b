/*
 * Decides from its arguments alone when the updater may close, where a moved installation goes and
 * which version values are written. A click on the close box passes CloseBoxRule first and the
 * WM_CLOSE after it passes CloseRule; both ask RefusesClose whether the client's files are in the
 * middle of being replaced.
 */
#include "updater/update_rules.h"

#include <cwctype>

#include "installer/install_paths.h"

namespace updater {

namespace {
constexpr int kViewInterfaceLoading = 2;
constexpr int kViewInterfaceVisible = 3;
constexpr int kViewClosing = 4;
}  // namespace

bool RefusesClose(int updateStage)
{
    // 13 is the bin.zip unzip itself: the thread is writing the client's program files.
    switch (updateStage) {
    // Refused although no unzip is running: the program files are new, but the media have yet to
    // follow.
    case kStageBinUnzipped:
    case kStageBinUnzipStarted:
    case kStageBinUnzipping:
    case kStageMediaRunning:
        return true;
    default:
        return false;
    }
}

CloseBoxAction CloseBoxRule(int view, int updateStage)
{
    if (view != kViewInterfaceVisible) return CloseBoxAction::CloseNow;
    return RefusesClose(updateStage) ? CloseBoxAction::Swallow : CloseBoxAction::DefaultProcessing;
}

CloseAction CloseRule(int view, int updateStage)
{
    // View 4 must be tested first: the WM_CLOSE posted for CloseAgain would otherwise be answered
    // with CloseAgain without end.
    if (view < kViewInterfaceLoading || view == kViewClosing) return CloseAction::EndDialog;
    return RefusesClose(updateStage) ? CloseAction::Ignore : CloseAction::CloseAgain;
}

// A draw of 59 gives 29 + 75 = 104, the highest target; a draw of 60 gives 75, the lowest.
int MediaTargetFromDraw(int draw) { return draw % 30 + 75; }

bool IsInProgramFilesFolder(std::wstring_view installFolder, std::wstring_view programFiles,
                            std::wstring_view backendName)
{
    std::wstring candidate(programFiles);
    candidate += L'\\';
    candidate += backendName;
    candidate += L'\\';
    return installFolder == candidate;
}

std::vector<std::wstring> RelocationFolders(std::wstring_view appData, std::wstring_view backendName)
{
    const std::wstring vesko = installer::VeskoFolderOf(appData);
    const std::wstring brand = vesko + std::wstring(backendName) + L"\\";
    return {vesko, brand, installer::ProgramFolderOf(brand)};
}

bool IsUpdateArchiveName(std::wstring_view fileName)
{
    // Both "Media1.ZIP" and "media.zip.tmp" match.
    std::wstring lower(fileName);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower.find(L".zip") != std::wstring::npos;
}

std::vector<installer::RegistryValue> UpdatedVersionRecord(std::wstring_view currentVersion)
{
    using Key = installer::RegistryValue::Key;
    // isNumber picks the field that counts: text entries leave the number at 0, number entries
    // leave the text empty.
    return {
        {Key::Sdl, L"Curr_Ver", false, std::wstring(currentVersion), 0},
        {Key::Sdl, L"Bin_Flag", true, L"", 0},
        {Key::Sdl, L"Upd_Flag", true, L"", 0},
        {Key::Sdl, L"Upg_Date", false, L"", 0},
        {Key::Sdl, L"Upd_Ver", false, L"", 0},
    };
}

}  // namespace updater
