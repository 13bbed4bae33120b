// Runs the current test again in a new test process of its own.
//
// The tests that create WebBrowser controls need the system's class registrations as a fresh
// process sees them: some tests of other modules redirect registry roots for a while, and after
// some mixes of them COM in this process can no longer find the control's class.
#pragma once

namespace testutil {

// In the parent: runs this one test in a child process, records its failure here, and returns
// false (the caller returns at once). In the child: returns true and the test body runs.
bool InFreshProcess();

}  // namespace testutil
