#include "download/download_engine.h"

#include <shlobj.h>
#include <wininet.h>

#include <ctime>
#include <map>
#include <memory>

#include "base/format.h"
#include "config/tail_parser.h"
#include "download/download_rules.h"

namespace {

constexpr int kAttemptPairs = 4;
constexpr DWORD kTimeoutMs = 10000;
constexpr DWORD kRetryPauseMs = 200;
constexpr DWORD kBlockSize = 4096;
constexpr DWORD kMaxReadSize = 1 << 20;

DWORD g_readSize = kBlockSize;
// The package is written once, into its own file: a copy in the network library's cache would
// double the disk it takes, unseen by the disk-space check.
bool g_cacheWrite = false;

unsigned char g_nobodysStopFlag = 0;

std::int64_t Now() { return _time64(nullptr); }

// Stands in for a thread suspension: the download thread holds nothing while it waits here, so
// the caller can never freeze it inside the heap or the network library.
class PauseGate {
public:
    void Pause()
    {
        AcquireSRWLockExclusive(&lock_);
        paused_ = true;
        ReleaseSRWLockExclusive(&lock_);
    }
    void Resume()
    {
        AcquireSRWLockExclusive(&lock_);
        paused_ = false;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&resumed_);
    }
    void WaitWhilePaused()
    {
        AcquireSRWLockExclusive(&lock_);
        while (paused_) SleepConditionVariableSRW(&resumed_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
    }
    // Posting under the lock means nothing is posted once Pause has returned.
    void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (!window) return;
        AcquireSRWLockExclusive(&lock_);
        while (paused_) SleepConditionVariableSRW(&resumed_, &lock_, INFINITE, 0);
        PostMessageW(window, message, wParam, lParam);
        ReleaseSRWLockExclusive(&lock_);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE resumed_ = CONDITION_VARIABLE_INIT;
    bool paused_ = false;
};

struct DownloadJob {
    std::wstring address;
    const volatile unsigned char* stop = nullptr;
    std::wstring localPath;
    HWND window = nullptr;
    int number = 0;
    int attemptPairs = kAttemptPairs;
    std::wstring brandName;
    std::int64_t startTime = 0;
    DWORD readSize = kBlockSize;
    bool cacheWrite = false;
    HANDLE thread = nullptr;
    PauseGate gate;

    void Post(UINT message, LPARAM lParam) { gate.Post(window, message, static_cast<WPARAM>(number), lParam); }
};

// Download number -> its job (thread handle, stop flag, pause gate). The caller's thread adds and
// looks up entries, each download thread removes its own.
SRWLOCK g_registryLock = SRWLOCK_INIT;
std::map<int, DownloadJob*>& Registry()
{
    static std::map<int, DownloadJob*> registry;
    return registry;
}

// The status record and its lock; every access goes through UpdateStatus or GetDownloadStatus.
SRWLOCK g_statusLock = SRWLOCK_INIT;
DownloadStatus& StatusRecord()
{
    static DownloadStatus status;
    return status;
}

template <class F>
void UpdateStatus(F change)
{
    AcquireSRWLockExclusive(&g_statusLock);
    change(StatusRecord());
    ReleaseSRWLockExclusive(&g_statusLock);
}

void Append(const std::wstring& text)
{
    UpdateStatus([&text](DownloadStatus& status) { status.errorText += text; });
}

void StoreDuration(const DownloadJob& job)
{
    const std::int64_t duration = Now() - job.startTime;
    UpdateStatus([duration](DownloadStatus& status) { status.duration = duration; });
}

std::wstring SystemText(DWORD error)
{
    // Network library errors have their texts in the library's own message table.
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (error >= INTERNET_ERROR_BASE && error <= INTERNET_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), error, 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n && buffer) text.assign(buffer, n < download_rules::kMessageTextLimit ? n : download_rules::kMessageTextLimit);
    if (buffer) LocalFree(buffer);
    return text;
}

// A failed network or file call goes into the trace as the prefix followed by the system's text
// for its error code.
void AppendFailure(const wchar_t* prefix, DWORD error) { Append(prefix + SystemText(error)); }

HANDLE CreateLocalFile(const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    Append(base::Format(L"Local file creation using CFile failed: ErrCode = %d ", download_rules::FileErrorCause(error)) +
           SystemText(error));
    // Second chance without truncation and sharing reads, for a file someone else holds open.
    file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Append(L" CreateFile returned INVALID_HANDLE_VALUE");
    return file;
}

bool WriteBlock(HANDLE file, const char* data, DWORD size)
{
    DWORD written = 0;
    if (WriteFile(file, data, size, &written, nullptr) && written == size) return true;
    const DWORD error = GetLastError();
    AppendFailure(L"||_Exception caught on downloadFile:", error ? error : ERROR_DISK_FULL);
    return false;
}

// One response body into the local file. Progress is posted per block of kBlockSize whatever
// the read size, so a larger read changes nothing the window sees.
bool TransferBody(DownloadJob& job, HINTERNET request, HANDLE file, std::int64_t& total)
{
    total = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        AppendFailure(L"||_Exception caught on downloadFile:", GetLastError());
        return false;
    }
    wchar_t lengthText[64] = L"";
    DWORD lengthSize = sizeof lengthText - sizeof(wchar_t);
    int expected = 0;
    if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr)) {
        expected = download_rules::ParseContentLength(lengthText);
    }
    if (expected == 0) expected = 1;
    job.Post(kDownloadStartMessage, expected);

    std::unique_ptr<char[]> buffer(new char[job.readSize]);
    bool stopped = false;
    while (!stopped) {
        job.gate.WaitWhilePaused();
        if (*job.stop) break;
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.get(), job.readSize, &got)) {
            AppendFailure(L"||_Exception caught on downloadFile:", GetLastError());
            return false;
        }
        if (got == 0) break;
        for (DWORD offset = 0; offset < got; offset += kBlockSize) {
            if (offset > 0) {
                job.gate.WaitWhilePaused();
                if (*job.stop) {
                    stopped = true;
                    break;
                }
            }
            const DWORD size = got - offset < kBlockSize ? got - offset : kBlockSize;
            if (!WriteBlock(file, buffer.get() + offset, size)) return false;
            job.Post(kDownloadProgressMessage, static_cast<LPARAM>(total));
            total += size;
        }
    }
    job.Post(kDownloadProgressMessage, static_cast<LPARAM>(total));
    if (total != 0 && total == expected) return true;
    Append(L"||_Reading wrong file length");
    return false;
}

bool RunAttempts(DownloadJob& job, HANDLE file)
{
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY;
    if (!job.cacheWrite) flags |= INTERNET_FLAG_NO_CACHE_WRITE;
    HINTERNET session = nullptr;
    bool done = false;
    for (int attempt = 1; attempt <= 2 * job.attemptPairs && !done; ++attempt) {
        job.gate.WaitWhilePaused();
        if (session) InternetCloseHandle(session);
        const download_rules::SessionChoice choice = download_rules::SessionForAttempt(attempt);
        session = InternetOpenW(choice.agent, choice.systemProxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
                                nullptr, nullptr, 0);
        if (!session) {
            // Treated like a failure to open the address: this attempt is lost, the next may work.
            AppendFailure(L"||_Exception caught:", GetLastError());
            Sleep(kRetryPauseMs);
            continue;
        }
        DWORD timeout = kTimeoutMs;
        InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);

        HINTERNET request = InternetOpenUrlW(session, job.address.c_str(), nullptr, 0, flags, 1);
        if (!request) {
            const DWORD error = GetLastError();
            if (error) {
                AppendFailure(L"||_Exception caught:", error);
            } else {
                Append(L"||_OpenURL gets NULL_");
            }
            Sleep(kRetryPauseMs);
            continue;
        }
        DWORD status = 200;
        DWORD statusSize = sizeof status;
        if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) ||
            status < 300) {
            std::int64_t total = 0;
            done = TransferBody(job, request, file, total);
            // A longer body of an earlier attempt must not stay behind this one's bytes.
            if (done) SetEndOfFile(file);
        } else {
            Append(base::Format(L"||_OpenURL HTTP response failure: %d", status));
            Sleep(kRetryPauseMs);
        }
        InternetCloseHandle(request);
    }
    if (session) InternetCloseHandle(session);
    return done;
}

DWORD RunDownload(DownloadJob& job)
{
    HANDLE file = CreateLocalFile(job.localPath);
    if (file == INVALID_HANDLE_VALUE) {
        wchar_t folder[MAX_PATH] = L"";
        const bool haveFolder = SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, FALSE);
        const std::wstring fallback =
            haveFolder ? std::wstring(folder) + L"\\" + job.brandName + L"bundle.zip" : std::wstring();
        UpdateStatus([&fallback](DownloadStatus& status) {
            status.usedCacheFolder = true;
            status.fallbackPath = fallback;
        });
        if (haveFolder) file = CreateLocalFile(fallback);
        if (file == INVALID_HANDLE_VALUE) {
            StoreDuration(job);
            job.Post(kDownloadCompleteMessage, kDownloadLocalFileFailed);
            return static_cast<DWORD>(-1);
        }
    }
    const bool done = RunAttempts(job, file);
    CloseHandle(file);
    StoreDuration(job);
    job.Post(kDownloadCompleteMessage, done ? kDownloadSucceeded : kDownloadAttemptsFailed);
    return done ? 0 : static_cast<DWORD>(-1);
}

DWORD WINAPI DownloadThread(void* parameter)
{
    std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(parameter));
    const DWORD exitCode = RunDownload(*job);
    AcquireSRWLockExclusive(&g_registryLock);
    auto found = Registry().find(job->number);
    if (found != Registry().end() && found->second == job.get()) Registry().erase(found);
    CloseHandle(job->thread);
    ReleaseSRWLockExclusive(&g_registryLock);
    return exitCode;
}

template <class F>
void WithRegisteredJob(int downloadNumber, F action)
{
    AcquireSRWLockExclusive(&g_registryLock);
    auto found = Registry().find(downloadNumber);
    if (found != Registry().end()) action(*found->second);
    ReleaseSRWLockExclusive(&g_registryLock);
}

}  // namespace

const DownloadStatus GetDownloadStatus()
{
    AcquireSRWLockShared(&g_statusLock);
    DownloadStatus copy = StatusRecord();
    ReleaseSRWLockShared(&g_statusLock);
    return copy;
}

void SetDownloadStatus(const DownloadStatus& status)
{
    UpdateStatus([&status](DownloadStatus& record) { record = status; });
}

bool DownloadAsync(unsigned char* stopFlag, const std::wstring& address, const std::wstring& localPath, HWND window,
                   int downloadNumber)
{
    const std::int64_t startTime = Now();
    UpdateStatus([&](DownloadStatus& status) {
        status.startTime = startTime;
        status.duration = 0;
        status.address = address;
        if (downloadNumber == 0) status.errorText = L" ";
    });
    if (!stopFlag) stopFlag = &g_nobodysStopFlag;

    auto* job = new DownloadJob;
    job->address = address;
    job->stop = stopFlag;
    job->localPath = localPath;
    job->window = window;
    job->number = downloadNumber;
    job->brandName = TailParserST::GetInstance()->Data().BRAND_NAME.str();
    job->startTime = startTime;
    job->readSize = g_readSize;
    job->cacheWrite = g_cacheWrite;

    // The thread removes its own entry under the same lock, so it cannot do that before the
    // entry is there, however fast it ends.
    AcquireSRWLockExclusive(&g_registryLock);
    HANDLE thread = CreateThread(nullptr, 0, DownloadThread, job, 0, nullptr);
    if (!thread) {
        const DWORD error = GetLastError();
        ReleaseSRWLockExclusive(&g_registryLock);
        delete job;
        SetLastError(error);
        return false;
    }
    job->thread = thread;
    Registry()[downloadNumber] = job;
    ReleaseSRWLockExclusive(&g_registryLock);
    return true;
}

void SuspendDownload(int downloadNumber)
{
    WithRegisteredJob(downloadNumber, [](DownloadJob& job) { job.gate.Pause(); });
}

void ResumeDownload(int downloadNumber)
{
    WithRegisteredJob(downloadNumber, [](DownloadJob& job) { job.gate.Resume(); });
}

bool IsDownloadRunning(int downloadNumber)
{
    bool running = false;
    WithRegisteredJob(downloadNumber, [&running](DownloadJob&) { running = true; });
    return running;
}

namespace download_tuning {

void SetReadSize(DWORD bytes)
{
    if (bytes < kBlockSize) bytes = kBlockSize;
    if (bytes > kMaxReadSize) bytes = kMaxReadSize;
    g_readSize = bytes;
}

void SetCacheWrite(bool enabled) { g_cacheWrite = enabled; }

}  // namespace download_tuning
