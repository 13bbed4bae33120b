/*
 * Checks the updater's decision rules as plain functions: values go in, an answer comes back, and
 * no window, registry key or file is touched. The tests walk tables of inputs or make a few
 * literal calls, covering when the window may close, how many ticks the media estimate gets, which
 * install folder is moved, which archives are removed and what the version record holds. They
 * share no state, so their order is free.
 */
#include "updater/update_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace updater;

TEST(UpdateRules, CloseBoxAndCloseByViewAndStep)
{
    // One row holds both answers for the same view and stage. Where the close box is swallowed,
    // the row also expects WM_CLOSE to be ignored, so neither way out is open while files are
    // written.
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

TEST(UpdateRules, MediaTargetIsSeventyFiveToOneHundredFourTicks)
{
    // The draw is folded into 30 values on top of 75: 29 gives 104, 30 starts again at 75, and
    // 32767 leaves 7 and gives 82.
    EXPECT_EQ(75, MediaTargetFromDraw(0));
    EXPECT_EQ(104, MediaTargetFromDraw(29));
    EXPECT_EQ(75, MediaTargetFromDraw(30));
    EXPECT_EQ(75 + 32767 % 30, MediaTargetFromDraw(32767));
}

TEST(UpdateRules, OnlyTheExactProgramFilesFolderIsRelocated)
{
    // No trailing backslash here. The match is on the exact text of this folder, a backslash, the
    // back-end name and a backslash, which is why an empty name matches a path ending in two
    // backslashes.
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
    // Parents come before their children, so the folders can be created in this order one level at
    // a time.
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
    // The rule looks for ".zip" anywhere in the name, in any case: update.Zip.part counts, while
    // archive_zip has no dot before zip and stays.
    const Case cases[] = {
        {L"a.zip", true},  {L"B.ZIP", true},     {L"update.Zip.part", true}, {L"notes.txt", false},
        {L"zip", false},   {L"archive_zip", false}, {L".zip", true},         {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.removed, IsUpdateArchiveName(c.name)) << testing::PrintToString(std::wstring(c.name));
}

TEST(UpdateRules, TheVersionRecordTakesTheTailsVersionAndClearsTheRest)
{
    const std::vector<installer::RegistryValue> record = UpdatedVersionRecord(L"ver=p-1-en-4-7.24-0;bin=26;");
    std::vector<std::wstring> names;
    for (const installer::RegistryValue& v : record) {
        names.push_back(v.name);
        EXPECT_EQ(installer::RegistryValue::Key::Sdl, v.key);
        // The two flags are the only numbers and are zeroed; of the texts only Curr_Ver keeps a
        // value.
        EXPECT_EQ(v.name == L"Bin_Flag" || v.name == L"Upd_Flag", v.isNumber) << testing::PrintToString(v.name);
        if (v.isNumber) {
            EXPECT_EQ(0u, v.number);
        } else if (v.name != L"Curr_Ver") {
            EXPECT_EQ(L"", v.text);
        }
    }
    // Compared as one ordered list, so a missing, extra or moved value fails.
    EXPECT_EQ((std::vector<std::wstring>{L"Curr_Ver", L"Bin_Flag", L"Upd_Flag", L"Upg_Date", L"Upd_Ver"}), names);
    EXPECT_EQ(L"ver=p-1-en-4-7.24-0;bin=26;", record[0].text);
}

}  // namespace
