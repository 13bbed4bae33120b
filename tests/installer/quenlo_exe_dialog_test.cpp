// The installer dialog of the real program, on the virtual display.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "support/log_reader.h"
#include "support/program_run.h"
#include "support/win_test_util.h"

namespace {

constexpr char kTestTail[] =
    "[SKIN]\r\nvalue=4\r\n[LANG]\r\nvalue=en\r\n[INSTALLER_HOST_URL]\r\nvalue=http://127.0.0.1:9/pages\r\n"
    "[BRAND_NAME]\r\nvalue=Glimmer\r\n[BRAND_BACKEND_NAME]\r\nvalue=GlimmerBE\r\n"
    "[BRAND_DISPLAY_NAME]\r\nvalue=Glimmer Cards\r\n[LANGUAGES]\r\nvalue=0,2\r\n";

RECT PlaceIn(HWND dialog, int id)
{
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(QuenloExeDialog, InstallerDialogHostsItsFourBrowsersAndEndsOnClose)
{
    testutil::ProgramCopy copy(kTestTail);
    ASSERT_TRUE(copy.ok());
    testutil::LogTail log;
    testutil::Running quenlo(testutil::Quote(copy.Exe()));
    ASSERT_TRUE(quenlo.started());
    HWND dialog = testutil::WaitForDialog(quenlo);
    ASSERT_NE(nullptr, dialog);
    // The loading page is unpacked into the browser's cache folder (its archive removed after), and
    // its arrival switches to view 0.
    wchar_t cache[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, cache, CSIDL_INTERNET_CACHE, FALSE));
    const std::wstring folder = cache;
    bool unpacked = false;
    for (int i = 0; i < 200 && !unpacked; ++i) {
        const RECT page = PlaceIn(dialog, IDC_PAGE_BROWSER);
        unpacked = log.Text().find(L"OnUnzipStart() - Preloader Resources") != std::wstring::npos && IsRectEmpty(&page) &&
                   testutil::FileExists(folder + L"\\preload.html") && testutil::FileExists(folder + L"\\loader.gif") &&
                   !testutil::FileExists(folder + L"\\preload.zip");
        if (!unpacked) Sleep(50);
    }
    EXPECT_TRUE(unpacked) << log.Text().c_str();


    std::vector<int> order;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        order.push_back(GetDlgCtrlID(child));
        wchar_t name[64] = L"";
        GetClassNameW(child, name, 64);
        if (GetDlgCtrlID(child) != IDC_BUTTON2) {
            EXPECT_EQ(std::wstring(L"Shell Embedding"), name);
        }
    }
    EXPECT_EQ((std::vector<int>{IDC_BUTTON2, IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A,
                                IDC_REPORT_BROWSER_B}),
              order);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_BUTTON2)));
    // View 0: the window hidden, the two page controls at zero size, the report channels where the
    // template puts them (B to the right of A, on the same line).
    EXPECT_FALSE(IsWindowVisible(dialog));
    for (int id : {IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER}) {
        const RECT r = PlaceIn(dialog, id);
        EXPECT_TRUE(IsRectEmpty(&r)) << id;
    }
    const RECT a = PlaceIn(dialog, IDC_REPORT_BROWSER_A);
    const RECT b = PlaceIn(dialog, IDC_REPORT_BROWSER_B);
    EXPECT_FALSE(IsRectEmpty(&a));
    EXPECT_FALSE(IsRectEmpty(&b));
    EXPECT_EQ(a.top, b.top);
    EXPECT_LT(a.right, b.left);

    // The tail's brand is the window's title.
    wchar_t title[64] = L"";
    GetWindowTextW(dialog, title, 64);
    EXPECT_EQ(std::wstring(L"Glimmer Cards"), title);

    // While it runs, a second start of the program ends at once with exit code 1.
    testutil::Running second(testutil::Quote(copy.Exe()));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(1u, second.Wait(20000));
    EXPECT_TRUE(IsWindow(dialog));

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, quenlo.Wait(20000));

    const std::wstring text = log.Text();
    EXPECT_NE(std::wstring::npos, text.find(L"[INSTALLATION MODE] Quenlo.exe has finished!"));
    EXPECT_EQ(std::wstring::npos, text.find(L"CExplorer1::")) << "a control or a navigation failed:\n" << text.c_str();
    for (const wchar_t* failure : {L"OnUnzipComplete Error!!!", L"InstallAsync() FAILED TO CREATE THREAD!!",
                                   L"ExtractPreLoaderRes() returned FALSE!!!"}) {
        EXPECT_EQ(std::wstring::npos, text.find(failure)) << text.c_str();
    }
}

}  // namespace
