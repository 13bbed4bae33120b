/*
 * Tests the single-instance guard with real processes. A probe program plays the first instance
 * with a minimised window; a second run of it must exit with code 1, and the window is restored
 * only if it qualifies. Test and probe signal each other through named events whose names go on
 * the command line, and FirstInstance owns those events and ends its process when it goes out of
 * scope.
 */
#include "app/one_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/win_handles.h"
#include "support/win_test_util.h"

namespace {

using base::KernelHandle;

std::wstring Probe() { return testutil::ProgramFolder() + L"\\sys_probe.exe"; }

// Process id and tick count keep names apart between runs, and the counter does so within one: the
// third call might give quenlo-ready-4321-98765-3.
std::wstring UniqueName(const wchar_t* what)
{
    static LONG counter = 0;
    return base::Format(L"quenlo-%s-%u-%u-%ld", what, GetCurrentProcessId(), GetTickCount(),
                        InterlockedIncrement(&counter));
}

KernelHandle Start(const std::wstring& commandLine)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line buffer, so it gets a modifiable copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return KernelHandle();
    CloseHandle(pi.hThread);
    return KernelHandle(pi.hProcess);
}

// Checks every 50 ms and once more after the last sleep: 2000 ms allows 40 checks in the loop and
// a final one at the deadline.
bool WaitUntil(bool (*condition)(HWND), HWND window, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (condition(window)) return true;
        Sleep(50);
    }
    return condition(window);
}

bool IsIconicWindow(HWND w) { return IsIconic(w) != FALSE; }
bool IsNotIconicWindow(HWND w) { return IsIconic(w) == FALSE; }

// A first instance showing a minimised window, and the events it answers through.
class FirstInstance {
public:
    // The events are manual-reset and exist before the process starts, so a signal given before
    // the test waits is not lost. Their initialisers use the names, which therefore must stay
    // declared ahead of the handles.
    FirstInstance(const std::wstring& text, const std::wstring& title, bool disabled)
        : title_(title),
          readyName_(UniqueName(L"ready")),
          restoredName_(UniqueName(L"restored")),
          quitName_(UniqueName(L"quit")),
          ready_(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str())),
          restored_(CreateEventW(nullptr, TRUE, FALSE, restoredName_.c_str())),
          quit_(CreateEventW(nullptr, TRUE, FALSE, quitName_.c_str()))
    {
        process_ = Start(base::Format(L"%s instance %s %s %s %s %s%s", testutil::Quote(Probe()), testutil::Quote(text),
                                      testutil::Quote(title), readyName_, restoredName_, quitName_,
                                      disabled ? L" disabled" : L""));
    }
    ~FirstInstance()
    {
        // Setting the event again after Quit changes nothing. A probe still running after ten
        // seconds is killed, so that it cannot hold the guard into the next test.
        SetEvent(quit_.get());
        if (process_ && WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) TerminateProcess(process_.get(), 9);
    }

    bool WaitReady() { return process_ && WaitForSingleObject(ready_.get(), 20000) == WAIT_OBJECT_0; }
    HWND Window() const { return FindWindowW(L"QuenloInstanceProbe", title_.c_str()); }
    bool Restored(DWORD ms) { return WaitForSingleObject(restored_.get(), ms) == WAIT_OBJECT_0; }
    bool Running() { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    DWORD Quit()
    {
        SetEvent(quit_.get());
        // Stays 99 if the process does not end in time, which fails the tests' comparison with 0.
        DWORD code = 99;
        if (WaitForSingleObject(process_.get(), 10000) == WAIT_OBJECT_0) GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    std::wstring title_, readyName_, restoredName_, quitName_;
    KernelHandle ready_, restored_, quit_, process_;
};

DWORD RunSecondInstance(const std::wstring& text)
{
    const testutil::ProcessResult r = testutil::RunProcess(
        base::Format(L"%s instance %s x unused unused unused", testutil::Quote(Probe()), testutil::Quote(text)), 20000);
    EXPECT_TRUE(r.finished);
    return r.exitCode;
}

TEST(OneInstance, SecondInstanceEndsAndBringsBackTheFirstWindow)
{
    const std::wstring brand = UniqueName(L"Brand");
    FirstInstance first(brand, L"Welcome to " + brand + L" Setup", false);
    ASSERT_TRUE(first.WaitReady());
    const HWND window = first.Window();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(WaitUntil(IsIconicWindow, window, 2000));

    EXPECT_EQ(1u, RunSecondInstance(brand));
    EXPECT_TRUE(first.Restored(5000));
    EXPECT_TRUE(WaitUntil(IsNotIconicWindow, window, 5000));
    EXPECT_TRUE(first.Running());
    // The uninstaller and updater share the guard: a second one with another title text ends too.
    EXPECT_EQ(1u, RunSecondInstance(UniqueName(L"OtherBrand")));
    EXPECT_EQ(0u, first.Quit());
}

TEST(OneInstance, WindowsThatDoNotQualifyAreLeftAlone)
{
    struct Row {
        bool disabled;
        bool titleHoldsText;
    };
    // The first row has a matching title on a disabled window; the second has an enabled window
    // whose title holds the name only in capitals. The lower-case prefix from UniqueName ensures
    // that the two spellings differ.
    for (const Row row : {Row{true, true}, Row{false, false}}) {
        const std::wstring brand = UniqueName(L"Brand");
        // The search is case-sensitive: the same name in other letter case does not count.
        std::wstring upper = brand;
        CharUpperW(upper.data());
        FirstInstance first(brand, row.titleHoldsText ? brand + L" Setup" : L"Setup " + upper, row.disabled);
        ASSERT_TRUE(first.WaitReady());
        const HWND window = first.Window();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(WaitUntil(IsIconicWindow, window, 2000));
        EXPECT_EQ(1u, RunSecondInstance(brand)) << row.disabled;
        EXPECT_FALSE(first.Restored(1000)) << row.disabled;
        EXPECT_TRUE(IsIconic(window)) << row.disabled;
        EXPECT_TRUE(first.Running());
        EXPECT_EQ(0u, first.Quit());
    }
}

TEST(OneInstance, GuardIsFreeAgainWhenTheFirstEnds)
{
    const std::wstring brand = UniqueName(L"Brand");
    {
        FirstInstance first(brand, brand, false);
        ASSERT_TRUE(first.WaitReady());
        EXPECT_EQ(0u, first.Quit());
    }
    // Quit has waited for the first process to end, so the guard should be free. Were it still
    // held, this probe would count as a second instance and WaitReady would fail.
    FirstInstance next(brand, brand, false);
    EXPECT_TRUE(next.WaitReady());
    EXPECT_EQ(0u, next.Quit());
}

}  // namespace
