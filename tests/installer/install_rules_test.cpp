/*
 * Checks by table the decisions an installer takes from plain values: what closing does in a given
 * view and stage, whether the free space suffices, how failures are worded, and what a final close
 * may delete. The tests hand views, stages, paths and flags to the rules and compare the action,
 * text or plan that comes back, making no folder or window of their own. The cleanup tests start
 * from Facts(), where the record and the current folders agree, and change fields to reach single
 * rules. A plan names what has to go; carrying it out is not tested here.
 */
#include "installer/install_rules.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace install_rules;

// Each stage of a row is asked twice, with the guard off and on. In these rows the guard matters
// in view 3 at stages 1 and 2, where asking the page turns into kIgnore; stage 0 of that view
// still asks or leaves.
TEST(InstallRules, TheCloseBoxByViewStageAndGuard)
{
    using A = CloseBoxAction;
    struct Row {
        int view;
        std::vector<unsigned> stages;
        A unguarded;
        A guarded;
    };
    const Row rows[] = {
        {3, {0}, A::kAskPageOrLeave, A::kAskPageOrLeave},
        {3, {1}, A::kAskPage, A::kIgnore},
        {3, {2}, A::kPauseAndAskPage, A::kIgnore},
        {3, {4, 12, 16, 17, 18}, A::kHideAndClose, A::kHideAndClose},
        {3, {7, 8, 19, 25, 4000000000u}, A::kDefault, A::kDefault},
        {3, {3, 5, 6, 9, 10, 11, 13, 14, 15}, A::kIgnore, A::kIgnore},
        {0, {0, 2, 4, 17}, A::kLeaveUnseen, A::kLeaveUnseen},
        {1, {0, 1, 13}, A::kLeaveUnseen, A::kLeaveUnseen},
        {2, {0, 2, 18}, A::kLeaveUnseen, A::kLeaveUnseen},
        {4, {0, 2, 13, 17}, A::kDefault, A::kDefault},
        {7, {0, 2}, A::kDefault, A::kDefault},
    };
    for (const Row& row : rows) {
        for (unsigned stage : row.stages) {
            EXPECT_EQ(row.unguarded, ForCloseBox(row.view, stage, false)) << row.view << "/" << stage;
            EXPECT_EQ(row.guarded, ForCloseBox(row.view, stage, true)) << row.view << "/" << stage << " guarded";
        }
    }
}

TEST(InstallRules, TheCloseMessageByViewAndStage)
{
    using A = CloseAction;
    struct Row {
        std::vector<int> views;
        std::vector<unsigned> stages;
        A action;
    };
    // The stage groups are not those of the close box in view 3. Stage 8 is kDefault there and
    // kHideAndClose here, and stage 18 is kHideAndClose there and kEndWithNextMessage here, so a
    // change to one table must not be copied to the other.
    const Row rows[] = {
        {{0, 1, 4, 5}, {0, 1, 2, 3, 13, 17, 18}, A::kEnd},
        {{2, 3}, {0}, A::kLeaveAtStart},
        {{2, 3}, {2}, A::kAbandonDownload},
        {{2, 3}, {4, 8, 12, 16, 17}, A::kHideAndClose},
        {{2, 3}, {7, 18, 19, 4000000000u}, A::kEndWithNextMessage},
        {{2, 3}, {1, 3, 5, 6, 9, 10, 11, 13, 14, 15}, A::kDrop},
    };
    for (const Row& row : rows) {
        for (int view : row.views) {
            for (unsigned stage : row.stages) EXPECT_EQ(row.action, ForCloseMessage(view, stage)) << view << "/" << stage;
        }
    }
}

// App data needs 1000 MiB and the install folder 500, and both on one volume are asked for as a
// single 1500. The volumes are asked in that order, and the first that is too small ends the
// asking.
TEST(InstallRules, FreeSpaceOnOneOrTwoVolumes)
{
    struct Row {
        const char* what;
        std::wstring appData, install;
        std::map<std::wstring, long long> freeMiB;  // absent: the answer is "unknown"
        bool enough;
        std::vector<std::wstring> asked;  // "volume:MiB"
    };
    // With 999 MiB on C: the answer is already no, so D: is not asked. Unknown space does not
    // block: C: unknown and D: at exactly 500 is enough. An empty volume name gives true without a
    // question, even when the other volume has just 1 MiB.
    const Row rows[] = {
        {"same volume, 1499 free", L"C:\\", L"C:\\", {{L"C:\\", 1499}}, false, {L"C:\\:1500"}},
        {"same volume, 1500 free", L"C:\\", L"C:\\", {{L"C:\\", 1500}}, true, {L"C:\\:1500"}},
        {"two volumes, 1000 and 500", L"C:\\", L"D:\\", {{L"C:\\", 1000}, {L"D:\\", 500}}, true,
         {L"C:\\:1000", L"D:\\:500"}},
        {"two volumes, app data short", L"C:\\", L"D:\\", {{L"C:\\", 999}, {L"D:\\", 9000}}, false, {L"C:\\:1000"}},
        {"two volumes, install short", L"C:\\", L"D:\\", {{L"C:\\", 9000}, {L"D:\\", 499}}, false,
         {L"C:\\:1000", L"D:\\:500"}},
        {"app data unknown", L"C:\\", L"D:\\", {{L"D:\\", 500}}, true, {L"C:\\:1000", L"D:\\:500"}},
        {"both unknown", L"C:\\", L"C:\\", {}, true, {L"C:\\:1500"}},
        // Volume names compare exactly: two spellings are two volumes.
        {"case differs", L"C:\\", L"c:\\", {{L"C:\\", 1200}, {L"c:\\", 1200}}, true, {L"C:\\:1000", L"c:\\:500"}},
        {"app data volume not found", L"", L"D:\\", {{L"D:\\", 1}}, true, {}},
        {"install volume not found", L"C:\\", L"", {{L"C:\\", 1}}, true, {}},
    };
    for (const Row& row : rows) {
        std::vector<std::wstring> asked;
        // Answers -1 for unknown, 0 for too little and 1 for enough. The question is noted before
        // the lookup, so unknown volumes appear in asked too.
        auto check = [&](const std::wstring& volume, std::uint32_t mib) {
            asked.push_back(volume + L":" + std::to_wstring(mib));
            auto it = row.freeMiB.find(volume);
            if (it == row.freeMiB.end()) return -1;
            return it->second >= mib ? 1 : 0;
        };
        EXPECT_EQ(row.enough, EnoughRoomForInstall(row.appData, row.install, check)) << row.what;
        EXPECT_EQ(row.asked, asked) << row.what;
    }
}

// The texts are compared to the letter, including leading and trailing spaces and the doubled
// colon, so a change of spacing shows here.
TEST(InstallRules, FailureTextsAsTheReportsCarryThem)
{
    EXPECT_EQ(L" lParam = -3, Downloading installation package file has failed after 17 seconds, from URL: "
              L"http://h/b.zip, download status: : 42%Attempt 1 failed. Attempt 2 failed.",
              DownloadFailureText(-3, 17, L"http://h/b.zip", 42, L"Attempt 1 failed. Attempt 2 failed."));
    EXPECT_EQ(L" lParam = -2, Downloading installation package file has failed after 0 seconds, from URL: ,"
              L" download status: : 0%",
              DownloadFailureText(-2, 0, L"", 0, L""));
    EXPECT_EQ(L"Aborted during Downloading, download status: : 37%", AbortedDownloadText(37));
    EXPECT_EQ(L"Failed to prompt Exit pop-up message, JS call failed on page, terminated by user. ",
              CancelPromptFailureText(true, L"404"));
    EXPECT_EQ(L"Failed to prompt Exit pop-up message, JS call failed on page, terminated by user. "
              L"No _ShowMe_ intercepted, last navigation error: 404",
              CancelPromptFailureText(false, L"404"));
}

// Case, slash direction, doubled separators and a trailing separator do not count, but the names
// must match whole: neither Bran nor the parent folder passes for Brand.
TEST(InstallRules, FoldersCompareWhateverTheirSpelling)
{
    EXPECT_TRUE(SameFolder(L"C:\\Users\\u\\Brand\\", L"c:/users/U/Brand"));
    EXPECT_TRUE(SameFolder(L"C:\\Users\\\\u\\\\", L"C:\\Users\\u"));
    EXPECT_FALSE(SameFolder(L"C:\\Users\\u\\Brand", L"C:\\Users\\u\\Bran"));
    EXPECT_FALSE(SameFolder(L"C:\\Users\\u\\Brand", L"C:\\Users\\u"));
}

// A run that asked for an installation into C:\Games\Brand with its media in the roaming folder.
CleanupFacts Facts(unsigned stage, bool installExisted, bool programExisted, bool mediaExisted)
{
    CleanupFacts f;
    f.stage = stage;
    f.record.taken = true;
    f.record.installFolder = L"C:\\Games\\Brand\\";
    f.record.installFolderExisted = installExisted;
    f.record.programFolderExisted = programExisted;
    f.record.mediaFolder = L"C:\\Users\\u\\AppData\\Roaming\\BrandBE\\";
    f.record.mediaFolderExisted = mediaExisted;
    f.installFolder = L"C:\\Games\\Brand\\";
    f.mediaFolder = L"C:\\Users\\u\\AppData\\Roaming\\BrandBE\\";
    f.backendName = L"BrandBE";
    f.sdlName = L"brand_client";
    f.desktopFolder = L"C:\\Users\\u\\Desktop";
    return f;
}

// The flags say what was there before the run. A new install folder goes whole; if it was there
// but its bin folder was not, just bin goes; if both were there, neither. The media folder is
// judged by its own flag, in these rows from stage 16 on. Stage 17 alone also rolls back the
// registration, even where no folder may go.
TEST(InstallRules, TheFinalCloseRemovesOnlyWhatThisRunMade)
{
    const std::wstring install = L"C:\\Games\\Brand";
    const std::wstring program = L"C:\\Games\\Brand\\bin";
    const std::wstring media = L"C:\\Users\\u\\AppData\\Roaming\\BrandBE";
    struct Row {
        const char* what;
        CleanupFacts facts;
        std::vector<std::wstring> deletions;
        bool rollsBackRegistration;
    };
    std::vector<Row> rows = {
        {"program archive failed, all new", Facts(12, false, false, false), {install}, false},
        {"program archive failed into a picked folder", Facts(12, true, false, false), {program}, false},
        {"program archive failed over an earlier installation", Facts(12, true, true, true), {}, false},
        {"media failed, all new", Facts(16, false, false, false), {install, media}, false},
        {"media failed, earlier media kept", Facts(16, false, false, true), {install}, false},
        {"media failed into a picked folder", Facts(16, true, false, false), {program, media}, false},
        {"late failure, all new", Facts(17, false, false, false), {install, media}, true},
        {"late failure over an earlier installation", Facts(17, true, true, true), {}, true},
    };
    for (unsigned other : {0u, 1u, 2u, 3u, 4u, 8u, 13u, 15u, 18u}) rows.push_back({"other stage", Facts(other, false, false, false), {}, false});
    // Whatever the record says, a folder that is not the one recorded, or that is a drive root,
    // or no local folder at all, stays.
    Row moved{"install folder not the recorded one", Facts(12, false, false, false), {}, false};
    moved.facts.installFolder = L"C:\\Games\\Other\\";
    rows.push_back(moved);
    // (An empty back-end name makes the media folder the roaming folder itself.)
    Row root{"drive root, roaming folder", Facts(16, false, false, false), {}, false};
    // The recorded folder is changed together with the current one, so the two still agree and
    // only the check of the path itself can refuse it.
    root.facts.installFolder = root.facts.record.installFolder = L"D:\\";
    root.facts.mediaFolder = root.facts.record.mediaFolder = L"C:\\Users\\u\\AppData\\Roaming\\\\";
    rows.push_back(root);
    Row share{"network share, wildcard", Facts(16, false, false, false), {}, false};
    share.facts.installFolder = share.facts.record.installFolder = L"\\\\server\\share\\Brand\\";
    share.facts.mediaFolder = share.facts.record.mediaFolder = L"C:\\Users\\*\\";
    rows.push_back(share);
    Row empty{"nothing recorded for media", Facts(16, false, false, false), {install}, false};
    empty.facts.mediaFolder = empty.facts.record.mediaFolder = L"";
    rows.push_back(empty);
    Row unread{"choices never read", Facts(17, false, false, false), {}, false};
    // A fresh record replaces the taken one, and with it stage 17 neither deletes folders nor
    // rolls back the registration.
    unread.facts.record = FolderRecord{};
    rows.push_back(unread);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const CleanupPlan plan = PlanCleanup(row.facts);
        EXPECT_EQ(row.deletions, plan.deletions);
        EXPECT_EQ(row.rollsBackRegistration, plan.removeRegistration);
        EXPECT_EQ(row.rollsBackRegistration ? L"SOFTWARE\\BrandBE\\" : L"", plan.registryKey);
        EXPECT_EQ(row.rollsBackRegistration ? L"\\\\?\\C:\\Users\\u\\Desktop\\brand.lnk" : L"", plan.shortcut);
    }
}

// A chain lists each folder on the way down, outermost first, without the drive root or a trailing
// separator. Slashes become single backslashes, while the letter case stays: d: is not turned into
// D:.
TEST(InstallRules, FolderChainsRunFromBelowTheDriveRoot)
{
    using Chain = std::vector<std::wstring>;
    EXPECT_EQ((Chain{L"D:\\Games", L"D:\\Games\\Cards"}), install_rules::FolderChain(L"D:\\Games\\Cards\\"));
    EXPECT_EQ((Chain{L"d:\\Games", L"d:\\Games\\Cards"}), install_rules::FolderChain(L"d:/Games//Cards"));
    EXPECT_EQ((Chain{L"D:\\Games"}), install_rules::FolderChain(L"D:\\Games"));
    for (const wchar_t* refused : {L"D:\\", L"D:", L"Games\\Cards", L"\\\\server\\share\\Cards", L"D:\\Games\\..\\x",
                                   L"D:\\Ga*es\\Cards"}) {
        EXPECT_TRUE(install_rules::FolderChain(refused).empty()) << std::string(refused, refused + std::wcslen(refused));
    }
}

// The folders above the install folder that this run made go after it, innermost first and
// each only while empty; only when the install folder itself was made by this run.
TEST(InstallRules, TheFinalCloseRemovesTheParentsThisRunMade)
{
    // missingParents goes in outermost first; emptyFolders is the expected order of removal, which
    // must be the reverse, since a folder is not empty while its child is still there.
    struct Row {
        const char* what;
        CleanupFacts facts;
        std::vector<std::wstring> missingParents;
        std::vector<std::wstring> emptyFolders;
    };
    Row deep{"three levels", Facts(17, false, false, false), {L"C:\\A", L"C:\\A\\B"}, {L"C:\\A\\B", L"C:\\A"}};
    deep.facts.installFolder = deep.facts.record.installFolder = L"C:\\A\\B\\Brand\\";
    // C:\Gam is the beginning of the text C:\Games\Brand but not a folder above it, and D:\Games
    // is on another drive, so neither is planned.
    std::vector<Row> rows = {
        {"one parent", Facts(12, false, false, false), {L"C:\\Games"}, {L"C:\\Games"}},
        {"the install folder was there", Facts(16, true, false, false), {L"C:\\Games"}, {}},
        {"a folder that is no parent", Facts(12, false, false, false), {L"C:\\Gam", L"D:\\Games"}, {}},
        {"no failure to clean up", Facts(15, false, false, false), {L"C:\\Games"}, {}},
        deep,
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.facts.record.missingParents = row.missingParents;
        EXPECT_EQ(row.emptyFolders, PlanCleanup(row.facts).emptyFolders);
    }
}

// All folders existed before the run, so the package goes by a rule of its own, in stage 18 as
// after failures. The files are named one by one and the folder is given separately, so that other
// files in it can be kept.
TEST(InstallRules, EveryFinalCloseRemovesTheUnpackedPackageButNotItsFolderWithOtherFiles)
{
    for (unsigned stage : {8u, 12u, 16u, 17u, 18u}) {
        SCOPED_TRACE(stage);
        CleanupFacts f = Facts(stage, true, true, true);
        f.bundleFolder = L"C:\\Users\\u\\Documents\\bundle\\";
        const CleanupPlan plan = PlanCleanup(f);
        const std::vector<std::wstring> files = {L"C:\\Users\\u\\Documents\\bundle\\bin.zip",
                                                 L"C:\\Users\\u\\Documents\\bundle\\media.zip",
                                                 L"C:\\Users\\u\\Documents\\bundle\\7za.exe",
                                                 L"C:\\Users\\u\\Documents\\bundle\\bundle.sig"};
        EXPECT_EQ(files, plan.packageFiles);
        EXPECT_EQ(f.bundleFolder, plan.packageFolder);
        for (const std::wstring& gone : plan.deletions) EXPECT_NE(gone, f.bundleFolder);
    }
    // Before the unpacking, and when the installation never began, there is nothing of it.
    CleanupFacts early = Facts(3, true, true, true);
    EXPECT_TRUE(PlanCleanup(early).packageFiles.empty());
    early.bundleFolder = L"C:\\b\\";
    early.record = FolderRecord{};
    EXPECT_TRUE(PlanCleanup(early).packageFiles.empty());
}

// A back-end name of two letters gives no key and one of three does: BEX gives SOFTWARE\BEX\.
// removeRegistration stays true with an empty key or shortcut, so whoever carries out the plan has
// to test each text for itself.
TEST(InstallRules, TheLateFailureRollBackNeedsALongEnoughBackEndNameAndAKnownDesktop)
{
    CleanupFacts f = Facts(17, true, true, true);
    f.backendName = L"BE";
    f.sdlName = L"client";
    f.desktopFolder = L"";
    const CleanupPlan plan = PlanCleanup(f);
    EXPECT_EQ(L"", plan.registryKey);
    EXPECT_TRUE(plan.removeRegistration);
    EXPECT_EQ(L"", plan.shortcut);
    f.backendName = L"BEX";
    f.desktopFolder = L"D:\\Desk";
    EXPECT_EQ(L"SOFTWARE\\BEX\\", PlanCleanup(f).registryKey);
    EXPECT_EQ(L"\\\\?\\D:\\Desk\\client.lnk", PlanCleanup(f).shortcut);
}

}  // namespace
