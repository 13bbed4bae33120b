#include "download/download_engine.h"

#include <shlobj.h>
#include <wininet.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "base/file_hash_win.h"
#include "base/format.h"
#include "base/md5.h"
#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "download/download_rules.h"
#include "logging/logger.h"

namespace {

constexpr int kAttemptPairs = 4;
constexpr DWORD kTimeoutMs = 10000;
constexpr DWORD kRetryPauseMs = 200;
constexpr DWORD kBlockSize = 4096;
constexpr DWORD kRangeNotSatisfiable = 416;
constexpr DWORD kMaxReadSize = 1 << 20;
// Bytes between two updates of the record beside a partial package: a run killed in between
// takes at most this much again on its next start.
constexpr std::int64_t kRecordEvery = 4 << 20;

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
    std::wstring filePath;  // the file written: the local path or the fallback
    download_rules::ResumeRecord part;  // what the file holds and where it came from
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
    // Read access too: a continued download reads the whole file back to check its digest.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    Append(base::Format(L"Local file creation using CFile failed: ErrCode = %d ", download_rules::FileErrorCause(error)) +
           SystemText(error));
    // Second chance without truncation and sharing reads, for a file someone else holds open.
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Append(L" CreateFile returned INVALID_HANDLE_VALUE");
    return file;
}

bool WriteBlock(HANDLE file, const char* data, DWORD size, DWORD* failure)
{
    DWORD written = 0;
    if (WriteFile(file, data, size, &written, nullptr) && written == size) return true;
    const DWORD error = GetLastError();
    *failure = error ? error : ERROR_DISK_FULL;
    AppendFailure(L"||_Exception caught on downloadFile:", *failure);
    return false;
}

// ---- The partial package and its record ----

using download_rules::ResumeRecord;

bool Resumable(const ResumeRecord& part) { return !part.validator.empty() && part.good > 0 && part.good < part.total; }

std::wstring RecordPath(const std::wstring& package) { return package + L".resume"; }

// The package whose record this process left after a failed download: the retry from the
// direct address may continue it although it asks another address for the same file.
SRWLOCK g_leftLock = SRWLOCK_INIT;
std::wstring& PartialLeftHere()
{
    static std::wstring path;
    return path;
}

void SetPartialLeftHere(const std::wstring& path)
{
    AcquireSRWLockExclusive(&g_leftLock);
    PartialLeftHere() = path;
    ReleaseSRWLockExclusive(&g_leftLock);
}

bool IsPartialLeftHere(const std::wstring& path)
{
    AcquireSRWLockShared(&g_leftLock);
    const bool left = PartialLeftHere() == path;
    ReleaseSRWLockShared(&g_leftLock);
    return left;
}

// Rewritten whole each time: a write cut short leaves a record that does not parse.
void SaveRecord(const std::wstring& package, const ResumeRecord& part)
{
    const std::wstring path = RecordPath(package);
    if (!Resumable(part)) {
        DeleteFileW(path.c_str());
        return;
    }
    const std::wstring text = download_rules::FormatResumeRecord(part);
    base::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!WriteFile(file.get(), text.data(), size, &written, nullptr) || written != size) {
        file.reset();
        DeleteFileW(path.c_str());
    }
}

constexpr DWORD kRecordLimit = 16384;

bool LoadRecord(const std::wstring& package, ResumeRecord* part)
{
    base::FileHandle file(CreateFileW(RecordPath(package).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::wstring text(kRecordLimit / sizeof(wchar_t), L'\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data(), kRecordLimit, &got, nullptr) || got == kRecordLimit) return false;
    text.resize(got / sizeof(wchar_t));
    return download_rules::ParseResumeRecord(text, part);
}

// An earlier download's partial package this one may continue: its record is whole, names this
// address (or is the one this process left for its retry), and the file still holds the bytes
// the record vouches for. The file is then opened as it is.
HANDLE OpenKeptPartial(const DownloadJob& job, ResumeRecord* part)
{
    ResumeRecord kept;
    if (!LoadRecord(job.localPath, &kept)) return INVALID_HANDLE_VALUE;
    if (kept.address != job.address && !IsPartialLeftHere(job.localPath)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(job.localPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < kept.good) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    *part = std::move(kept);
    return file;
}

// Whether the file, read back from its start, has the digest the first answer gave.
bool FileHasDigest(HANDLE file, const download_rules::FileDigest& digest)
{
    auto same = [&](const auto& value) {
        return value.size() == digest.bytes.size() && memcmp(value.data(), digest.bytes.data(), value.size()) == 0;
    };
    if (digest.kind == download_rules::DigestKind::Md5) {
        base::Md5 hash;
        return base::HashFileFromStart(file, hash) && same(hash.Finish());
    }
    base::Sha256 hash;
    return base::HashFileFromStart(file, hash) && same(hash.Finish());
}

// ---- One attempt ----

// What a failed attempt came to, for its line in the log.
struct AttemptOutcome {
    DWORD status = 0;            // the HTTP status, 0 when no answer came
    DWORD error = 0;             // the network or file error, 0 when none
    std::wstring problem;        // what else went wrong
    std::int64_t received = 0;   // body bytes this attempt took in
};

std::wstring QueryText(HINTERNET request, DWORD info, const wchar_t* name = nullptr)
{
    wchar_t text[512] = L"";
    if (name) wcsncpy(text, name, 511);
    DWORD size = sizeof text - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, info, text, &size, nullptr)) return std::wstring();
    return std::wstring(text, size / sizeof(wchar_t));
}

// One response body into the local file from offset from on. Progress is posted per block of
// kBlockSize whatever the read size, so a larger read changes nothing the window sees; its
// counts go on from the offset, so a continued download's percentage never falls back.
bool TransferBody(DownloadJob& job, HINTERNET request, HANDLE file, std::int64_t from, int expected,
                  AttemptOutcome& outcome)
{
    LARGE_INTEGER position;
    position.QuadPart = from;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        outcome.error = GetLastError();
        AppendFailure(L"||_Exception caught on downloadFile:", outcome.error);
        return false;
    }
    UpdateStatus([from](DownloadStatus& status) { status.startOffset = from; });
    job.Post(kDownloadStartMessage, expected);

    std::unique_ptr<char[]> buffer(new char[job.readSize]);
    std::int64_t total = from;
    std::int64_t saved = from;
    bool stopped = false;
    while (!stopped) {
        job.gate.WaitWhilePaused();
        if (*job.stop) break;
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.get(), job.readSize, &got)) {
            outcome.error = GetLastError();
            outcome.received = total - from;
            AppendFailure(L"||_Exception caught on downloadFile:", outcome.error);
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
            if (!WriteBlock(file, buffer.get() + offset, size, &outcome.error)) {
                outcome.received = total - from;
                return false;
            }
            job.Post(kDownloadProgressMessage, static_cast<LPARAM>(total));
            total += size;
            job.part.good = total;
        }
        // A run killed now can continue from here on its next start.
        if (total - saved >= kRecordEvery && Resumable(job.part)) {
            SaveRecord(job.filePath, job.part);
            saved = total;
        }
    }
    job.Post(kDownloadProgressMessage, static_cast<LPARAM>(total));
    outcome.received = total - from;
    if (total != 0 && total == expected) return true;
    outcome.problem = *job.stop ? base::Format(L"stopped after %lld of %d bytes", total, expected)
                                : base::Format(L"the body ended after %lld of %d bytes", total, expected);
    Append(L"||_Reading wrong file length");
    return false;
}

// A whole answer (200): the file is written from its start, as every attempt did before there
// was a way to continue, and this answer's validator, length and digest describe what the next
// attempt may continue.
bool TransferWholeBody(DownloadJob& job, HINTERNET request, HANDLE file, AttemptOutcome& outcome)
{
    const std::wstring length = QueryText(request, HTTP_QUERY_CONTENT_LENGTH);
    int expected = length.empty() ? 0 : download_rules::ParseContentLength(length);
    job.part = ResumeRecord{};
    job.part.address = job.address;
    if (expected > 0 && expected < INT_MAX) job.part.total = expected;
    job.part.validator = download_rules::ResumeValidator(QueryText(request, HTTP_QUERY_ETAG),
                                                         QueryText(request, HTTP_QUERY_LAST_MODIFIED));
    job.part.digest = download_rules::DigestFromHeaders(QueryText(request, HTTP_QUERY_CUSTOM, L"Content-MD5"),
                                                        QueryText(request, HTTP_QUERY_CUSTOM, L"Repr-Digest"),
                                                        QueryText(request, HTTP_QUERY_CUSTOM, L"Digest"));
    if (expected == 0) expected = 1;
    return TransferBody(job, request, file, 0, expected, outcome);
}

// The partial file can no longer be continued: the next attempt starts from byte 0.
void ForgetPartial(DownloadJob& job) { job.part.good = 0; }

// A partial answer (206) to a request for the rest: it continues the file only when it starts
// where the file ends, for the same total and the same validator; the finished file must then
// have the length and the digest the first answer gave.
bool TransferRest(DownloadJob& job, HINTERNET request, HANDLE file, AttemptOutcome& outcome)
{
    const std::wstring rangeText = QueryText(request, HTTP_QUERY_CUSTOM, L"Content-Range");
    const std::wstring validator = download_rules::ResumeValidator(QueryText(request, HTTP_QUERY_ETAG),
                                                                   QueryText(request, HTTP_QUERY_LAST_MODIFIED));
    download_rules::ContentRange range;
    if (!download_rules::ParseContentRange(rangeText, &range) || range.first != job.part.good ||
        range.total != job.part.total || range.last != job.part.total - 1 ||
        (!validator.empty() && validator != job.part.validator)) {
        outcome.problem = base::Format(L"Content-Range %s for byte %lld", rangeText, job.part.good);
        Append(base::Format(L"||_Resume refused: %s", rangeText));
        ForgetPartial(job);
        return false;
    }
    if (!TransferBody(job, request, file, job.part.good, static_cast<int>(job.part.total), outcome)) return false;
    SetEndOfFile(file);
    LARGE_INTEGER size{};
    const bool lengthOk = GetFileSizeEx(file, &size) && size.QuadPart == job.part.total;
    if (lengthOk && (job.part.digest.kind == download_rules::DigestKind::None || FileHasDigest(file, job.part.digest))) {
        return true;
    }
    outcome.problem = lengthOk ? L"digest differs" : L"length differs";
    Append(lengthOk ? L"||_Resumed file differs from its digest" : L"||_Resumed file has the wrong length");
    ForgetPartial(job);
    return false;
}

void LogFailedAttempt(const DownloadJob& job, int attempt, const AttemptOutcome& outcome)
{
    std::wstring what;
    if (outcome.status) {
        what = base::Format(L"HTTP status %d", outcome.status);
        if (outcome.status == HTTP_STATUS_PROXY_AUTH_REQ) what += L" (the proxy asks for authentication)";
    }
    if (outcome.error) {
        std::wstring text = SystemText(outcome.error);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
        if (!what.empty()) what += L", ";
        what += text.empty() ? base::Format(L"error %d", outcome.error) : base::Format(L"error %d: %s", outcome.error, text);
    }
    if (!outcome.problem.empty()) what += (what.empty() ? L"" : L", ") + outcome.problem;
    CLogger::Log(L"DownloadThread", __LINE__, false, L"Download %d attempt %d of %d failed: %s; address %s; %lld bytes received",
                 job.number, attempt, 2 * job.attemptPairs, what, job.address, outcome.received);
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// Whether a request for an https address ended on a plain connection (a redirect to http).
bool LeftHttpsForHttp(const std::wstring& address, HINTERNET request)
{
    if (!StartsWithNoCase(address.c_str(), L"https:")) return false;
    DWORD flags = 0;
    DWORD size = sizeof flags;
    if (!InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size)) return false;
    return (flags & SECURITY_FLAG_SECURE) == 0;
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
        AttemptOutcome outcome;
        const download_rules::SessionChoice choice = download_rules::SessionForAttempt(attempt);
        session = InternetOpenW(choice.agent, choice.systemProxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
                                nullptr, nullptr, 0);
        if (!session) {
            // Treated like a failure to open the address: this attempt is lost, the next may work.
            outcome.error = GetLastError();
            AppendFailure(L"||_Exception caught:", outcome.error);
            LogFailedAttempt(job, attempt, outcome);
            Sleep(kRetryPauseMs);
            continue;
        }
        DWORD timeout = kTimeoutMs;
        InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);

        const bool resuming = Resumable(job.part);
        const std::wstring headers = resuming ? download_rules::ResumeHeaders(job.part.good, job.part.validator) : L"";
        HINTERNET request = InternetOpenUrlW(session, job.address.c_str(), resuming ? headers.c_str() : nullptr,
                                             resuming ? static_cast<DWORD>(-1) : 0, flags, 1);
        if (!request) {
            outcome.error = GetLastError();
            if (outcome.error) {
                AppendFailure(L"||_Exception caught:", outcome.error);
            } else {
                Append(L"||_OpenURL gets NULL_");
                outcome.problem = L"no answer object";
            }
            LogFailedAttempt(job, attempt, outcome);
            Sleep(kRetryPauseMs);
            continue;
        }
        if (LeftHttpsForHttp(job.address, request)) {
            // What the library of a user's machine refuses by itself: the package must not come
            // over a plain connection once the brand asked for a protected one.
            InternetCloseHandle(request);
            outcome.error = ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
            AppendFailure(L"||_Exception caught:", outcome.error);
            LogFailedAttempt(job, attempt, outcome);
            Sleep(kRetryPauseMs);
            continue;
        }
        DWORD status = 200;
        DWORD statusSize = sizeof status;
        const bool known =
            HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr);
        outcome.status = status;
        if (known && status == HTTP_STATUS_PARTIAL_CONTENT && resuming) {
            done = TransferRest(job, request, file, outcome);
        } else if (!known || status < 300) {
            done = TransferWholeBody(job, request, file, outcome);
            // A longer body of an earlier attempt must not stay behind this one's bytes.
            if (done) SetEndOfFile(file);
        } else {
            Append(base::Format(L"||_OpenURL HTTP response failure: %d", status));
            if (status == HTTP_STATUS_PROXY_AUTH_REQ) {
                UpdateStatus([](DownloadStatus& record) { record.proxyAuthenticationAsked = true; });
            }
            // The server cannot give the rest of this file (it is shorter now): start again.
            if (status == kRangeNotSatisfiable) ForgetPartial(job);
            Sleep(kRetryPauseMs);
        }
        InternetCloseHandle(request);
        if (!done) LogFailedAttempt(job, attempt, outcome);
    }
    if (session) InternetCloseHandle(session);
    return done;
}

HANDLE OpenPackageFile(DownloadJob& job)
{
    HANDLE file = OpenKeptPartial(job, &job.part);
    if (file != INVALID_HANDLE_VALUE) {
        job.filePath = job.localPath;
        CLogger::Log(L"DownloadThread", __LINE__, false, L"Download %d continues %s from byte %lld of %lld", job.number,
                     job.localPath, job.part.good, job.part.total);
        return file;
    }
    DeleteFileW(RecordPath(job.localPath).c_str());
    job.filePath = job.localPath;
    file = CreateLocalFile(job.localPath);
    if (file != INVALID_HANDLE_VALUE) return file;
    wchar_t folder[MAX_PATH] = L"";
    const bool haveFolder = SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, FALSE);
    const std::wstring fallback = haveFolder ? std::wstring(folder) + L"\\" + job.brandName + L"bundle.zip" : std::wstring();
    UpdateStatus([&fallback](DownloadStatus& status) {
        status.usedCacheFolder = true;
        status.fallbackPath = fallback;
    });
    if (!haveFolder) return INVALID_HANDLE_VALUE;
    DeleteFileW(RecordPath(fallback).c_str());
    job.filePath = fallback;
    return CreateLocalFile(fallback);
}

DWORD RunDownload(DownloadJob& job)
{
    HANDLE file = OpenPackageFile(job);
    if (file == INVALID_HANDLE_VALUE) {
        StoreDuration(job);
        job.Post(kDownloadCompleteMessage, kDownloadLocalFileFailed);
        return static_cast<DWORD>(-1);
    }
    const bool done = RunAttempts(job, file);
    CloseHandle(file);
    // The record goes with a finished file; after a failure it stays for whoever continues it.
    if (done) job.part.good = 0;
    SaveRecord(job.filePath, job.part);
    SetPartialLeftHere(Resumable(job.part) ? job.filePath : std::wstring());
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
        status.startOffset = 0;
        if (downloadNumber == 0) {
            status.errorText = L" ";
            status.proxyAuthenticationAsked = false;
        }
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

void DiscardPartialDownload(const std::wstring& localPath)
{
    DeleteFileW(RecordPath(localPath).c_str());
    if (IsPartialLeftHere(localPath)) SetPartialLeftHere(std::wstring());
}

std::int64_t PartialDownloadLength(const std::wstring& localPath)
{
    ResumeRecord record;
    return LoadRecord(localPath, &record) ? record.good : 0;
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
