/*
 * Pins the arithmetic behind the media extraction's progress display and the sorting of its exit
 * codes. While the extractor is polled, MediaTickPercent turns the poll count into a percentage.
 * Once it has ended, NextFinalizeStep is fed its own result until it reports done, which brings
 * the bar up to 100. The tests pass plain numbers, so none needs a window or a process.
 */
#include "installer/media_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace installer;

TEST(MediaProgress, RunToOneHundredAfterTheExtractorEndedEarly)
{
    // Target 40, the extractor ended after 10 polls.
    std::vector<int> percents;
    int ticks = 10;
    // 20 rounds bound the loop in case done does not come; nine are enough. A step is a quarter of
    // the rest plus 1: from 10, 30 / 4 + 1 = 8 leads to 18, and 18 of 40 is 45 percent.
    for (int i = 0; i < 20; ++i) {
        const FinalizeStep step = NextFinalizeStep(ticks, 40);
        if (step.done) break;
        ASSERT_LE(step.ticks, 40);
        ticks = step.ticks;
        percents.push_back(step.percent);
    }
    EXPECT_EQ((std::vector<int>{45, 60, 72, 80, 87, 92, 95, 97, 100}), percents);
    EXPECT_EQ(40, ticks);
}

TEST(MediaProgress, FinalisationStepsAtAndPastTheTarget)
{
    struct Case {
        int ticks, target;
        FinalizeStep want;
    };
    const Case cases[] = {
        {39, 40, {40, 100, false}},  // the last step lands on the target, not past it
        {40, 40, {40, 100, true}},
        {75, 40, {75, 100, true}},   // an extractor that ran longer than the estimate
        {0, 30, {8, 26, false}},     // ended at once: 0 + 30 / 4 + 1
        {0, 0, {0, 100, true}},      // no target: nothing to divide by
    };
    for (const Case& c : cases) {
        const FinalizeStep s = NextFinalizeStep(c.ticks, c.target);
        EXPECT_EQ(c.want.done, s.done) << c.ticks << "/" << c.target;
        EXPECT_EQ(c.want.ticks, s.ticks) << c.ticks << "/" << c.target;
        // Once done is set the percentage is not checked, so these tests promise nothing about it.
        if (!c.want.done) {
            EXPECT_EQ(c.want.percent, s.percent) << c.ticks << "/" << c.target;
        }
    }
}

TEST(MediaProgress, PollsPushAnEstimateOrNinetyNine)
{
    struct Case {
        int ticks, target, draw, want;
    };
    // At or past the target the draw no longer counts: 40 of 40 with draw 0 gives 99, not -1. 39
    // of 59 is 66.1, cut to 66.
    const Case cases[] = {
        {10, 40, 1, 25}, {10, 40, 7, 25}, {39, 59, 2, 66},  // truncated
        {10, 40, 0, -1}, {10, 40, 8, -1},                   // one draw in four pushes nothing
        {40, 40, 0, 99}, {41, 40, 3, 99},                   // the estimate ran out
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, MediaTickPercent(c.ticks, c.target, c.draw)) << c.ticks << "/" << c.target << " " << c.draw;
    }
}

TEST(MediaProgress, ExitCodes)
{
    EXPECT_EQ(MediaExit::Finished, ClassifyMediaExit(0));
    EXPECT_EQ(MediaExit::FinishedWithWarning, ClassifyMediaExit(1));
    for (std::uint32_t code : {2u, 7u, 8u, 255u, 0xC0000005u}) EXPECT_EQ(MediaExit::Failed, ClassifyMediaExit(code));

    // Code 8 has a pair of texts of its own; the other failure codes tried here share the general
    // pair.
    EXPECT_EQ(std::wstring(L"Failed to Extract media after installation, you do not have enough disk space!"),
              MediaFailureFor(8).message);
    EXPECT_EQ(std::wstring(L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!"),
              MediaFailureFor(8).errorText);
    for (std::uint32_t code : {2u, 7u, 255u}) {
        EXPECT_EQ(std::wstring(L"Failed to Extract media after installation!"), MediaFailureFor(code).message);
        EXPECT_EQ(std::wstring(L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!"),
                  MediaFailureFor(code).errorText);
    }
}

}  // namespace
