// The installer dialog of the real program, on the virtual display.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "support/log_reader.h"
#include "support/win_test_util.h"

namespace {

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialogOf(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (owner == search->processId && std::wstring(name) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForDialog(DWORD processId, HANDLE process)
{
    for (int i = 0; i < 400; ++i) {
        Search search{processId, nullptr};
        EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

RECT PlaceIn(HWND dialog, int id)
{
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(QuenloExeDialog, InstallerDialogHostsItsFourBrowsersAndEndsOnClose)
{
    testutil::LogTail log;
    std::wstring command = testutil::Quote(testutil::ProgramFolder() + L"\\Quenlo.exe");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    HWND dialog = WaitForDialog(process.dwProcessId, process.hProcess);
    ASSERT_NE(nullptr, dialog);
    // The set-up has run once the window exists; let the first messages pass.
    Sleep(500);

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

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 20000));
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(0u, exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const std::wstring text = log.Text();
    EXPECT_NE(std::wstring::npos, text.find(L"[INSTALLATION MODE] Quenlo.exe has finished!"));
    EXPECT_EQ(std::wstring::npos, text.find(L"CExplorer1::")) << "a control or a navigation failed:\n" << text.c_str();
}

}  // namespace
