#include <gtest/gtest.h>

#include "support/win_test_util.h"

namespace {

// The shipped programs load some system libraries at their first call; one that cannot be had
// ends the program with a code naming what was missing, instead of an exception nobody catches.
TEST(DelayLoad, FirstCallLoadsTheLibraryAndAMissingOneEndsTheProgramWithItsCode)
{
    const struct {
        const wchar_t* call;
        DWORD exitCode;
    } cases[] = {
        {L"present", 0},
        {L"library", ERROR_MOD_NOT_FOUND},
        {L"function", ERROR_PROC_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const testutil::ProcessResult r = testutil::RunProcess(
            testutil::Quote(testutil::ProgramFolder() + L"\\delay_load_probe.exe") + L" " + c.call);
        ASSERT_TRUE(r.finished) << c.call;
        EXPECT_EQ(c.exitCode, r.exitCode) << c.call;
    }
}

}  // namespace
