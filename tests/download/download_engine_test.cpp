#include "download/download_engine.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <shlobj.h>
#include <wininet.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "download/message_recorder.h"
#include "download/package_server.h"
#include "support/registry_sandbox.h"
#include "support/win_test_util.h"

namespace {

using testutil::PackageServer;
using testutil::PatternBytes;
using testutil::PostedMessage;

constexpr UINT kStart = kDownloadStartMessage;
constexpr UINT kProgress = kDownloadProgressMessage;
constexpr UINT kComplete = kDownloadCompleteMessage;

std::wstring SystemText(DWORD error)
{
    wchar_t buffer[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                   GetModuleHandleW(L"wininet.dll"), error, 0, buffer, 512, nullptr);
    return std::wstring(buffer).substr(0, 255);
}

std::wstring Repeat(const std::wstring& text, int times)
{
    std::wstring out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The messages of one attempt that got a body: the start, a progress message per 4096-byte block
// with the count before it, and the final count.
std::vector<PostedMessage> Attempt(int number, LPARAM expected, size_t bodySize)
{
    std::vector<PostedMessage> out{{kStart, WPARAM(number), expected}};
    for (size_t done = 0; done < bodySize; done += 4096) out.push_back({kProgress, WPARAM(number), LPARAM(done)});
    out.push_back({kProgress, WPARAM(number), LPARAM(bodySize)});
    return out;
}

std::vector<PostedMessage> operator+(std::vector<PostedMessage> a, const std::vector<PostedMessage>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<PostedMessage> Complete(int number, LPARAM result) { return {{kComplete, WPARAM(number), result}}; }

std::vector<PostedMessage> Times(const std::vector<PostedMessage>& part, int times)
{
    std::vector<PostedMessage> out;
    for (int i = 0; i < times; ++i) out = out + part;
    return out;
}

std::string Agent(const testutil::RecordedRequest& r) { return r.Header("User-Agent"); }

class DownloadEngineTest : public testing::Test {
protected:
    static void SetBrandName(const std::wstring& name) { TailParserST::GetInstance()->Data().BRAND_NAME = name; }
    void TearDown() override { SetBrandName(savedBrand_); }

    void SetUp() override
    {
        server_ = &PackageServer::Shared();
        ASSERT_GT(server_->port(), 0) << "the package server did not start: " << server_->failure();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        static int runs = 0;  // a fresh tag on every run, so a repeated test starts from scratch
        tag_ = std::string("/") + info->test_suite_name() + "." + info->name() + "-" + std::to_string(++runs) + "/";
        for (char& c : tag_) {
            if (c == '\\') c = '_';
        }
        brand_ = base::Format(L"QuenloTest%u_", GetCurrentProcessId());
        savedBrand_ = TailParserST::GetInstance()->Data().BRAND_NAME.str();
        SetBrandName(brand_);
        SetDownloadStatus(DownloadStatus{});
        // The benchmark's variants can be run through the whole suite to compare them.
        wchar_t value[32] = L"";
        if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_READ_SIZE", value, 32)) download_tuning::SetReadSize(_wtoi(value));
        if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_CACHE_WRITE", value, 32)) download_tuning::SetCacheWrite(_wtoi(value) != 0);
        path_ = dir_.Join(L"bundle.zip");
    }

    std::wstring Url(const std::string& query) { return server_->Url(tag_ + "bundle.zip?" + query); }
    std::vector<testutil::RecordedRequest> Requests() { return server_->Requests(tag_); }

    // Runs one download to its end and waits until its thread has gone.
    void Download(const std::wstring& url, int number = 0, unsigned char* stop = nullptr, DWORD timeoutMs = 90000)
    {
        const size_t before = recorder_.messages().size();
        ASSERT_TRUE(DownloadAsync(stop, url, path_, recorder_.window(), number));
        ASSERT_TRUE(recorder_.WaitFor(kComplete, timeoutMs, before)) << "no end message";
        for (int i = 0; i < 500 && IsDownloadRunning(number); ++i) Sleep(10);
        ASSERT_FALSE(IsDownloadRunning(number));
        recorder_.Drain();
    }

    const std::vector<PostedMessage>& Messages() const { return recorder_.messages(); }
    std::wstring ErrorText() const { return GetDownloadStatus().errorText; }

    PackageServer* server_ = nullptr;
    std::string tag_;
    std::wstring brand_;
    std::wstring savedBrand_;
    testutil::TempDir dir_;
    std::wstring path_;
    testutil::MessageRecorder recorder_{kStart, kComplete};
};

// Bodies that fit the expected length or not, with the messages each must produce.
struct BodyCase {
    const char* name;
    const char* query;
    size_t bodySize;
    LPARAM expected;  // lParam of the start message
    bool succeeds;
};

class DownloadBodyTest : public DownloadEngineTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(DownloadBodyTest, PostsTheBlocksAndWritesTheBody)
{
    const BodyCase& c = GetParam();
    Download(Url(c.query));
    const auto attempt = Attempt(0, c.expected, c.bodySize);
    if (c.succeeds) {
        EXPECT_EQ(Messages(), attempt + Complete(0, kDownloadSucceeded));
        EXPECT_EQ(ErrorText(), L" ");
        EXPECT_EQ(Requests().size(), 1u);
    } else {
        EXPECT_EQ(Messages(), Times(attempt, 8) + Complete(0, kDownloadAttemptsFailed));
        EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_Reading wrong file length", 8));
        EXPECT_EQ(Requests().size(), 8u);
    }
    // What the last attempt wrote stays on disk either way.
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(c.bodySize));
    EXPECT_EQ(GetDownloadStatus().address, Url(c.query));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadBodyTest,
    testing::Values(BodyCase{"TenThousand", "size=10000", 10000, 10000, true},
                    BodyCase{"ExactBlock", "size=4096", 4096, 4096, true},
                    BodyCase{"OneByte", "size=1", 1, 1, true},
                    // A missing length reads as 1, so only a 1-byte body passes without one.
                    BodyCase{"NoLengthOneByte", "size=1&nolength=1", 1, 1, true},
                    BodyCase{"NoLength", "size=5000&nolength=1", 5000, 1, false},
                    BodyCase{"Empty", "size=0", 0, 1, false},
                    // A declared length the connection never delivers.
                    BodyCase{"ShortBody", "size=6000&length=9000", 6000, 9000, false},
                    // Beyond the int range the length saturates; the body cannot match it.
                    BodyCase{"HugeLength", "size=3000&length=5000000000", 3000, INT_MAX, false}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadEngineTest, HttpFailuresTakeAllEightAttemptsAlternatingTheSessions)
{
    Download(Url("status=404"));
    EXPECT_EQ(Messages(), Complete(0, kDownloadAttemptsFailed));
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_OpenURL HTTP response failure: 404", 8));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 8u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(Agent(requests[i]), i % 2 == 0 ? "TORVELIN" : "X2TORVELINDL") << "attempt " << i + 1;
    }
    EXPECT_GE(GetDownloadStatus().duration, 0);
}

// The system's proxy settings of a hive of the test's own, so no other program sees them.
class ProxySettingsOverride {
public:
    explicit ProxySettingsOverride(const std::wstring& proxy)
    {
        HKEY settings = nullptr;
        RegCreateKeyExW(sandbox_.user(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings, nullptr);
        const DWORD enable = 1;
        RegSetValueExW(settings, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        RegSetValueExW(settings, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(proxy.c_str()),
                       static_cast<DWORD>((proxy.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(settings);
        active_ = sandbox_.RedirectUser();
    }
    bool active() const { return active_; }

private:
    testutil::RegistrySandbox sandbox_;
    bool active_ = false;
};

TEST_F(DownloadEngineTest, OddAttemptsUseTheSystemProxyAndEvenOnesGoDirect)
{
    // The package server doubles as the proxy: a proxied request names the whole address.
    {
        ProxySettingsOverride proxy(base::Format(L"127.0.0.1:%d", server_->port()));
        ASSERT_TRUE(proxy.active());
        Download(Url("status=404"));
    }
    const auto requests = server_->Requests("");
    std::vector<std::string> seen;
    for (const auto& r : requests) {
        if (r.target.find(tag_) != std::string::npos) seen.push_back(r.target.substr(0, 7) + " " + Agent(r));
    }
    const std::string proxied = "http:// TORVELIN";
    const std::string direct = tag_.substr(0, 7) + " X2TORVELINDL";
    EXPECT_EQ(seen, (std::vector<std::string>{proxied, direct, proxied, direct, proxied, direct, proxied, direct}));
}

TEST_F(DownloadEngineTest, ALaterAttemptSucceedsAfterServerErrors)
{
    Download(Url("size=10000&first=3&f_status=503"));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_OpenURL HTTP response failure: 503", 3));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(Agent(requests[2]), "TORVELIN");
    EXPECT_EQ(Agent(requests[3]), "X2TORVELINDL");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, ALongerBodyOfAFailedAttemptDoesNotStayBehindTheGoodOne)
{
    // The first answer has no length and 20000 bytes; the second is the real 10000-byte file.
    Download(Url("size=10000&first=1&f_size=20000&f_nolength=1"));
    EXPECT_EQ(Messages(), Attempt(0, 1, 20000) + Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(ErrorText(), L" ||_Reading wrong file length");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, ARefusedConnectionIsReportedWithTheSystemText)
{
    const std::wstring text = SystemText(ERROR_INTERNET_CANNOT_CONNECT);
    ASSERT_FALSE(text.empty());
    Download(base::Format(L"http://127.0.0.1:%d/bundle.zip", testutil::UnusedPort()));
    EXPECT_EQ(Messages(), Complete(0, kDownloadAttemptsFailed));
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_Exception caught:" + text, 8));
}

TEST_F(DownloadEngineTest, AnAddressTheLibraryCannotOpenFailsEveryAttempt)
{
    Download(L"nonsense://bundle.zip");
    EXPECT_EQ(Messages(), Complete(0, kDownloadAttemptsFailed));
    const std::wstring text = ErrorText();
    EXPECT_EQ(text.rfind(L" ||_Exception caught:", 0), 0u) << text;
    EXPECT_EQ(text, L" " + Repeat(text.substr(1, (text.size() - 1) / 8), 8));
}

TEST_F(DownloadEngineTest, ARedirectIsFollowed)
{
    const std::string target = tag_ + "moved.zip?size=10000";
    Download(Url("status=302&location=" + target));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(server_->Requests(target).size(), 1u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, ADroppedConnectionFailsThatAttemptOnly)
{
    // The first answer breaks off with a reset after 50000 of 100000 bytes. The library reports
    // that either as a failed read (then the part block is neither written nor counted and no
    // final count follows) or as the end of the body; the outcome varies from run to run.
    Download(Url("size=100000&first=1&f_drop=50000"));
    std::vector<PostedMessage> failedRead{{kStart, 0, 100000}};
    for (LPARAM done = 0; done < 49152; done += 4096) failedRead.push_back({kProgress, 0, done});
    const auto tail = Attempt(0, 100000, 100000) + Complete(0, kDownloadSucceeded);
    if (ErrorText() == L" ||_Reading wrong file length") {
        EXPECT_EQ(Messages(), Attempt(0, 100000, 50000) + tail);
    } else {
        EXPECT_EQ(ErrorText(), L" ||_Exception caught on downloadFile:" + SystemText(WSAECONNRESET));
        EXPECT_EQ(Messages(), failedRead + tail);
    }
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(100000));
}

TEST_F(DownloadEngineTest, ASlowServerWithinTheTimeoutsSucceeds)
{
    // Three seconds before the first byte, then small pieces with pauses between them.
    Download(Url("size=12000&stall=3000&chunk=1500&delay=150"));
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]);
    EXPECT_EQ(ErrorText(), L" ");
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(12000));
}

TEST_F(DownloadEngineTest, TheStopFlagEndsTheTransferButNotTheAttempts)
{
    unsigned char stop = 0;
    const size_t size = 1 << 20;
    recorder_.OnMessage([&stop](const PostedMessage& m) {
        if (m.message == kProgress && m.lParam >= 16384) stop = 1;
    });
    Download(Url("size=1048576&chunk=4096&delay=10"), 0, &stop);
    const auto& messages = Messages();
    // Attempt 1 stops part way; the other seven still ask and end at once.
    size_t i = 0;
    ASSERT_EQ(messages[i++], (PostedMessage{kStart, 0, LPARAM(size)}));
    LPARAM last = -1;
    while (i < messages.size() && messages[i].message == kProgress) last = messages[i++].lParam;
    EXPECT_GE(last, 16384);
    EXPECT_LT(last, LPARAM(size));
    const auto rest = std::vector<PostedMessage>(messages.begin() + i, messages.end());
    EXPECT_EQ(rest, Times({{kStart, 0, LPARAM(size)}, {kProgress, 0, 0}}, 7) + Complete(0, kDownloadAttemptsFailed));
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_Reading wrong file length", 8));
    EXPECT_EQ(Requests().size(), 8u);
}

TEST_F(DownloadEngineTest, PauseHoldsTheTransferAndResumeContinuesWhereItWas)
{
    const size_t size = 256 * 1024;
    bool paused = false;
    size_t countAtPause = 0;
    recorder_.OnMessage([&](const PostedMessage& m) {
        if (!paused && m.message == kProgress && m.lParam >= 16384) {
            SuspendDownload(0);
            paused = true;
        }
    });
    ASSERT_TRUE(DownloadAsync(nullptr, Url("size=262144&chunk=4096&delay=5"), path_, recorder_.window(), 0));
    ASSERT_TRUE(recorder_.WaitFor(kProgress, 30000));
    for (int i = 0; i < 3000 && !paused; ++i) recorder_.PumpFor(10);
    ASSERT_TRUE(paused);
    recorder_.Drain();  // whatever was posted before the pause took hold
    countAtPause = Messages().size();
    recorder_.PumpFor(1500);
    EXPECT_EQ(Messages().size(), countAtPause) << "messages arrived while paused";
    EXPECT_TRUE(IsDownloadRunning(0));
    SuspendDownload(0);   // a second pause ...
    ResumeDownload(7);    // ... and a number with no download change nothing
    recorder_.PumpFor(300);
    EXPECT_EQ(Messages().size(), countAtPause);
    ResumeDownload(0);
    ASSERT_TRUE(recorder_.WaitFor(kComplete, 60000));
    EXPECT_EQ(Messages(), Attempt(0, LPARAM(size), size) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(size));
    for (int i = 0; i < 500 && IsDownloadRunning(0); ++i) Sleep(10);
}

TEST_F(DownloadEngineTest, AProtectedExistingFileIsOverwritten)
{
    const std::string old(30000, 'x');
    ASSERT_TRUE(testutil::WriteText(path_, old));
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    Download(Url("size=10000"));
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]);
    EXPECT_EQ(ErrorText(), L" ");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
    EXPECT_EQ(GetFileAttributesW(path_.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
}

bool InInternetCache(const std::wstring& url)
{
    DWORD size = 0;
    if (GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size)) return true;
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The package is on disk once, in its own file; the cache copy the library would otherwise keep
// is counted by no disk-space check. The library's own default shows the probe can see one.
TEST_F(DownloadEngineTest, ThePackageIsNotCopiedIntoTheInternetCache)
{
    if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_CACHE_WRITE", nullptr, 0)) GTEST_SKIP() << "cache write set from outside";
    Download(Url("size=70000"));
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]);
    EXPECT_FALSE(InInternetCache(Url("size=70000")));

    download_tuning::SetCacheWrite(true);
    Download(Url("size=70001"));
    download_tuning::SetCacheWrite(false);
    EXPECT_TRUE(InInternetCache(Url("size=70001")));
}

std::wstring CacheFolder()
{
    wchar_t folder[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, TRUE);
    return folder;
}

TEST_F(DownloadEngineTest, ALocalFileThatCannotBeCreatedFallsBackToTheCacheFolder)
{
    path_ = dir_.Join(L"missing\\bundle.zip");
    const std::wstring fallback = CacheFolder() + L"\\" + brand_ + L"bundle.zip";
    ASSERT_FALSE(CacheFolder().empty());
    DeleteFileW(fallback.c_str());
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_TRUE(GetDownloadStatus().usedCacheFolder);
    EXPECT_EQ(GetDownloadStatus().fallbackPath, fallback);
    EXPECT_EQ(testutil::ReadBytes(fallback), PatternBytes(10000));
    EXPECT_EQ(ErrorText(), L" Local file creation using CFile failed: ErrCode = 3 " + SystemText(ERROR_PATH_NOT_FOUND) +
                               L" CreateFile returned INVALID_HANDLE_VALUE");
    EXPECT_FALSE(testutil::FileExists(path_));
    DeleteFileW(fallback.c_str());
}

TEST_F(DownloadEngineTest, NoLocalFileAtAllEndsWithoutAsking)
{
    path_ = dir_.Join(L"missing\\bundle.zip");
    SetBrandName(L"no-such-folder\\");
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Complete(0, kDownloadLocalFileFailed));
    EXPECT_TRUE(GetDownloadStatus().usedCacheFolder);
    EXPECT_EQ(GetDownloadStatus().fallbackPath, CacheFolder() + L"\\no-such-folder\\bundle.zip");
    const std::wstring once = L"Local file creation using CFile failed: ErrCode = 3 " + SystemText(ERROR_PATH_NOT_FOUND) +
                              L" CreateFile returned INVALID_HANDLE_VALUE";
    EXPECT_EQ(ErrorText(), L" " + once + once);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DownloadEngineTest, ALockedFileIsWrittenThroughTheSecondOpen)
{
    // Someone reads the file and lets others write: the exclusive open fails, the shared one
    // works, and the file ends with exactly the download even though it was longer before.
    ASSERT_TRUE(testutil::WriteText(path_, std::string(30000, 'x')));
    base::FileHandle reader(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_FALSE(GetDownloadStatus().usedCacheFolder);
    EXPECT_EQ(ErrorText(), L" Local file creation using CFile failed: ErrCode = 11 " + SystemText(ERROR_SHARING_VIOLATION));
    reader.reset();
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, TheFirstDownloadResetsTheTraceAndTheRetryExtendsIt)
{
    DownloadStatus before;
    before.errorText = L"left from before";
    SetDownloadStatus(before);
    Download(Url("status=404"), 0);
    const std::wstring first = L" " + Repeat(L"||_OpenURL HTTP response failure: 404", 8);
    EXPECT_EQ(ErrorText(), first);
    Download(Url("status=500"), 1);
    EXPECT_EQ(ErrorText(), first + Repeat(L"||_OpenURL HTTP response failure: 500", 8));
    EXPECT_EQ(Messages().back(), Complete(1, kDownloadAttemptsFailed)[0]);
    Download(Url("size=10"), 0);
    EXPECT_EQ(ErrorText(), L" ");
}

// How often each entry occurs in a trace made of the leading blank and whole entries; false when
// the trace holds anything else, such as a piece of an entry.
bool CountEntries(const std::wstring& trace, const std::vector<std::wstring>& entries, std::vector<int>* counts)
{
    counts->assign(entries.size(), 0);
    if (trace.rfind(L" ", 0) != 0) return false;
    for (size_t at = 1; at < trace.size();) {
        size_t i = 0;
        while (i < entries.size() && trace.compare(at, entries[i].size(), entries[i]) != 0) ++i;
        if (i == entries.size()) return false;
        ++(*counts)[i];
        at += entries[i].size();
    }
    return true;
}

TEST_F(DownloadEngineTest, TwoDownloadsAtOnceLeaveAWholeRecordToEveryRead)
{
    // Both fail every attempt, so both threads append to the trace while this thread reads the
    // record over and over: each read sees whole entries only, and in the end no entry is lost.
    const std::vector<std::wstring> entries = {L"||_OpenURL HTTP response failure: 404",
                                               L"||_OpenURL HTTP response failure: 500"};
    ASSERT_TRUE(DownloadAsync(nullptr, Url("status=404"), path_, recorder_.window(), 0));
    ASSERT_TRUE(DownloadAsync(nullptr, Url("status=500"), dir_.Join(L"second.zip"), recorder_.window(), 1));
    std::vector<int> counts;
    int reads = 0;
    while (IsDownloadRunning(0) || IsDownloadRunning(1)) {
        const DownloadStatus status = GetDownloadStatus();
        ASSERT_TRUE(CountEntries(status.errorText, entries, &counts)) << status.errorText;
        ++reads;
        recorder_.PumpFor(1);
    }
    recorder_.Drain();
    EXPECT_GT(reads, 1) << "the record was not read while the downloads ran";
    ASSERT_TRUE(CountEntries(ErrorText(), entries, &counts)) << ErrorText();
    EXPECT_EQ(counts, (std::vector<int>{8, 8}));
    std::vector<PostedMessage> ends;
    for (const PostedMessage& m : Messages()) {
        if (m.message == kComplete) ends.push_back(m);
    }
    std::sort(ends.begin(), ends.end(), [](const PostedMessage& a, const PostedMessage& b) { return a.wParam < b.wParam; });
    EXPECT_EQ(ends, Complete(0, kDownloadAttemptsFailed) + Complete(1, kDownloadAttemptsFailed));
    EXPECT_EQ(GetDownloadStatus().address, Url("status=500"));
    EXPECT_EQ(Requests().size(), 16u);
}

TEST_F(DownloadEngineTest, WithoutAWindowTheDownloadStillRuns)
{
    ASSERT_TRUE(DownloadAsync(nullptr, Url("size=10000"), path_, nullptr, 5));
    for (int i = 0; i < 3000 && IsDownloadRunning(5); ++i) Sleep(10);
    EXPECT_FALSE(IsDownloadRunning(5));
    recorder_.Drain();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, EveryDownloadAsksTheServerAgainWithoutConditions)
{
    Download(Url("size=10000&cache=1"));
    Download(Url("size=10000&cache=1"));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("If-None-Match"), "");
    EXPECT_EQ(requests[1].Header("If-Modified-Since"), "");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

}  // namespace
