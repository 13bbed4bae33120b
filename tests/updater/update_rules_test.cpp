#include "updater/update_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace updater;

TEST(UpdateRules, CloseBoxAndCloseByViewAndStep)
{
    struct Case {
        int view;
        int stage;
        CloseBoxAction box;
        CloseAction close;
    };
    const Case cases[] = {
        // Before the interface is visible the close box always closes; a WM_CLOSE ends the dialog
        // in views 0, 1 and 4 and goes through view 4 otherwise.
        {0, kStageStart, CloseBoxAction::CloseNow, CloseAction::EndDialog},
        {1, kStageBinUnzipping, CloseBoxAction::CloseNow, CloseAction::EndDialog},
        {2, kStageStart, CloseBoxAction::CloseNow, CloseAction::CloseAgain},
        {2, kStageMediaRunning, CloseBoxAction::CloseNow, CloseAction::Ignore},
        {4, kStageMediaRunning, CloseBoxAction::CloseNow, CloseAction::EndDialog},
        // Interface visible: only the steps that write the client's files hold the window.
        {3, kStageStart, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStageDownloading, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStageDownloadFailed, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStagePackageUnzipping, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStagePackageUnzipped, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStageBinUnzipStarted, CloseBoxAction::Swallow, CloseAction::Ignore},
        {3, kStageBinUnzipping, CloseBoxAction::Swallow, CloseAction::Ignore},
        {3, kStageBinUnzipped, CloseBoxAction::Swallow, CloseAction::Ignore},
        {3, kStageBinUnzipFailed, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStageMediaRunning, CloseBoxAction::Swallow, CloseAction::Ignore},
        {3, kStageMediaExtracted, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
        {3, kStageMediaFailed, CloseBoxAction::DefaultProcessing, CloseAction::CloseAgain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box, CloseBoxRule(c.view, c.stage)) << "view " << c.view << " stage " << c.stage;
        EXPECT_EQ(c.close, CloseRule(c.view, c.stage)) << "view " << c.view << " stage " << c.stage;
    }
}

TEST(UpdateRules, MediaExtractorExitCodes)
{
    const std::wstring fatal = L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!";
    struct Case {
        std::uint32_t code;
        MediaOutcome outcome;
        std::wstring errorText;
        std::wstring userText;
    };
    const Case cases[] = {
        {0, MediaOutcome::Finished, L"", L""},
        {1, MediaOutcome::FinishedWithLockedFiles, L"", L""},
        {2, MediaOutcome::Failed, fatal, L"Failed to Extract media after installation!"},
        {7, MediaOutcome::Failed, fatal, L"Failed to Extract media after installation!"},
        {8, MediaOutcome::Failed,
         L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!",
         L"Failed to Extract media after installation, you do not have enough disk space!"},
        {255, MediaOutcome::Failed, fatal, L"Failed to Extract media after installation!"},
        {0xC0000005u, MediaOutcome::Failed, fatal, L"Failed to Extract media after installation!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome, ClassifyMediaExit(c.code)) << c.code;
        if (c.outcome != MediaOutcome::Failed) continue;
        EXPECT_EQ(c.errorText, MediaFailure(c.code).errorText) << c.code;
        EXPECT_EQ(c.userText, MediaFailure(c.code).userText) << c.code;
    }
}

TEST(UpdateRules, MediaTargetAndTheQuickRunToTheEnd)
{
    EXPECT_EQ(75, MediaTargetFromDraw(0));
    EXPECT_EQ(104, MediaTargetFromDraw(29));
    EXPECT_EQ(75, MediaTargetFromDraw(30));
    EXPECT_EQ(75 + 32767 % 30, MediaTargetFromDraw(32767));

    // Extractor done after 10 ticks of 40: a quarter of the rest plus one, up to the target.
    std::vector<int> ticks;
    for (int t = 10; t < 40;) ticks.push_back(t = NextFinishingTick(t, 40));
    EXPECT_EQ((std::vector<int>{18, 24, 29, 32, 35, 37, 38, 39, 40}), ticks);
    EXPECT_EQ(104, NextFinishingTick(103, 104));
}

TEST(UpdateRules, OnlyTheExactProgramFilesFolderIsRelocated)
{
    const std::wstring pf = L"C:\\Program Files (x86)";
    struct Case {
        const wchar_t* installFolder;
        const wchar_t* backend;
        bool relocates;
    };
    const Case cases[] = {
        {L"C:\\Program Files (x86)\\Brand\\", L"Brand", true},
        {L"C:\\Program Files (x86)\\Brand", L"Brand", false},     // no trailing backslash
        {L"C:\\Program Files (x86)\\brand\\", L"Brand", false},   // another letter case
        {L"c:\\program files (x86)\\Brand\\", L"Brand", false},
        {L"C:\\Program Files (x86)\\Brand\\bin\\", L"Brand", false},
        {L"C:\\Program Files (x86)\\Other\\", L"Brand", false},
        {L"C:\\Program Files (x86)\\\\", L"", true},              // an empty back-end name, as compared
        {L"", L"Brand", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.relocates, IsInProgramFilesFolder(c.installFolder, pf, c.backend))
            << testing::PrintToString(std::wstring(c.installFolder));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\AppData\\Vesko\\", L"C:\\AppData\\Vesko\\Brand\\",
                                         L"C:\\AppData\\Vesko\\Brand\\bin\\"}),
              RelocationFolders(L"C:\\AppData", L"Brand"));
}

TEST(UpdateRules, UpdateArchivesAreNamedZipInAnyCase)
{
    struct Case {
        const wchar_t* name;
        bool removed;
    };
    const Case cases[] = {
        {L"a.zip", true},  {L"B.ZIP", true},     {L"update.Zip.part", true}, {L"notes.txt", false},
        {L"zip", false},   {L"archive_zip", false}, {L".zip", true},         {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.removed, IsUpdateArchiveName(c.name)) << testing::PrintToString(std::wstring(c.name));
}

TEST(UpdateRules, ValuesTheFinalisationWrites)
{
    const std::vector<RegistryValue> record = UpdatedVersionRecord(L"ver=p-1-en-4-7.24-0;bin=26;");
    std::vector<std::wstring> names;
    for (const RegistryValue& v : record) names.push_back(v.name);
    EXPECT_EQ((std::vector<std::wstring>{L"Curr_Ver", L"Bin_Flag", L"Upd_Flag", L"Upg_Date", L"Upd_Ver"}), names);
    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", record[0].text);
    for (const RegistryValue& v : record) {
        EXPECT_EQ(v.name == std::wstring(L"Bin_Flag") || v.name == std::wstring(L"Upd_Flag"), v.isNumber) << v.name;
        if (v.isNumber) {
            EXPECT_EQ(0u, v.number);
        }
    }

    const std::vector<RegistryValue> entry = ProgramListEntry(L"Brand", L"C:\\AppData\\Back\\", L"1.0.0.1");
    ASSERT_EQ(6u, entry.size());
    const wchar_t* order[] = {L"DisplayName", L"DisplayIcon", L"DisplayVersion", L"UninstallString", L"EstimatedSize",
                              L"Publisher"};
    for (size_t i = 0; i < entry.size(); ++i) EXPECT_EQ(std::wstring(order[i]), entry[i].name);
    EXPECT_EQ(L"Brand", entry[0].text);
    EXPECT_EQ(L"C:\\AppData\\Back\\\\Utils\\logo.ico", entry[1].text);
    EXPECT_EQ(L"1.0.0.1", entry[2].text);
    EXPECT_EQ(L"\"C:\\AppData\\Back\\\\Quenlo.exe\" MODE_UNINSTALL", entry[3].text);
    EXPECT_TRUE(entry[4].isNumber);
    EXPECT_EQ(773500u, entry[4].number);
    EXPECT_EQ(L"573", entry[5].text);
    // A media folder longer than any fixed buffer is written whole, not cut to another path.
    const std::wstring longFolder(400, L'x');
    EXPECT_EQ(longFolder + L"\\Utils\\logo.ico", ProgramListEntry(L"B", longFolder, L"1")[1].text);
}

}  // namespace
