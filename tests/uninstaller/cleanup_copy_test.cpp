// The copy the cleanup run starts from, against the real file system of the test prefix.
#include "uninstaller/cleanup_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "support/win_test_util.h"

namespace {

using namespace uninstaller;

TEST(CleanupCopy, TheFolderIsNewEachRunAndAnExistingOneIsNeverTaken)
{
    testutil::TempDir temp;
    const std::wstring parent = temp.path() + L"\\";
    std::uint8_t bytes[kCopyFolderRandomBytes] = {1, 2, 3};
    std::wstring folder;
    ASSERT_TRUE(MakeCopyFolder(parent, bytes, folder));
    EXPECT_EQ(parent + CopyFolderName(bytes), folder);
    std::wstring again = L"unchanged";
    EXPECT_FALSE(MakeCopyFolder(parent, bytes, again));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(L"unchanged", again);

    // The system's generator: two runs, two names of the expected form.
    std::wstring first, second;
    ASSERT_TRUE(MakeCopyFolder(parent, first));
    ASSERT_TRUE(MakeCopyFolder(parent, second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsCopyFolderName(first.substr(parent.size())));

    // (Its access list is not looked at here: Wine makes a file's list from its Unix mode.)
}

TEST(CleanupCopy, TheHeldCopyCanBeReadButNotChangedAndGoesWithItsLastUser)
{
    testutil::TempDir temp;
    const std::wstring copy = temp.Join(L"QuenloSD.exe");
    ASSERT_TRUE(testutil::WriteText(copy, "program"));
    {
        base::FileHandle held = HoldCopy(copy.c_str());
        ASSERT_TRUE(held);
        // Others may read it, as the start of a program does...
        base::FileHandle reader(CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(reader);
        // ...but not write, rename or delete it, and no file takes its name.
        base::FileHandle writer(CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_FALSE(MoveFileW(copy.c_str(), temp.Join(L"moved.exe").c_str()));
        EXPECT_FALSE(DeleteFileW(copy.c_str()));
        EXPECT_FALSE(testutil::FileExists(temp.Join(L"moved.exe")));
        EXPECT_EQ("program", std::string(testutil::ReadBytes(copy).data(), 7));
    }
    EXPECT_FALSE(testutil::FileExists(copy));
    EXPECT_FALSE(HoldCopy(temp.Join(L"none.exe").c_str()));
}

}  // namespace
