#include "updater/update_rules.h"

#include <cwctype>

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
    if (view < kViewInterfaceLoading || view == kViewClosing) return CloseAction::EndDialog;
    return RefusesClose(updateStage) ? CloseAction::Ignore : CloseAction::CloseAgain;
}

MediaOutcome ClassifyMediaExit(std::uint32_t exitCode)
{
    if (exitCode == 0) return MediaOutcome::Finished;
    if (exitCode == 1) return MediaOutcome::FinishedWithLockedFiles;
    return MediaOutcome::Failed;
}

MediaFailureTexts MediaFailure(std::uint32_t exitCode)
{
    if (exitCode == 8) {
        return {L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!",
                L"Failed to Extract media after installation, you do not have enough disk space!"};
    }
    return {L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
            L"Failed to Extract media after installation!"};
}

int MediaTargetFromDraw(int draw) { return draw % 30 + 75; }

int NextFinishingTick(int ticks, int target)
{
    const int next = ticks + (target - ticks) / 4 + 1;
    return next > target ? target : next;
}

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
    std::wstring vesko(appData);
    vesko += L"\\Vesko\\";
    std::wstring brand = vesko;
    brand += backendName;
    brand += L'\\';
    return {vesko, brand, brand + L"bin\\"};
}

bool IsUpdateArchiveName(std::wstring_view fileName)
{
    std::wstring lower(fileName);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower.find(L".zip") != std::wstring::npos;
}

std::vector<RegistryValue> UpdatedVersionRecord(std::wstring_view currentVersion)
{
    return {
        {L"Curr_Ver", false, std::wstring(currentVersion), 0},
        {L"Bin_Flag", true, L"", 0},
        {L"Upd_Flag", true, L"", 0},
        {L"Upg_Date", false, L"", 0},
        {L"Upd_Ver", false, L"", 0},
    };
}

std::vector<RegistryValue> ProgramListEntry(std::wstring_view brandName, std::wstring_view mediaFolder,
                                            std::wstring_view programVersion)
{
    const std::wstring media(mediaFolder);
    return {
        {L"DisplayName", false, std::wstring(brandName), 0},
        {L"DisplayIcon", false, media + L"\\Utils\\logo.ico", 0},
        {L"DisplayVersion", false, std::wstring(programVersion), 0},
        {L"UninstallString", false, L"\"" + media + L"\\Quenlo.exe\" MODE_UNINSTALL", 0},
        {L"EstimatedSize", true, L"", 773500},
        {L"Publisher", false, L"573", 0},
    };
}

}  // namespace updater
