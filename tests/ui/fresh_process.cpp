#include "ui/fresh_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/win_test_util.h"

namespace testutil {

namespace {

constexpr wchar_t kMarkerVariable[] = L"QUENLO_FRESH_PROCESS_MARKER";

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = L"";
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}

// Sets an environment variable for the children started while it lives, then puts it back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name), old_(Variable(name)), had_(!old_.empty())
    {
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_;
};

}  // namespace

bool InFreshProcess()
{
    const std::wstring marker = Variable(kMarkerVariable);
    if (!marker.empty()) {
        // The child: leave proof that the test ran here.
        WriteText(marker, "ran");
        return true;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    TempDir dir;
    const std::wstring proof = dir.Join(L"ran.txt");
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    ProcessResult r;
    {
        ScopedVariable mark(kMarkerVariable, proof.c_str());
        // The child runs exactly this test, not a piece of the suite.
        ScopedVariable shards(L"GTEST_TOTAL_SHARDS", nullptr);
        ScopedVariable index(L"GTEST_SHARD_INDEX", nullptr);
        r = RunProcess(Quote(self) + L" --gtest_filter=" + std::wstring(name.begin(), name.end()), 120000);
    }
    EXPECT_TRUE(r.finished) << name << " did not end in its own process";
    EXPECT_EQ(0u, r.exitCode) << name << " failed in its own process (its output is above)";
    EXPECT_TRUE(FileExists(proof)) << name << " did not run in its own process";
    return false;
}

}  // namespace testutil
