// The package download: one file over HTTP into a local file, in a worker thread that tells its
// window how it goes with posted messages and leaves its outcome in the process-wide status.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Posted to the download's window; wParam is the download number each time.
constexpr UINT kDownloadStartMessage = 4024;     // lParam: the expected length (1 when unknown)
constexpr UINT kDownloadProgressMessage = 4025;  // lParam: bytes written before this block
constexpr UINT kDownloadCompleteMessage = 4026;  // lParam: one of the results below

constexpr LPARAM kDownloadSucceeded = 1;
constexpr LPARAM kDownloadLocalFileFailed = -2;  // neither the requested nor the fallback file
constexpr LPARAM kDownloadAttemptsFailed = -3;

// The record of the last download. DownloadAsync and the download threads write it under its
// lock, and every reader gets a copy taken under the same lock, so a read while downloads run
// (two may overlap: the retry starts on the first one's complete message) sees a whole record.
// The complete message is posted after its thread's last write.
struct DownloadStatus {
    std::int64_t startTime = 0;  // seconds since 1970, when the download was asked for
    std::int64_t duration = 0;   // seconds, stored just before the complete message
    std::wstring address;
    std::wstring errorText;      // every failure's text, accumulated over a run's downloads
    bool usedCacheFolder = false;
    std::wstring fallbackPath;
    std::int64_t startOffset = 0;  // where the current attempt's body goes: 0, or the byte it continues from
    bool proxyAuthenticationAsked = false;  // an attempt was answered 407 by a proxy
};

// A copy of the record. It is const so that writing to it, which would change nothing, does not
// compile.
const DownloadStatus GetDownloadStatus();
// Replaces the record (a test's fresh start).
void SetDownloadStatus(const DownloadStatus& status);

// Starts the download thread; the fallback file's name starts with the tail's BRAND_NAME as it
// is at this call. stopFlag points at a byte the caller sets to non-zero to stop the
// transfer (null: a flag nobody sets); window may be null (then nothing is posted). Returns
// false when the thread could not be created; GetLastError() then tells why.
bool DownloadAsync(unsigned char* stopFlag, const std::wstring& address, const std::wstring& localPath,
                   HWND window, int downloadNumber);

// Pause and continue the running download of that number; an unknown number is ignored. A paused
// download finishes the block or request it is in, then posts nothing and reads nothing more
// until it is resumed. Pausing twice needs one resume.
void SuspendDownload(int downloadNumber);
void ResumeDownload(int downloadNumber);

// A download that failed leaves a record beside its partial file, so that the next download into
// that file (the retry, or the next run) asks only for the rest. The caller that gives up for
// good discards it; a finished download removes it itself.
void DiscardPartialDownload(const std::wstring& localPath);
// The bytes of the partial file at that path that a record vouches for (0 without one).
std::int64_t PartialDownloadLength(const std::wstring& localPath);

// Whether a download of that number is still registered (its thread has not ended).
bool IsDownloadRunning(int downloadNumber);

// Measurement knobs for the benchmark; the program keeps the defaults.
namespace download_tuning {
// Bytes asked of each read from the network (default 4096). The file is still written, the stop
// flag checked and progress posted per 4096-byte block.
void SetReadSize(DWORD bytes);
// Whether the network library may keep its own copy of the download in its cache (default no).
void SetCacheWrite(bool enabled);
}  // namespace download_tuning
