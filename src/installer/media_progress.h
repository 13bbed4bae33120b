// The arithmetic of the media step: the extractor reports no progress, so the percentage shown
// while it runs and the quick run to 100 after it ended are estimates against a target number
// of one-second polls. Also what its exit code means.
#pragma once

#include <cstdint>

namespace installer {

// The percentage a poll of the running extractor pushes, or -1 for none. Before the target,
// ticks / target × 100 (truncated), skipped when draw % 4 is 0 so the display does not move in
// an even rhythm; from the target on, 99 until the extractor ends.
int MediaTickPercent(int ticks, int target, int draw);

struct FinalizeStep {
    int ticks;    // the counter after the step
    int percent;  // what to push; meaningless when done
    bool done;    // the counter reached the target: the finalisation begins
};
// One step of the run to 100 after a successful extraction: a quarter of what is left plus one,
// at most up to the target.
FinalizeStep NextFinalizeStep(int ticks, int target);

enum class MediaExit { Finished, FinishedWithWarning, Failed };
// 0 finished, 1 finished although some files were locked, anything else a failure.
MediaExit ClassifyMediaExit(std::uint32_t exitCode);

struct MediaFailure {
    const wchar_t* errorText;
    const wchar_t* message;  // shown to the user
};
// 8: out of memory or disk; every other failing code: a fatal error.
MediaFailure MediaFailureFor(std::uint32_t exitCode);

}  // namespace installer
