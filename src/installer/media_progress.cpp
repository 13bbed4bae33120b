/*
 * Turns a tick count, a target and an exit code into percentages, steps and texts; it keeps no
 * state, so the caller stores the returned counter and passes it in again.
 */
#include "installer/media_progress.h"

namespace installer {

namespace {

// The target must be above 0, which both callers make sure of first. The wide product cannot
// overflow.
int Percent(int ticks, int target) { return static_cast<int>(static_cast<long long>(ticks) * 100 / target); }

}  // namespace

int MediaTickPercent(int ticks, int target, int draw)
{
    if (target <= 0 || ticks >= target) return 99;
    if (draw % 4 == 0) return -1;
    return ticks <= 0 ? 0 : Percent(ticks, target);
}

FinalizeStep NextFinalizeStep(int ticks, int target)
{
    const int from = ticks < 0 ? 0 : ticks;
    if (from >= target) return FinalizeStep{ticks, 100, true};
    // The plus one guarantees an end: at 39 of 40 the quarter is 0, and the step still reaches 40.
    int next = from + (target - from) / 4 + 1;
    if (next > target) next = target;
    return FinalizeStep{next, Percent(next, target), false};
}

MediaExit ClassifyMediaExit(std::uint32_t exitCode)
{
    if (exitCode == 0) return MediaExit::Finished;
    if (exitCode == 1) return MediaExit::FinishedWithWarning;
    return MediaExit::Failed;
}

MediaFailure MediaFailureFor(std::uint32_t exitCode)
{
    if (exitCode == 8) {
        return MediaFailure{
            L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Not enough memory!",
            L"Failed to Extract media after installation, you do not have enough disk space!"};
    }
    return MediaFailure{L"On7zaFinishedWithError() - Extraction to MEDIA folder could not be completed - Fatal error!",
                        L"Failed to Extract media after installation!"};
}

}  // namespace installer
