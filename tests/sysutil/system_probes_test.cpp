/*
 * Tests the system helpers against the real system: the browser emulation value in the registry,
 * error texts, the WOW64 question, silent deletion, restoring a window and byte arrays for COM.
 * The registry tests that run in this process fill a RegistrySandbox, redirect the predefined keys
 * to it and then call the helper, in that order. Another runs sys_probe under a different file
 * name, because the program's name belongs to a process. The window test records the system
 * commands that reach a real window.
 */
#include "sysutil/system_probes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/win_test_util.h"
#include "support/registry_sandbox.h"

namespace {

using testutil::FileExists;
using testutil::RegistrySandbox;
using testutil::TempDir;

constexpr const wchar_t* kEmulationPath =
    L"SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
constexpr const wchar_t* kBrowserPath = L"SOFTWARE\\Microsoft\\Internet Explorer";

// Windows does not allow a stable key below a volatile one, so the three levels are created one by
// one with the same option.
void SetBrowserVersion(HKEY root, const wchar_t* name, const wchar_t* version, bool volatileKey = false)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, L"SOFTWARE", 0, nullptr, volatileKey ? REG_OPTION_VOLATILE : 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, L"SOFTWARE\\Microsoft", 0, nullptr,
                                             volatileKey ? REG_OPTION_VOLATILE : 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, kBrowserPath, 0, nullptr, volatileKey ? REG_OPTION_VOLATILE : 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // REG_SZ sizes count bytes and include the closing zero: "9.0" takes 4 characters, 8 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(version), bytes));
    RegCloseKey(key);
}

TEST(BrowserEmulation, ValueFollowsTheInstalledVersion)
{
    struct Row {
        const wchar_t* svcVersion;  // null: absent
        const wchar_t* version;
        DWORD expected;
    };
    // svcVersion wins over Version when both are there: the first row has 11 against 9 and expects
    // 11000. Version 7 and no version at all both end at the floor of 8000.
    const Row rows[] = {
        {L"11.0.9600.17843", L"9.11.9600.17843", 11000},
        {nullptr, L"9.0.8112.16421", 9000},
        {nullptr, L"10.0.9200.16521", 10000},
        {nullptr, L"7.0.6000.16982", 8000},
        {nullptr, nullptr, 8000},
    };
    for (const Row& row : rows) {
        RegistrySandbox sandbox;
        if (row.svcVersion) SetBrowserVersion(sandbox.machine(), L"svcVersion", row.svcVersion);
        if (row.version) SetBrowserVersion(sandbox.machine(), L"Version", row.version);
        ASSERT_TRUE(sandbox.RedirectMachine());
        EXPECT_EQ(row.expected, GetBrowserEmulationValue()) << (row.version ? row.version : L"none");
    }
}

TEST(BrowserEmulation, MachineWideFirstThenTheUser)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring name = wcsrchr(self, L'\\') + 1;
    // With the machine key open the value goes there and not to the user; with it closed the user
    // key takes it. SetBrowserEmulation reports success both times.
    for (bool machineClosed : {false, true}) {
        RegistrySandbox sandbox(machineClosed);
        SetBrowserVersion(sandbox.machine(), L"svcVersion", L"11.0.9600.18231", machineClosed);
        ASSERT_TRUE(sandbox.RedirectMachine());
        ASSERT_TRUE(sandbox.RedirectUser());
        EXPECT_TRUE(SetBrowserEmulation());
        DWORD inMachine = 0, inUser = 0;
        const bool machineHas = testutil::ReadSandboxDword(sandbox.machine(), kEmulationPath, name.c_str(), inMachine);
        const bool userHas = testutil::ReadSandboxDword(sandbox.user(), kEmulationPath, name.c_str(), inUser);
        EXPECT_EQ(!machineClosed, machineHas) << machineClosed;
        EXPECT_EQ(machineClosed, userHas) << machineClosed;
        EXPECT_EQ(11000u, machineClosed ? inUser : inMachine);
    }
}

TEST(BrowserEmulation, ValueIsNamedAfterTheActualProgramFile)
{
    TempDir dir;
    const std::wstring copy = dir.Join(L"Setup.exe");
    ASSERT_TRUE(CopyFileW((testutil::ProgramFolder() + L"\\sys_probe.exe").c_str(), copy.c_str(), FALSE));
    RegistrySandbox sandbox;
    // The child redirects its own predefined keys to the two sandbox paths passed here, so this
    // process needs no redirection.
    const testutil::ProcessResult r = testutil::RunProcess(
        testutil::Quote(copy) + L" emulation " + testutil::Quote(sandbox.MachinePath()) + L" " +
        testutil::Quote(sandbox.UserPath()), 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(0u, r.exitCode);
    DWORD value = 0;
    EXPECT_TRUE(testutil::ReadSandboxDword(sandbox.machine(), kEmulationPath, L"Setup.exe", value));
    EXPECT_EQ(8000u, value);
    EXPECT_FALSE(testutil::ReadSandboxDword(sandbox.machine(), kEmulationPath, L"sys_probe.exe", value));
}

TEST(SystemProbes, ErrorTextIsTheSystemsOnOneLine)
{
    wchar_t expected[512] = {};
    ASSERT_NE(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0x0800,
                                 expected, 512, nullptr));
    const std::wstring text = GetSystemErrorText(2);
    EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n")) << testing::PrintToString(text);
    // The system's own text is flattened for the comparison: line breaks turn into blanks, and
    // blanks at the end are dropped. The result loses its trailing blanks too, so their number
    // does not count.
    std::wstring flat = expected;
    for (wchar_t& c : flat)
        if (c == L'\r' || c == L'\n') c = L' ';
    while (!flat.empty() && flat.back() == L' ') flat.pop_back();
    std::wstring got = text;
    while (!got.empty() && got.back() == L' ') got.pop_back();
    EXPECT_EQ(flat, got);
    EXPECT_EQ(L"FormatMessage Netive Error", GetSystemErrorText(0x2000BEEF));
}

TEST(SystemProbes, Wow64AnswerMatchesTheNativeSystem)
{
    bool flag = true;
    ASSERT_TRUE(IsWow64(&flag));
    SYSTEM_INFO own{}, native{};
    GetSystemInfo(&own);
    GetNativeSystemInfo(&native);
    // Under WOW64 GetSystemInfo tells the emulated processor and GetNativeSystemInfo the real one;
    // for a 32-bit process on x64 Windows they differ and the flag must be true.
    EXPECT_EQ(own.wProcessorArchitecture != native.wProcessorArchitecture, flag);
}

TEST(SystemProbes, SilentDeleteRemovesTreesAndRefusesOverlongPaths)
{
    TempDir dir;
    const std::wstring tree = dir.Join(L"tree");
    CreateDirectoryW(tree.c_str(), nullptr);
    CreateDirectoryW((tree + L"\\sub").c_str(), nullptr);
    ASSERT_TRUE(testutil::WriteText(tree + L"\\sub\\a.txt", "a"));
    const std::wstring file = dir.Join(L"single.bin");
    ASSERT_TRUE(testutil::WriteText(file, "b"));
    DeletePathSilently(tree);
    DeletePathSilently(file);
    EXPECT_FALSE(FileExists(tree));
    EXPECT_FALSE(FileExists(file));
    DeletePathSilently(dir.Join(L"never-there"));  // no dialog, no crash

    // A file whose path has exactly 259 characters is deleted; one character more is refused
    // rather than cut back to that file's path.
    std::wstring folder = dir.Join(L"deep");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Adds 21 characters a level, so a start below 200 ends at 200 to 220. That stays under the
    // 248 characters CreateDirectoryW allows and leaves at least 38 for the file name.
    while (folder.size() < 200) {
        folder += L"\\" + std::wstring(20, L'd');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << folder.size();
    }
    const std::wstring longest = folder + L"\\" + std::wstring(259 - folder.size() - 1, L'f');
    ASSERT_EQ(259u, longest.size());
    ASSERT_TRUE(testutil::WriteText(longest, "c"));
    // This path of 260 characters names no file; cutting it to 259 would hit the existing one,
    // which must survive.
    DeletePathSilently(longest + L"g");
    EXPECT_TRUE(FileExists(longest));
    DeletePathSilently(longest);
    EXPECT_FALSE(FileExists(longest));
}

struct SysCommandSeen {
    WPARAM command = 0;
    bool seen = false;
};

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND) {
        // Null until the test stores its pointer after creation, so messages sent while the window
        // is being made are passed over.
        auto* seen = reinterpret_cast<SysCommandSeen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The low four bits of wParam belong to the system and must be masked off before comparing
        // with an SC_ value.
        if (seen) *seen = {wParam & 0xFFF0, true};
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Keeps emptying the queue for about 200 ms (20 rounds of 10 ms), so that messages arriving a
// little later are handled as well.
void Pump()
{
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

TEST(SystemProbes, RestoreWindowStateKeepsMaximisedAndRestoresMinimised)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuenloRestoreTest";
    RegisterClassW(&wc);
    struct Row {
        int show;
        WPARAM command;
        bool zoomed;
    };
    for (const Row row : {Row{SW_SHOWMINIMIZED, SC_RESTORE, false}, Row{SW_SHOWMAXIMIZED, SC_MAXIMIZE, true},
                          Row{SW_SHOWNORMAL, SC_RESTORE, false}}) {
        HWND window = CreateWindowExW(0, wc.lpszClassName, L"restore", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, nullptr,
                                      nullptr, wc.hInstance, nullptr);
        ASSERT_NE(nullptr, window);
        SysCommandSeen seen;
        // The window holds a plain pointer to this local; DestroyWindow at the end of the round
        // comes before seen goes out of scope.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
        ShowWindow(window, row.show);
        Pump();
        // Forgets commands recorded while the window was first shown, so what is seen below comes
        // from RestoreWindowState.
        seen = {};
        RestoreWindowState(window);
        Pump();
        EXPECT_TRUE(seen.seen) << row.show;
        EXPECT_EQ(row.command, seen.command) << row.show;
        EXPECT_FALSE(IsIconic(window)) << row.show;
        EXPECT_EQ(row.zoomed, IsZoomed(window) != FALSE) << row.show;
        EXPECT_TRUE(IsWindowVisible(window)) << row.show;
        DestroyWindow(window);
    }
    RestoreWindowState(nullptr);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(SystemProbes, ByteArrayVariantHoldsTheBytesOnly)
{
    // The middle string needs its explicit length, since the embedded zero would otherwise end it
    // after one character.
    for (const std::string& text : {std::string("abc"), std::string("a\0\xff", 3), std::string()}) {
        VARIANT v;
        ASSERT_EQ(S_OK, MakeByteArrayVariant(text, &v));
        EXPECT_EQ(VT_ARRAY | VT_UI1, v.vt);
        ASSERT_NE(nullptr, v.parray);
        EXPECT_EQ(1u, SafeArrayGetDim(v.parray));
        LONG lower = -1, upper = -2;
        SafeArrayGetLBound(v.parray, 1, &lower);
        SafeArrayGetUBound(v.parray, 1, &upper);
        EXPECT_EQ(0, lower);
        // An empty text gives bounds 0 and -1, the form of an array without elements; "abc" gives
        // 0 and 2.
        EXPECT_EQ(static_cast<LONG>(text.size()) - 1, upper);
        std::string got;
        for (LONG i = 0; i < static_cast<LONG>(text.size()); ++i) {
            unsigned char byte = 0;
            SafeArrayGetElement(v.parray, &i, &byte);
            got += static_cast<char>(byte);
        }
        EXPECT_EQ(text, got);
        EXPECT_EQ(S_OK, VariantClear(&v));
    }
    EXPECT_EQ(E_POINTER, MakeByteArrayVariant("abc", nullptr));
}

}  // namespace
