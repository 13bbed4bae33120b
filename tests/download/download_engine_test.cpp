/*
 * Drives the download engine against a local package server and checks the posted messages, the
 * error trace, the requests the server saw and the bytes on disk. The query of an address tells
 * the server how to behave, for instance to cut or delay its answer. Download starts the engine's
 * thread, waits for its end message and then for the thread itself, so a test reads a settled
 * state. Brand name and status record are process-wide, so the fixture sets both before each test.
 * Helper functions build the expected message lists for whole and for continued attempts.
 */
#include "download/download_engine.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/win_handles.h"
#include "config/tail_parser.h"
#include "download/message_recorder.h"
#include "download/package_server.h"
#include "download/download_rules.h"
#include "support/log_reader.h"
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
    // The message table of wininet.dll holds the library's own texts and the system holds the
    // others, so both sources are asked. The text keeps its closing line break, and the cut to 255
    // characters matches what the trace holds. If the call fails, the result is empty.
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
    // Attempt(0, 10000, 10000) gives the start with 10000, then progress 0, 4096, 8192 and 10000.
    // An empty body gives the start and a single progress 0.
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

// A list of one, so that it can be added to an attempt; tests that look at the end message alone
// take element [0].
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
    // The brand name lives in the one shared TailParserST, where the engine picks it up for the
    // name of its fallback file.
    static void SetBrandName(const std::wstring& name) { TailParserST::GetInstance()->Data().BRAND_NAME = name; }
    void TearDown() override { SetBrandName(savedBrand_); }

    void SetUp() override
    {
        server_ = &PackageServer::Shared();
        ASSERT_GT(server_->port(), 0) << "the package server did not start: " << server_->failure();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        static int runs = 0;  // a fresh tag on every run, so a repeated test starts from scratch
        // The tag leads the paths this test asks for, so Requests can pick its own entries out of
        // the shared server's list.
        tag_ = std::string("/") + info->test_suite_name() + "." + info->name() + "-" + std::to_string(++runs) + "/";
        for (char& c : tag_) {
            if (c == '\\') c = '_';
        }
        // The process id keeps two runs of the program from sharing a fallback file in the cache
        // folder.
        brand_ = base::Format(L"QuenloTest%u_", GetCurrentProcessId());
        savedBrand_ = TailParserST::GetInstance()->Data().BRAND_NAME.str();
        SetBrandName(brand_);
        // The status outlives a download and a retry extends it, so it is emptied before each
        // test.
        SetDownloadStatus(DownloadStatus{});
        // The benchmark's variants can be run through the whole suite to compare them.
        wchar_t value[32] = L"";
        if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_READ_SIZE", value, 32)) download_tuning::SetReadSize(_wtoi(value));
        if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_CACHE_WRITE", value, 32)) download_tuning::SetCacheWrite(_wtoi(value) != 0);
        path_ = dir_.Join(L"bundle.zip");
    }

    // Parameters such as size, status and cut shape an answer. Those with f_ replace them for the
    // first answers, as many as first says: first=3&f_status=503 gives three 503 answers and then
    // the normal one.
    std::wstring Url(const std::string& query) { return server_->Url(tag_ + "bundle.zip?" + query); }
    std::vector<testutil::RecordedRequest> Requests() { return server_->Requests(tag_); }

    // Runs one download to its end and waits until its thread has gone.
    void Download(const std::wstring& url, int number = 0, unsigned char* stop = nullptr, DWORD timeoutMs = 90000)
    {
        // WaitFor looks only at messages from this position on, so the end message of an earlier
        // download in the same test is not taken for this one.
        const size_t before = recorder_.messages().size();
        // A failed assertion returns from this helper only, and the test that called it goes on
        // with its own checks.
        ASSERT_TRUE(DownloadAsync(stop, url, path_, recorder_.window(), number));
        ASSERT_TRUE(recorder_.WaitFor(kComplete, timeoutMs, before)) << "no end message";
        // The end message is posted while the thread still runs. Waiting up to 5 seconds (500
        // times 10 ms) lets it go before the number is used again or the caller's stop flag goes
        // out of scope.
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
    // Records the messages in the range from start to complete, which takes in the progress
    // messages too.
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
    // An attempt is judged after its body has ended, so one with a wrong length posts the same
    // start and progress messages as a good one.
    const auto attempt = Attempt(0, c.expected, c.bodySize);
    if (c.succeeds) {
        EXPECT_EQ(Messages(), attempt + Complete(0, kDownloadSucceeded));
        EXPECT_EQ(ErrorText(), L" ");
        EXPECT_EQ(Requests().size(), 1u);
    } else {
        EXPECT_EQ(Messages(), Times(attempt, 8) + Complete(0, kDownloadAttemptsFailed));
        // The trace starts with one blank and each failed attempt adds an entry opening with ||_,
        // so a lone blank means no failure.
        EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_Reading wrong file length", 8));
        EXPECT_EQ(Requests().size(), 8u);
    }
    // What the last attempt wrote stays on disk either way.
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(c.bodySize));
    EXPECT_EQ(GetDownloadStatus().address, Url(c.query));
}

// HugeLength declares 5000000000, above INT_MAX (2147483647), so the start message carries
// INT_MAX. Empty has length 0, which ends up like a missing one: the start message says 1 and the
// 0 bytes cannot match it.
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
    // An answer with an error status posts no start or progress message, so eight failures leave
    // the end message alone.
    EXPECT_EQ(Messages(), Complete(0, kDownloadAttemptsFailed));
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_OpenURL HTTP response failure: 404", 8));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 8u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        // Index 0 is attempt 1, so odd attempts carry the first agent name and even ones the
        // second.
        EXPECT_EQ(Agent(requests[i]), i % 2 == 0 ? "TORVELIN" : "X2TORVELINDL") << "attempt " << i + 1;
    }
    EXPECT_GE(GetDownloadStatus().duration, 0);
}

// The system's proxy settings of a hive of the test's own, so no other program sees them.
class ProxySettingsOverride {
public:
    // The values are written into the sandbox's hive before RedirectUser puts it in place, so the
    // library finds them complete.
    explicit ProxySettingsOverride(const std::wstring& proxy)
    {
        HKEY settings = nullptr;
        RegCreateKeyExW(sandbox_.user(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings, nullptr);
        const DWORD enable = 1;
        RegSetValueExW(settings, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        // The size of a REG_SZ value is in bytes and includes the closing null character.
        RegSetValueExW(settings, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(proxy.c_str()),
                       static_cast<DWORD>((proxy.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(settings);
        active_ = sandbox_.RedirectUser();
    }
    // A test must check this before it downloads; without the redirect the user's real settings
    // would apply.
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
    // The three 503 answers post nothing, so the list looks like a single good attempt; the trace
    // is where they show.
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
    // The first attempt has no length, so it expects 1 and fails after 20000 bytes. The second
    // writes 10000 over them, and the file has to be shortened as well or 10000 old bytes would
    // follow.
    EXPECT_EQ(Messages(), Attempt(0, 1, 20000) + Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(ErrorText(), L" ||_Reading wrong file length");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

TEST_F(DownloadEngineTest, ARefusedConnectionIsReportedWithTheSystemText)
{
    const std::wstring text = SystemText(ERROR_INTERNET_CANNOT_CONNECT);
    ASSERT_FALSE(text.empty());
    // Nothing listens on this port, so the connection itself fails. Errors while opening are
    // traced as "Exception caught:", those while reading the body as "Exception caught on
    // downloadFile:".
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
    // The library's wording is left open here: an eighth of the trace after the blank is taken as
    // one entry, and eight of them must give the whole trace again.
    EXPECT_EQ(text, L" " + Repeat(text.substr(1, (text.size() - 1) / 8), 8));
}

TEST_F(DownloadEngineTest, ARedirectIsFollowed)
{
    const std::string target = tag_ + "moved.zip?size=10000";
    Download(Url("status=302&location=" + target));
    // The redirect costs no attempt and posts nothing; the messages are those of the final
    // address.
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
    // 50000 bytes are 12 whole blocks (49152) and a part of 848. On a failed read the last
    // progress message is 45056, the count before the twelfth block.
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
    // A single request shows that neither the 3-second stall nor the pauses between the 8 pieces
    // of 1500 bytes ended the attempt.
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(12000));
}

TEST_F(DownloadEngineTest, TheStopFlagEndsTheTransferButNotTheAttempts)
{
    // The engine's thread reads this through a pointer, so it must live until the thread has
    // ended; Download waits for that.
    unsigned char stop = 0;
    const size_t size = 1 << 20;
    // The flag is raised once 16384 bytes are counted. The server needs about 2.5 seconds for its
    // 256 pieces at 10 ms each, so the stop falls in the middle of the transfer.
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
    // Each later attempt gets its answer, posts the start and the count 0, sees the flag and ends
    // with 0 bytes, which is a wrong length.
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
            // Pausing from inside the message handler holds the thread somewhere after 16384
            // bytes, not at a fixed point; messages already posted still arrive.
            SuspendDownload(0);
            paused = true;
        }
    });
    // Started directly, because Download would wait for the end and leave no room to pause.
    ASSERT_TRUE(DownloadAsync(nullptr, Url("size=262144&chunk=4096&delay=5"), path_, recorder_.window(), 0));
    ASSERT_TRUE(recorder_.WaitFor(kProgress, 30000));
    for (int i = 0; i < 3000 && !paused; ++i) recorder_.PumpFor(10);
    ASSERT_TRUE(paused);
    recorder_.Drain();  // whatever was posted before the pause took hold
    countAtPause = Messages().size();
    recorder_.PumpFor(1500);
    EXPECT_EQ(Messages().size(), countAtPause) << "messages arrived while paused";
    EXPECT_TRUE(IsDownloadRunning(0));
    // Pauses must not add up: the single ResumeDownload(0) below has to undo both.
    SuspendDownload(0);   // a second pause ...
    ResumeDownload(7);    // ... and a number with no download change nothing
    recorder_.PumpFor(300);
    EXPECT_EQ(Messages().size(), countAtPause);
    ResumeDownload(0);
    ASSERT_TRUE(recorder_.WaitFor(kComplete, 60000));
    EXPECT_EQ(Messages(), Attempt(0, LPARAM(size), size) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(size));
    // The thread may outlive its end message for a moment, so it is given time to go before the
    // fixture's members are destroyed.
    for (int i = 0; i < 500 && IsDownloadRunning(0); ++i) Sleep(10);
}

TEST_F(DownloadEngineTest, AProtectedExistingFileIsOverwritten)
{
    const std::string old(30000, 'x');
    // The old file is longer than the new one, so leftover bytes would show in the comparison.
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
    // Without a buffer the call cannot succeed for an existing entry; it fails with
    // ERROR_INSUFFICIENT_BUFFER, while an unknown address gives another error.
    if (GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size)) return true;
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// The package is on disk once, in its own file; the cache copy the library would otherwise keep
// is counted by no disk-space check. The library's own default shows the probe can see one.
TEST_F(DownloadEngineTest, ThePackageIsNotCopiedIntoTheInternetCache)
{
    // With the variable set, SetUp has already changed the engine's setting, and the first half
    // would no longer show the default.
    if (GetEnvironmentVariableW(L"QUENLO_DOWNLOAD_CACHE_WRITE", nullptr, 0)) GTEST_SKIP() << "cache write set from outside";
    Download(Url("size=70000"));
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]);
    EXPECT_FALSE(InInternetCache(Url("size=70000")));

    download_tuning::SetCacheWrite(true);
    // Another size gives another address, so this entry cannot be confused with that of the first
    // download.
    Download(Url("size=70001"));
    download_tuning::SetCacheWrite(false);
    EXPECT_TRUE(InInternetCache(Url("size=70001")));
}

std::wstring CacheFolder()
{
    wchar_t folder[MAX_PATH] = L"";
    // TRUE creates the folder when it is missing. If the call fails the name stays empty, which a
    // caller can check.
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_INTERNET_CACHE, TRUE);
    return folder;
}

TEST_F(DownloadEngineTest, ALocalFileThatCannotBeCreatedFallsBackToTheCacheFolder)
{
    path_ = dir_.Join(L"missing\\bundle.zip");
    // The brand name is put directly before the file name, with no separator.
    const std::wstring fallback = CacheFolder() + L"\\" + brand_ + L"bundle.zip";
    ASSERT_FALSE(CacheFolder().empty());
    // A file left by an earlier run would hide a fallback that wrote nothing. The cache folder is
    // outside dir_, so the test also deletes the file at its end.
    DeleteFileW(fallback.c_str());
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_TRUE(GetDownloadStatus().usedCacheFolder);
    EXPECT_EQ(GetDownloadStatus().fallbackPath, fallback);
    EXPECT_EQ(testutil::ReadBytes(fallback), PatternBytes(10000));
    // Two ways of opening the path are tried and each leaves its text; the fallback then opens at
    // once and adds nothing.
    EXPECT_EQ(ErrorText(), L" Local file creation using CFile failed: ErrCode = 3 " + SystemText(ERROR_PATH_NOT_FOUND) +
                               L" CreateFile returned INVALID_HANDLE_VALUE");
    EXPECT_FALSE(testutil::FileExists(path_));
    DeleteFileW(fallback.c_str());
}

TEST_F(DownloadEngineTest, NoLocalFileAtAllEndsWithoutAsking)
{
    path_ = dir_.Join(L"missing\\bundle.zip");
    // The closing backslash turns the brand into a folder that does not exist, so the fallback
    // path fails like the first one.
    SetBrandName(L"no-such-folder\\");
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Complete(0, kDownloadLocalFileFailed));
    EXPECT_TRUE(GetDownloadStatus().usedCacheFolder);
    EXPECT_EQ(GetDownloadStatus().fallbackPath, CacheFolder() + L"\\no-such-folder\\bundle.zip");
    const std::wstring once = L"Local file creation using CFile failed: ErrCode = 3 " + SystemText(ERROR_PATH_NOT_FOUND) +
                              L" CreateFile returned INVALID_HANDLE_VALUE";
    // One pair of texts for the given path and one for the fallback.
    EXPECT_EQ(ErrorText(), L" " + once + once);
    // The local file is opened before the server is asked, so without one no request goes out.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DownloadEngineTest, ALockedFileIsWrittenThroughTheSecondOpen)
{
    // Someone reads the file and lets others write: the exclusive open fails, the shared one
    // works, and the file ends with exactly the download even though it was longer before.
    ASSERT_TRUE(testutil::WriteText(path_, std::string(30000, 'x')));
    // Sharing read and write lets a second writer in, but an open that shares nothing itself
    // collides with this handle.
    base::FileHandle reader(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    Download(Url("size=10000"));
    EXPECT_EQ(Messages(), Attempt(0, 10000, 10000) + Complete(0, kDownloadSucceeded));
    EXPECT_FALSE(GetDownloadStatus().usedCacheFolder);
    // 11 is the file exception's own cause code for a sharing violation, not the system's error
    // number, which is 32. The second open works, so no CreateFile text follows.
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
    // Number 1 is the retry: it keeps the trace of number 0 and appends its own eight entries.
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
    // Position 0 is the blank; from 1 on, whole entries must follow each other without a gap.
    for (size_t at = 1; at < trace.size();) {
        size_t i = 0;
        while (i < entries.size() && trace.compare(at, entries[i].size(), entries[i]) != 0) ++i;
        // No known entry starts here, so the trace holds a torn or foreign piece.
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
    // Number 0 goes first because a first download resets the trace; started second, it could wipe
    // entries of number 1.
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
    // The threads end in either order, so the end messages are sorted by download number.
    std::sort(ends.begin(), ends.end(), [](const PostedMessage& a, const PostedMessage& b) { return a.wParam < b.wParam; });
    EXPECT_EQ(ends, Complete(0, kDownloadAttemptsFailed) + Complete(1, kDownloadAttemptsFailed));
    EXPECT_EQ(GetDownloadStatus().address, Url("status=500"));
    EXPECT_EQ(Requests().size(), 16u);
}

TEST_F(DownloadEngineTest, WithoutAWindowTheDownloadStillRuns)
{
    ASSERT_TRUE(DownloadAsync(nullptr, Url("size=10000"), path_, nullptr, 5));
    // With no message to wait for, the running state is polled for up to 30 seconds.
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
    // A condition could bring back a 304 answer without a body, and there would be nothing to
    // write.
    EXPECT_EQ(requests[1].Header("If-None-Match"), "");
    EXPECT_EQ(requests[1].Header("If-Modified-Since"), "");
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(10000));
}

// ---- Continuing a download where an attempt stopped ----

// The server's body of a file that changed version times (version 0 is the plain pattern).
std::vector<char> VersionBytes(size_t size, int version)
{
    std::vector<char> bytes = PatternBytes(size);
    // Version 0 changes nothing (b ^ 0) and version 1 flips the bits of 37 in each byte, so old
    // and new bytes differ at every position.
    for (char& b : bytes) b = static_cast<char>(b ^ ((37 * version) & 0xFF));
    return bytes;
}

// The messages of an attempt that continues from byte from of total.
std::vector<PostedMessage> Continued(int number, LPARAM total, LPARAM from)
{
    std::vector<PostedMessage> out{{kStart, WPARAM(number), total}};
    // Counts go on from the kept bytes: Continued(0, 100000, 40000) gives 40000, 44096 and so on,
    // then 100000. The start message still carries the whole length.
    for (LPARAM done = from; done < total; done += 4096) out.push_back({kProgress, WPARAM(number), done});
    out.push_back({kProgress, WPARAM(number), total});
    return out;
}

// The start N of a request's "Range: bytes=N-", -1 without one.
long long RangeStart(const testutil::RecordedRequest& r)
{
    const std::string range = r.Header("Range");
    // An empty header fails the first test, so back() is never called on an empty string. For
    // bytes=40000- the result is 40000, as stoll stops at the dash.
    if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return -1;
    return std::stoll(range.substr(6));
}

// The messages from the k-th start message on (k from 0).
std::vector<PostedMessage> FromStart(const std::vector<PostedMessage>& messages, int k)
{
    for (size_t i = 0; i < messages.size(); ++i) {
        // k falls only on start messages, because && stops early on the others. With k = 1 the
        // first start brings it to 0 and the second one matches.
        if (messages[i].message == kStart && k-- == 0) return {messages.begin() + i, messages.end()};
    }
    return {};
}

// What an attempt cut by a reset leaves in the trace: the library reports the reset either as a
// failed read or as the end of the body.
bool IsCutText(const std::wstring& text)
{
    return text == L"||_Reading wrong file length" || text == L"||_Exception caught on downloadFile:" + SystemText(WSAECONNRESET);
}

struct ResumeCase {
    const char* name;
    const char* query;   // the first answer breaks off after 40000 of 100000 bytes
    const char* ifRange; // what the second request must send as If-Range
    bool continues;      // the second answer continues the file
    // 2 when the second answer gave the file, 3 when that result was refused and the file fetched
    // again.
    size_t requests;
    const wchar_t* laterTrace;  // the trace after the cut attempt's text
    int version;         // the version of the file the download ends with
};

class DownloadResumeTest : public DownloadEngineTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloadResumeTest, TheNextAttemptAsksForTheRestAndContinuesOnlyWhenTheAnswerFits)
{
    const ResumeCase& c = GetParam();
    const size_t size = 100000;
    Download(Url("size=100000&" + std::string(c.query) + "&first=1&f_cut=40000"));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(RangeStart(requests[0]), -1);
    const long long from = RangeStart(requests[1]);
    // How much arrives before the reset varies, so the start is only bounded here and then used to
    // build the expected messages.
    EXPECT_GT(from, 0);
    EXPECT_LE(from, 40000);
    EXPECT_EQ(requests[1].Header("If-Range"), c.ifRange);
    if (c.requests == 3) {
        EXPECT_EQ(RangeStart(requests[2]), -1) << "a refused continuation starts again from 0";
    }

    // Each request in these cases posts a start message, so the last attempt is number requests -
    // 1, counted from 0.
    const auto last = FromStart(Messages(), static_cast<int>(c.requests) - 1);
    if (c.continues) {
        EXPECT_EQ(last, Continued(0, size, LPARAM(from)) + Complete(0, kDownloadSucceeded));
    } else {
        EXPECT_EQ(last, Attempt(0, size, size) + Complete(0, kDownloadSucceeded));
    }
    const std::wstring trace = ErrorText();
    const size_t tail = wcslen(c.laterTrace);
    // The subtraction below is unsigned and would wrap around on a shorter trace.
    ASSERT_GE(trace.size(), 1 + tail);
    EXPECT_TRUE(IsCutText(trace.substr(1, trace.size() - 1 - tail))) << trace;
    EXPECT_EQ(trace.substr(trace.size() - tail), c.laterTrace);
    EXPECT_EQ(testutil::ReadBytes(path_), VersionBytes(size, c.version));
    EXPECT_FALSE(testutil::FileExists(path_ + L".resume"));
}

// A weak ETag does not vouch for identical bytes, so If-Range falls back to the date. In
// DigestMismatch the second answer is accepted and written to the end; the digest is compared
// afterwards, and the third request starts from 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadResumeTest,
    testing::Values(
        ResumeCase{"ETag", "ranges=etag", "\"r100000-0\"", true, 2, L"", 0},
        ResumeCase{"LastModified", "ranges=lastmod", "Mon, 01 Jan 2024 10:00:00 GMT", true, 2, L"", 0},
        ResumeCase{"WeakETagFallsBackToTheDate", "ranges=weak", "Mon, 01 Jan 2024 10:00:00 GMT", true, 2, L"", 0},
        ResumeCase{"Md5Checked", "ranges=etag&digest=md5", "\"r100000-0\"", true, 2, L"", 0},
        ResumeCase{"DigestChecked", "ranges=etag&digest=sha256", "\"r100000-0\"", true, 2, L"", 0},
        ResumeCase{"ReprDigestChecked", "ranges=etag&digest=repr", "\"r100000-0\"", true, 2, L"", 0},
        // The server answers the whole file (200): it is written from byte 0 as before.
        ResumeCase{"RangeIgnored", "ranges=etag&norange=1", "\"r100000-0\"", false, 2, L"", 0},
        // The file changed: If-Range makes the server send the new one whole.
        ResumeCase{"FileChanged", "ranges=etag&change=1", "\"r100000-0\"", false, 2, L"", 1},
        // The continued file does not match the digest the first answer gave.
        ResumeCase{"DigestMismatch", "ranges=etag&digest=repr&baddigest=1", "\"r100000-0\"", false, 3,
                   L"||_Resumed file differs from its digest", 0}),
    [](const testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadEngineTest, APartialAnswerWithAWrongStartIsRefusedAndTheFileStartsAgain)
{
    Download(Url("size=100000&ranges=etag&badstart=1000&first=1&f_cut=40000"));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    const long long from = RangeStart(requests[1]);
    ASSERT_GT(from, 0);
    // The server shifts its start by 1000: asked for byte 32768, it would answer bytes
    // 33768-99999/100000, and accepting that would leave 1000 bytes of the file unfilled.
    const std::wstring refused = base::Format(L"||_Resume refused: bytes %lld-99999/100000", from + 1000);
    const std::wstring trace = ErrorText();
    ASSERT_GT(trace.size(), refused.size());
    EXPECT_EQ(trace.substr(trace.size() - refused.size()), refused);
    // The refused answer posts nothing; the third attempt is a whole one.
    EXPECT_EQ(FromStart(Messages(), 1), Attempt(0, 100000, 100000) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(100000));
}

TEST_F(DownloadEngineTest, AServerThatCutsEveryConnectionIsReadPieceByPiece)
{
    const size_t size = 300000;
    Download(Url("size=300000&ranges=etag&cut=65536"));
    const auto requests = Requests();
    // 300000 / 65536 is a little over 4.5, so five connections are needed, which the eight
    // attempts allow.
    ASSERT_EQ(requests.size(), 5u);
    std::vector<PostedMessage> expected;
    long long received = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const long long from = i == 0 ? 0 : RangeStart(requests[i]);
        // An attempt reaches as far as the next request's start; the last one reaches the end of
        // the file.
        const long long to = i + 1 < requests.size() ? RangeStart(requests[i + 1]) : static_cast<long long>(size);
        ASSERT_GE(from, 0);
        EXPECT_GT(to, from) << "each attempt continues where the last one stopped";
        EXPECT_LE(to - from, 65536);
        received += to - from;
    }
    EXPECT_EQ(received, static_cast<long long>(size));
    // Every start message carries the whole length and the counts never fall back.
    LPARAM done = 0;
    for (const PostedMessage& m : Messages()) {
        if (m.message == kStart) {
            EXPECT_EQ(m.lParam, LPARAM(size));
        }
        if (m.message == kProgress) {
            EXPECT_GE(m.lParam, done);
            done = m.lParam;
        }
    }
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(size));
}

download_rules::ResumeRecord ReadRecord(const std::wstring& package)
{
    const std::vector<char> bytes = testutil::ReadBytes(package + L".resume");
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    download_rules::ResumeRecord record;
    download_rules::ParseResumeRecord(text, &record);
    return record;
}

TEST_F(DownloadEngineTest, TheDirectRetryContinuesWhatTheFirstAddressLeft)
{
    // Ten pieces are needed and the eight attempts take eight of them.
    const std::wstring first = Url("size=200000&ranges=etag&cut=20000");
    Download(first);
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadAttemptsFailed)[0]);
    const auto record = ReadRecord(path_);
    EXPECT_EQ(record.address, first);
    EXPECT_EQ(record.validator, L"\"r200000-0\"");
    EXPECT_EQ(record.total, 200000);
    // Each 20000-byte piece has at least four whole blocks of 4096 (16384 bytes); seven such
    // pieces are the least the eight attempts must have kept.
    EXPECT_GE(record.good, 7 * 16384);
    const std::vector<char> whole = PatternBytes(200000);
    EXPECT_EQ(testutil::ReadBytes(path_), std::vector<char>(whole.begin(), whole.begin() + record.good))
        << "the good bytes are the server's, and nothing else is on disk";

    const std::wstring direct = Url("size=200000&ranges=etag&cut=20000&direct=1");
    // Another address is accepted here because number 1 is the retry of the same file. For number
    // 0 the record's address must match, as DownloadKeptPartialTest shows.
    Download(direct, 1);
    EXPECT_EQ(Messages().back(), Complete(1, kDownloadSucceeded)[0]);
    const auto requests = server_->Requests(tag_ + "bundle.zip?size=200000&ranges=etag&cut=20000&direct=1");
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(RangeStart(requests[0]), record.good);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(200000));
    EXPECT_FALSE(testutil::FileExists(path_ + L".resume"));
}

TEST_F(DownloadEngineTest, ARetryAfterTheCallerGaveUpStartsAgain)
{
    Download(Url("size=200000&ranges=etag&cut=20000"));
    ASSERT_TRUE(testutil::FileExists(path_ + L".resume"));
    // Without this call the retry would continue the file, as in the test before.
    DiscardPartialDownload(path_);
    EXPECT_FALSE(testutil::FileExists(path_ + L".resume"));
    Download(Url("size=200000&ranges=etag&direct=1"), 1);
    const auto requests = server_->Requests(tag_ + "bundle.zip?size=200000&ranges=etag&direct=1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RangeStart(requests[0]), -1);
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(200000));
}

// A run killed during its download left the partial file and its record; the next run's first
// download continues it only when everything the record says still holds.
struct KeptCase {
    const char* name;
    bool sameAddress;
    long long goodInRecord;  // the partial file holds 50000 of the 120000 bytes
    size_t cut;              // characters taken off the record's end (a damaged record) ...
    const char* added;       // ... and put there instead
    bool continues;
};

class DownloadKeptPartialTest : public DownloadEngineTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(DownloadKeptPartialTest, ARecordThatMatchesIsContinued)
{
    const KeptCase& c = GetParam();
    const std::string query = "size=120000&ranges=etag";
    std::vector<char> partial = PatternBytes(50000);
    ASSERT_TRUE(testutil::WriteBytes(path_, partial.data(), partial.size()));
    download_rules::ResumeRecord record;
    record.address = c.sameAddress ? Url(query) : Url(query + "&other=1");
    record.validator = L"\"r120000-0\"";
    record.total = 120000;
    record.good = c.goodInRecord;
    std::wstring text = download_rules::FormatResumeRecord(record);
    // CutShort loses its last character and ALineMore gets a further line. Either one spoils the
    // record as a whole, so no part of it is used.
    text = text.substr(0, text.size() - c.cut) + std::wstring(c.added, c.added + strlen(c.added));
    ASSERT_TRUE(testutil::WriteBytes(path_ + L".resume", text.data(), text.size() * sizeof(wchar_t)));

    Download(Url(query));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    if (c.continues) {
        // With 32768 in the record and 50000 bytes on disk the record wins, and the bytes from
        // 32768 on are fetched again.
        EXPECT_EQ(RangeStart(requests[0]), c.goodInRecord);
        EXPECT_EQ(requests[0].Header("If-Range"), "\"r120000-0\"");
        EXPECT_EQ(Messages(), Continued(0, 120000, LPARAM(c.goodInRecord)) + Complete(0, kDownloadSucceeded));
    } else {
        EXPECT_EQ(RangeStart(requests[0]), -1);
        EXPECT_EQ(Messages(), Attempt(0, 120000, 120000) + Complete(0, kDownloadSucceeded));
    }
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(120000));
    EXPECT_FALSE(testutil::FileExists(path_ + L".resume"));
}

// MoreThanTheFileHolds claims 50001 bytes where 50000 exist; continuing there would leave out one
// byte.
INSTANTIATE_TEST_SUITE_P(
    Records, DownloadKeptPartialTest,
    testing::Values(KeptCase{"Matching", true, 50000, 0, "", true},
                    KeptCase{"LessThanTheFileHolds", true, 32768, 0, "", true},
                    KeptCase{"AnotherAddress", false, 50000, 0, "", false},
                    KeptCase{"MoreThanTheFileHolds", true, 50001, 0, "", false},
                    KeptCase{"CutShort", true, 50000, 1, "", false},
                    KeptCase{"ALineMore", true, 50000, 0, "x\n", false}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadEngineTest, AStoppedDownloadLeavesARecordTheNextRunContinues)
{
    unsigned char stop = 0;
    recorder_.OnMessage([&stop](const PostedMessage& m) {
        if (m.message == kProgress && m.lParam >= 65536) stop = 1;
    });
    const std::wstring url = Url("size=1048576&ranges=lastmod&chunk=4096&delay=5");
    Download(url, 0, &stop);
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadAttemptsFailed)[0]);
    const auto record = ReadRecord(path_);
    EXPECT_EQ(record.address, url);
    // The count 65536 was posted before the stop, so at least that much is good. The seven
    // attempts after it received nothing and must not spoil the record.
    EXPECT_GE(record.good, 65536);
    EXPECT_LT(record.good, 1048576);
    recorder_.OnMessage(nullptr);
    Download(url);
    // The stopped run posted eight start messages, 0 to 7, so index 8 is the first of the new run.
    EXPECT_EQ(FromStart(Messages(), 8), Continued(0, 1048576, LPARAM(record.good)) + Complete(0, kDownloadSucceeded));
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(1048576));
}

// ---- What the log tells a support desk ----

TEST_F(DownloadEngineTest, EachFailedAttemptIsLoggedWithItsStatusAddressAndBytes)
{
    testutil::LogTail tail;
    const std::wstring url = Url("status=404");
    Download(url);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_TRUE(testutil::LogHasEntry(
            tail, L"DownloadThread",
            base::Format(L"Download 0 attempt %d of 8 failed: HTTP status 404; address %s; 0 bytes received", k, url)))
            << tail.Text();
    }
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_OpenURL HTTP response failure: 404", 8)) << "the reported trace is unchanged";

    testutil::LogTail refusedTail;
    const std::wstring refused = base::Format(L"http://127.0.0.1:%d/bundle.zip", testutil::UnusedPort());
    Download(refused, 1);
    // The log puts the error text inside a line, so its closing line break and blanks are taken
    // off before comparing.
    std::wstring text = SystemText(ERROR_INTERNET_CANNOT_CONNECT);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    EXPECT_EQ(testutil::LogCount(refusedTail, L"DownloadThread",
                                 base::Format(L"Download 1 attempt 3 of 8 failed: error 12029: %s; address %s; 0 bytes received",
                                              text, refused)),
              1u)
        << refusedTail.Text();

    testutil::LogTail shortTail;
    Download(Url("size=6000&length=9000&first=1"), 0);
    // The text ends at the semicolon, before the address, so the last argument asks for a match of
    // the beginning only.
    EXPECT_EQ(testutil::LogCount(shortTail, L"DownloadThread",
                                 L"Download 0 attempt 1 of 8 failed: HTTP status 200, the body ended after 6000 of 9000 bytes;",
                                 true),
              1u)
        << shortTail.Text();
}

TEST_F(DownloadEngineTest, AProxyThatWantsALoginIsReportedAsSuch)
{
    testutil::LogTail tail;
    {
        ProxySettingsOverride proxy(base::Format(L"127.0.0.1:%d", server_->port()));
        ASSERT_TRUE(proxy.active());
        Download(Url("status=404&proxyauth=1"));
    }
    // Odd attempts go through the proxy and get 407, even ones go direct and get 404, which makes
    // four pairs.
    EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_OpenURL HTTP response failure: 407||_OpenURL HTTP response failure: 404", 4));
    EXPECT_TRUE(GetDownloadStatus().proxyAuthenticationAsked);
    EXPECT_EQ(testutil::LogCount(tail, L"DownloadThread", L"Download 0 attempt 1 of 8 failed: HTTP status 407 (the proxy asks for authentication);", true), 1u)
        << tail.Text();
    // A new first download forgets it.
    Download(Url("size=10"));
    EXPECT_FALSE(GetDownloadStatus().proxyAuthenticationAsked);
}

// ---- HTTPS ----

#ifndef QUENLO_TEST_CERTS
#error "the build names the folder of the test certificates (QUENLO_TEST_CERTS)"
#endif

// The tests' own CA, trusted by the user's root store of this prefix while the suite runs, and
// a server with the certificate a test names.
class HttpsDownloadTest : public DownloadEngineTest {
protected:
    // Written as the system keeps a trusted root: the certificate under its SHA-1 name.
    static void SetUpTestSuite()
    {
        const std::vector<char> ca = testutil::ReadBytes(testutil::UnixToWine(std::string(QUENLO_TEST_CERTS) + "/ca.der"));
        BYTE hash[20] = {};
        DWORD size = sizeof hash;
        if (ca.empty() || !CryptHashCertificate(0, CALG_SHA1, 0, reinterpret_cast<const BYTE*>(ca.data()),
                                                static_cast<DWORD>(ca.size()), hash, &size)) {
            return;
        }
        rootKey_ = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
        // The key is named by the certificate's SHA-1 hash, written as 40 upper-case hex digits.
        for (BYTE b : hash) rootKey_ += base::Format(L"%02X", b);
        // Three 32-bit numbers take 12 bytes, the last being the certificate's length, and the
        // certificate itself follows.
        std::vector<BYTE> blob(12 + ca.size());
        const DWORD header[3] = {32, 1, static_cast<DWORD>(ca.size())};  // the certificate property
        memcpy(blob.data(), header, sizeof header);
        memcpy(blob.data() + 12, ca.data(), ca.size());
        HKEY key = nullptr;
        trusted_ = RegCreateKeyExW(HKEY_CURRENT_USER, rootKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
                       ERROR_SUCCESS &&
                   RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    static void TearDownTestSuite()
    {
        // The CA must not stay trusted in the user's store after the suite.
        if (!rootKey_.empty()) RegDeleteKeyW(HKEY_CURRENT_USER, rootKey_.c_str());
        trusted_ = false;
    }
    void SetUp() override
    {
        DownloadEngineTest::SetUp();
        ASSERT_TRUE(trusted_) << "the tests' CA could not be trusted";
    }
    // Starts the server of that certificate; its address for host.
    std::wstring HttpsUrl(const char* certificate, const char* host, const std::string& query)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(tls_.StartTls(std::string(QUENLO_TEST_CERTS) + "/" + certificate + ".pem"));
        return tls_.HttpsUrl(host, tag_ + "bundle.zip?" + query);
    }

    // A server of this test's own; the shared one stays up for plain HTTP.
    PackageServer tls_;
    static inline std::wstring rootKey_;
    // Static because the suite's set-up runs without a test object. HttpsRefusalTest uses the same
    // two members and sets them anew for its own suite.
    static inline bool trusted_ = false;
};

TEST_F(HttpsDownloadTest, ATrustedCertificateDownloadsAndContinues)
{
    Download(HttpsUrl("good", "localhost", "size=100000&ranges=etag&first=1&f_cut=40000"));
    EXPECT_EQ(Messages().back(), Complete(0, kDownloadSucceeded)[0]) << ErrorText();
    EXPECT_EQ(testutil::ReadBytes(path_), PatternBytes(100000));
    const auto requests = tls_.Requests(tag_);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GT(RangeStart(requests[1]), 0);
}

// Each refusal is the library's own error in the trace, on every attempt, and leaves no byte.
class HttpsRefusalTest : public HttpsDownloadTest {
protected:
    void ExpectRefused(const std::wstring& url, DWORD error)
    {
        testutil::LogTail log;
        Download(url);
        // The refusal comes before an answer is taken, so no start or progress message is posted.
        EXPECT_EQ(Messages(), Complete(0, kDownloadAttemptsFailed));
        EXPECT_EQ(ErrorText(), L" " + Repeat(L"||_Exception caught:" + SystemText(error), 8));
        EXPECT_EQ(testutil::LogCount(log, L"DownloadThread", base::Format(L"Download 0 attempt 1 of 8 failed: error %d", error), true),
                  1u)
            << log.Text();
        EXPECT_TRUE(testutil::ReadBytes(path_).empty());
    }
};

TEST_F(HttpsRefusalTest, ARedirectToPlainHttpIsRefused)
{
    const std::string plain = "http://127.0.0.1:" + std::to_string(server_->port()) + tag_ + "plain.zip%3Fsize=100000";
    ExpectRefused(HttpsUrl("good", "localhost", "status=302&location=" + plain), ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
    // The bound is one request per attempt: the check does not depend on whether the library
    // refuses before or after it has asked the plain server.
    EXPECT_TRUE(server_->Requests(tag_ + "plain.zip").size() <= 8u);
}

TEST_F(HttpsRefusalTest, AnExpiredCertificateIsRefused)
{
    ExpectRefused(HttpsUrl("expired", "localhost", "size=100000"), ERROR_INTERNET_SEC_CERT_DATE_INVALID);
}

TEST_F(HttpsRefusalTest, ASelfSignedCertificateIsRefused)
{
    ExpectRefused(HttpsUrl("selfsigned", "localhost", "size=100000"), ERROR_INTERNET_INVALID_CA);
}

TEST_F(HttpsRefusalTest, ACertificateForAnotherHostIsRefused)
{
    // The same certificate is accepted for localhost above, so the host name alone makes the
    // difference.
    ExpectRefused(HttpsUrl("good", "127.0.0.1", "size=100000"), ERROR_INTERNET_SEC_CERT_CN_INVALID);
}

}  // namespace
