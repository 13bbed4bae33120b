// One zip extraction in a worker thread, announced to a window by posted messages.
#pragma once

#include <windows.h>

#include <string>

namespace VSInstall {

// wParam of each is the extraction number given to InstallAsync.
constexpr UINT kUnzipStartMessage = 4034;     // lParam: number of entries, before the first one
constexpr UINT kUnzipStepMessage = 4035;      // lParam: entries done so far
constexpr UINT kUnzipCompleteMessage = 4036;  // lParam: 1 all extracted and archive deleted, 0 failure

// Extracts archive into destination on a thread of its own and posts the messages above to window
// (which may be null). False when the thread could not be started; then no message follows.
// Returns once the thread runs, so that libraries the caller loads next do not hold up its start
// (never call it while holding the loader lock).
bool InstallAsync(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number);

// The thread's work, run on the calling thread; 0 on success, -1 on failure. blockSize 0 means
// the shipped copy block.
int RunExtraction(const std::wstring& destination, const std::wstring& archivePath, HWND window, int number,
                  unsigned blockSize = 0);

}  // namespace VSInstall
