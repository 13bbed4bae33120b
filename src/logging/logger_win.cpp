/*
 * Appends log entries to one file shared by threads and processes. LogArgs saves the caller's last
 * error, formats the message and, under the process lock, goes through LogMessage, which creates
 * the logger if needed, to WriteLog. That composes the entry, then takes the named mutex just for
 * the file write. The process lock guards g_logger and is taken before the mutex. Each public call
 * restores the last-error code as its final step.
 */
#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

#include "base/win_handles.h"
#include "logging/log_entry.h"
#include "logging/logger.h"

namespace {

constexpr const wchar_t* kMutexName = L"InstallerLogMutex_3E2223C4_D199_47a3_8188_795EE2A5BB65";
constexpr DWORD kMutexWaitMs = 4000;
constexpr DWORD kDecodeCapacity = 256;

// What one call hands to the writer. Kept per call, not in the shared logger, so that
// entries written by several threads at once keep their own function, line and code.
struct CallFields {
    // May be null; WriteLog then prints an empty name.
    const wchar_t* function;
    int line;
    // 0 means no error line is added to the entry.
    DWORD errorCode;
};

struct LoggerState {
    std::wstring category = logging::kDefaultCategory;
    std::wstring logFilePath;
    std::wstring logFolderPath;
    base::KernelHandle mutex;
};

// Serialises this process's calls: the creation and destruction of the logger and the
// writing of entries. Recursive, because initialisation writes its banner through Log.
class ProcessLock {
public:
    ProcessLock() { InitializeCriticalSection(&cs_); }
    ~ProcessLock() { DeleteCriticalSection(&cs_); }
    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

ProcessLock& Lock()
{
    // Created on first use, so logging works before main has started.
    static ProcessLock lock;
    return lock;
}

class LockGuard {
public:
    LockGuard() { Lock().Enter(); }
    ~LockGuard() { Lock().Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// Read and changed only with the process lock held; null until the first use and again after
// DeleteLogger.
LoggerState* g_logger = nullptr;

std::wstring LogBaseFolder()
{
    wchar_t base[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, base) != S_OK) {
        // Clears whatever the failed call may have left before the second folder is tried; if that
        // fails too, the result is empty.
        wmemset(base, L'\0', MAX_PATH);
        if (!SHGetSpecialFolderPathW(nullptr, base, CSIDL_APPDATA, FALSE)) base[0] = L'\0';
    }
    base[MAX_PATH - 1] = L'\0';
    return base;
}

logging::LogTime Now()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// When ok is false, text stays empty and failure holds the error of the decoding itself, not the
// code being decoded.
struct Decoded {
    bool ok = false;
    std::wstring text;
    const wchar_t* suffix = L"";
    DWORD failure = 0;
};

Decoded DecodeError(DWORD code)
{
    wchar_t buf[kDecodeCapacity] = {};
    // Without IGNORE_INSERTS a system text with %1-style inserts would be expanded from a
    // missing argument list.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x400,
                                   buf, kDecodeCapacity, nullptr);
    Decoded d;
    // The count excludes the terminator, so a complete text stays below 256. A count of exactly
    // 256 or an insufficient-buffer error is treated as a cut text and marked with the "..."
    // suffix.
    if (n != 0 && n != kDecodeCapacity) {
        d.ok = true;
    } else if (n == kDecodeCapacity || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        d.ok = true;
        d.suffix = L"...";
    } else {
        d.failure = GetLastError();
        return d;
    }
    // The bounded length keeps the read inside the buffer even if no terminator was written.
    d.text.assign(buf, wcsnlen(buf, kDecodeCapacity));
    return d;
}

void AppendToFile(const std::wstring& path, const std::wstring& entry)
{
    // Creates the file if it is missing. Write sharing lets other processes have it open at the
    // same time; the mutex held by WriteLog keeps their writes apart.
    base::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    // The handle starts at offset 0, so without this seek each entry would overwrite the start of
    // the log. The mutex keeps the end from moving between seek and write.
    SetFilePointer(file.get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    // The length is in bytes, hence the factor: 100 characters are 200 bytes.
    WriteFile(file.get(), entry.data(), static_cast<DWORD>(entry.size() * sizeof(wchar_t)), &written, nullptr);
}

// Declared ahead because LogMessage and WriteLog call each other.
void WriteLog(LoggerState& logger, const CallFields& call, const wchar_t* message, bool isFollowUp);

void LogMessage(const CallFields& call, const wchar_t* message, bool isFollowUp)
{
    // Runs with the process lock held; InitializeLogger enters it again on the same thread, which
    // a critical section allows.
    if (g_logger == nullptr) CLogger::InitializeLogger(0);
    if (g_logger == nullptr) return;
    WriteLog(*g_logger, call, message, isFollowUp);
}

void WriteLog(LoggerState& logger, const CallFields& call, const wchar_t* message, bool isFollowUp)
{
    const std::wstring prefix =
        logging::EntryPrefix(Now(), GetCurrentThreadId(), call.function ? call.function : L"", call.line);
    // The whole entry, error line included, is composed before the wait, so other processes are
    // held up only for the file write.
    std::wstring entry = logging::EntryLine(prefix, logger.category, message);
    Decoded decoded;
    if (call.errorCode != 0) {
        decoded = DecodeError(call.errorCode);
        if (decoded.ok) entry += logging::ErrorLine(prefix, call.errorCode, decoded.text, decoded.suffix);
    }

    // Waits up to four seconds, during which this process's other logging threads wait too. On
    // timeout or failure the entry is dropped and no follow-up is written.
    const DWORD wait = WaitForSingleObject(logger.mutex.get(), kMutexWaitMs);
    // An abandoned mutex is owned by this thread now: writing and releasing it keeps the log
    // usable for every other writer.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return;
    AppendToFile(logger.logFilePath, entry);
    ReleaseMutex(logger.mutex.get());

    // A follow-up never asks for another one, so a decoding that keeps failing costs one
    // extra entry and no more.
    if (call.errorCode != 0 && !decoded.ok && !isFollowUp) {
        wchar_t text[CLogger::kMessageCapacity];
        base::FormatBuffer(text, CLogger::kMessageCapacity,
                           L"WriteLog - Error while trying to get Error code and text! Failed with Error code %d (0x%x)",
                           decoded.failure, decoded.failure);
        // Called after ReleaseMutex, so the nested WriteLog takes the mutex afresh. It passes the
        // decoding's own error as the code, which may get an error line in turn.
        LogMessage({L"CLogger::WriteLog", 226, decoded.failure}, text, true);
    }
}

}  // namespace

void CLogger::InitializeLogger(int category)
{
    // Must be read first, since the calls below may overwrite it.
    const DWORD callerError = GetLastError();
    {
        LockGuard guard;
        if (g_logger == nullptr) g_logger = new LoggerState;
        LoggerState& logger = *g_logger;
        // Not owned at creation, because WriteLog acquires it for each entry. A repeated call gets
        // a new handle to the same named mutex.
        logger.mutex.reset(CreateMutexW(nullptr, FALSE, kMutexName));
        if (const wchar_t* text = logging::CategoryText(category)) logger.category = text;
        logger.logFolderPath = LogBaseFolder() + L"\\VeskoInstallerLogs\\";
        // The result is ignored because on later runs the folder normally exists already and the
        // call fails.
        CreateDirectoryW(logger.logFolderPath.c_str(), nullptr);
        logger.logFilePath = logger.logFolderPath + L"Installer.log";
        const std::wstring banner = logging::OpeningBanner(logger.category);
        // Needs the mutex and the file path, so it comes last; code 0 keeps the banner to one
        // line.
        WriteLog(logger, {L"CLogger::InitializeLogger", 49, 0}, banner.c_str(), false);
    }
    SetLastError(callerError);
}

void CLogger::DeleteLogger()
{
    const DWORD callerError = GetLastError();
    {
        LockGuard guard;
        if (g_logger != nullptr) {
            const std::wstring banner = logging::ClosingBanner(g_logger->category);
            WriteLog(*g_logger, {L"CLogger::DeleteLogger", 59, 0}, banner.c_str(), false);
            // Comes after the banner, which still needs the state's mutex, path and category.
            delete g_logger;
            g_logger = nullptr;
        }
    }
    SetLastError(callerError);
}

void CLogger::LogArgs(const wchar_t* function, int line, bool appendLastError, std::wstring_view format,
                      const base::FormatArg* args, std::size_t count)
{
    // Taken before formatting, so the code logged is the caller's own.
    const DWORD callerError = GetLastError();
    wchar_t message[kMessageCapacity];
    base::FormatBufferArgs(message, kMessageCapacity, format, args, count);
    {
        LockGuard guard;
        // A last error of 0 adds no error line even when one was requested.
        LogMessage({function, line, appendLastError ? callerError : 0}, message, false);
    }
    SetLastError(callerError);
}
