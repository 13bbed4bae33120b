#include <gtest/gtest.h>

#include "support/win_test_util.h"

namespace {

// The shipped program initialises function-local statics with its own guard functions.
TEST(LeanRuntime, StaticsRacedByThreadsAreInitialisedOnce)
{
    const testutil::ProcessResult r =
        testutil::RunProcess(testutil::Quote(testutil::ProgramFolder() + L"\\guard_probe.exe"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(0u, r.exitCode);
}

}  // namespace
