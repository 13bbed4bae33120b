/*
 * Checks the reporting service on Windows at three depths: the ANSI conversion and the byte array
 * given to a browser, the system host with a redirected registry, and real HTTP posts to a running
 * collector. In the last group a tee records what the service handed over and a WinINet channel
 * sends it, so the collector's record can be compared byte for byte with what was sent. Expected
 * non-ASCII bytes are computed from the active code page, because that depends on the machine
 * running the tests.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/tail_data.h"
#include "config/tail_parser.h"
#include "support/log_reader.h"
#include "support/registry_sandbox.h"
#include "reporting/report_body.h"
#include "reporting/report_collector.h"
#include "reporting/reporting_service.h"
#include "reporting/reporting_service_browser.h"

namespace {

using reporttest::ReceivedReport;
using reporttest::ReportCollector;
using reporttest::WinInetChannel;

// The system's clock, tick count and code page; the tail, the machine and the registry reads are
// the test's own, so nothing here touches the user's identifiers.
class TestHost : public IReportingHost {
public:
    std::uint32_t TickCount() override { return system.TickCount(); }
    std::int64_t UtcNow() override { return system.UtcNow(); }
    std::string ToAnsi(const std::wstring& text) override { return system.ToAnsi(text); }
    const TailData& Tail() override { return tail; }
    // Appears in the body of event 1 as languageCode "3".
    std::int32_t CurrentLanguageId() override { return 3; }
    void GatherMachineData(MachineData& data, std::int32_t) override
    {
        data.FirstTime = L"True";
        data.InstallationId = L"11111111-2222-3333-4444-555555555555";
        data.MachineIDGUID = L"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
        data.MachineID = 12345;
        data.InstallerVersion = L"1.0.0.1";
        data.OperatingSystem = L"Windows 7 SP1";
        data.HostName = L"box";
        data.LocalIP = L"127.0.0.1";
        data.systemLangID = L"en";
        data.ConnectionType = L"Loopback";
        data.IEVersion = L"11";
    }
    // The update pair is left blank, as for an installation with no update recorded.
    ClientVersionFields ReadClientVersion() override { return {L"p-1-en-4-7.24-0", L"26", L"", L""}; }

    IReportingHost& system = reporting::SystemReportingHost();
    TailData tail;
};

// Converts with the Windows API directly, as a yardstick for the host's ToAnsi. The first call
// measures and the second fills. Passing the text's length rather than -1 keeps a terminator out
// of the count, and empty text gives 0 and so an empty string.
std::string Ansi(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

TEST(ReportingServiceWin, BodiesTravelInTheAnsiCodePage)
{
    IReportingHost& host = reporting::SystemReportingHost();
    const UINT acp = GetACP();
    // Printed and recorded because the byte checks further down depend on it.
    std::printf("ANSI code page of this prefix: %u\n", acp);
    ::testing::Test::RecordProperty("AnsiCodePage", static_cast<int>(acp));
    EXPECT_EQ("", host.ToAnsi(L""));
    EXPECT_EQ("plain & \"quoted\"", host.ToAnsi(L"plain & \"quoted\""));
    // No terminator travels with the bytes.
    EXPECT_EQ(5u, host.ToAnsi(L"abcde").size());
    // Accented Latin, the euro sign, Polish and Chinese: no single-byte code page holds them all,
    // so the comparison also covers characters that have to be replaced.
    for (const wchar_t* text : {L"Caf\u00e9 Royal\u00e9", L"\u20ac 5", L"\u0142\u00f3d\u017a", L"\u4e2d"})
        EXPECT_EQ(Ansi(text), host.ToAnsi(text));
    // Exact byte values are known only for this code page, where é is E9 and the euro sign is 80.
    if (acp == 1252) {
        EXPECT_EQ("Caf\xe9", host.ToAnsi(L"Caf\u00e9"));
        EXPECT_EQ("\x80", host.ToAnsi(L"\u20ac"));
        // What the code page lacks becomes the default character (or a best-fit look-alike).
        const std::string polish = host.ToAnsi(L"\u0142");
        EXPECT_EQ(1u, polish.size());
        EXPECT_NE("\x80", polish);
        std::printf("U+0142 in code page 1252: 0x%02X\n", static_cast<unsigned char>(polish[0]));
    }
}

// Offers the two calls BrowserReportChannel makes on its browser type, and copies the posted bytes
// out of the VARIANT during the call, so the checks do not depend on how long the channel keeps
// its array.
struct FakeBrowser {
    bool Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData)
    {
        urls.push_back(url);
        this->headers.push_back(headers);
        std::string bytes;
        // A null pointer is recorded as VT_EMPTY, which a test can tell apart from a byte array.
        types.push_back(postData ? postData->vt : static_cast<VARTYPE>(VT_EMPTY));
        if (postData && postData->vt == (VT_ARRAY | VT_UI1) && SafeArrayGetDim(postData->parray) == 1) {
            // These starting values describe an empty range, so if the bounds cannot be read the
            // body stays empty.
            LONG low = 0, high = -1;
            SafeArrayGetLBound(postData->parray, 1, &low);
            SafeArrayGetUBound(postData->parray, 1, &high);
            void* data = nullptr;
            if (high >= low && SUCCEEDED(SafeArrayAccessData(postData->parray, &data))) {
                // Both bounds are inclusive: 0 to 4 means 5 bytes.
                bytes.assign(static_cast<const char*>(data), static_cast<size_t>(high - low + 1));
                // Releases the lock taken by SafeArrayAccessData; a locked array cannot be
                // destroyed by its owner.
                SafeArrayUnaccessData(postData->parray);
            }
        }
        // Runs even when no bytes were found, so one index refers to the same post in all four
        // vectors.
        bodies.push_back(bytes);
        return true;
    }
    bool PutSilent(bool on)
    {
        silent = on;
        return true;
    }
    bool silent = false;
    std::vector<std::wstring> urls, headers;
    std::vector<VARTYPE> types;
    std::vector<std::string> bodies;
};

// Follows a report from the service through the browser channel into the VARIANT. Event 0 goes to
// the collector alone, so event 7 is the first post in the reporting browser and the second in the
// collector browser.
TEST(ReportingServiceWin, BrowserChannelPostsAByteArray)
{
    FakeBrowser reportingBrowser, collectorBrowser;
    reporting::BrowserReportChannel<FakeBrowser> reportingChannel(reportingBrowser), collectorChannel(collectorBrowser);
    TestHost host;
    host.tail.REPORTING_URL = L"http://127.0.0.1:9/report";
    host.tail.ELASTIC_REPORTS_url = L"http://127.0.0.1:9/collect";
    CReportinServiceST service;
    service.SetHost(&host);
    service.AttachControls(&reportingChannel, &collectorChannel, 0);
    // Silence is set by AttachControls, before Initialize and before any post.
    EXPECT_TRUE(reportingBrowser.silent);
    EXPECT_TRUE(collectorBrowser.silent);
    service.Initialize();
    service.DoReportExec(0);
    service.Error = L"Caf\u00e9";
    service.DoReportExec(7);

    ASSERT_EQ(1u, reportingBrowser.bodies.size());
    ASSERT_EQ(2u, collectorBrowser.bodies.size());
    EXPECT_EQ(static_cast<VARTYPE>(VT_ARRAY | VT_UI1), reportingBrowser.types[0]);
    EXPECT_EQ(static_cast<VARTYPE>(VT_ARRAY | VT_UI1), collectorBrowser.types[1]);
    EXPECT_EQ(L"http://127.0.0.1:9/report", reportingBrowser.urls[0]);
    EXPECT_EQ(L"Content-Type: application/x-www-form-urlencoded\r\n", reportingBrowser.headers[0]);
    EXPECT_EQ(L"Content-Type: application/json\r\n", collectorBrowser.headers[0]);
    const std::string& form = reportingBrowser.bodies[0];
    EXPECT_EQ(0u, form.rfind("InstallationId=11111111-2222-3333-4444-555555555555&EventTypeID=7&", 0));
    // The array must end with the last character of the text, without a terminating zero.
    EXPECT_NE('\0', form.back());
    EXPECT_NE(std::string::npos, form.find("\"Error\": \"" + Ansi(L"Caf\u00e9") + "\""));
    EXPECT_EQ('}', collectorBrowser.bodies[1].back());
}

// Keeps addresses and bodies only; silence and headers are not looked at by the test that uses it.
class RecordingChannel : public IReportChannel {
public:
    void SetSilent(bool) override {}
    void Navigate(const std::wstring& url, const std::string& postData, const std::wstring&) override
    {
        urls.push_back(url);
        bodies.push_back(postData);
    }
    std::vector<std::wstring> urls;
    std::vector<std::string> bodies;
};

// The program's own wiring: the tail singleton, the identifiers in the (stand-in) registry, the
// installation's client version record and the log file.
TEST(ReportingServiceWin, SystemHostGathersIntoTheService)
{
    // Stands in for the user's registry hive, so the identifiers created during the test do not
    // reach the real one.
    testutil::RegistrySandbox sandbox;
    TailData& tail = TailParserST::GetInstance()->Data();
    // The tail is a process-wide singleton, so its values are saved here and put back for the
    // tests that follow.
    const std::wstring savedUrl = tail.REPORTING_URL.str(), savedBackend = tail.BRAND_BACKEND_NAME.str();
    tail.REPORTING_URL = L"http://127.0.0.1:9/report";
    tail.BRAND_BACKEND_NAME = L"QuenloReportTest";
    ASSERT_TRUE(sandbox.RedirectUser());
    // The size is in bytes and includes the terminator: six characters plus one, at two bytes
    // each, is 14.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\OMRA", L"REALID", REG_SZ, L"real-7", 14);
    // The ver and bin parts come back in the report as CurrentVersion and CurrentBin. No update
    // record is written, so UpdateVersion and UpdateBin are expected empty.
    const wchar_t record[] = L"ver=p-1-en-4-7.24-0;bin=26;";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\QuenloReportTest\\vesko\\SDL", L"Curr_Ver", REG_SZ, record,
                    sizeof record);

    RecordingChannel a, b;
    CReportinServiceST service;
    // No SetHost call is made, so the values checked below have to come from the system host.
    service.AttachControls(&a, &b, 1);
    const testutil::LogTail log;
    service.Initialize();
    service.DoReportExec(11);
    std::wstring stored;
    // Read while the sandbox is still in place, to compare the stored identifier with the one the
    // service reports.
    const bool haveStored = testutil::ReadSandboxString(sandbox.user(), L"Software\\OMRA\\MACHINE_ID",
                                                        L"Installation_GUID", stored);
    tail.REPORTING_URL = savedUrl;
    tail.BRAND_BACKEND_NAME = savedBackend;
    // Passing null ends the redirection of HKEY_CURRENT_USER. This and the tail are restored
    // before the checks, because a failing ASSERT returns from the test at once.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);

    EXPECT_EQ(L"http://127.0.0.1:9/report", service.reportingAddress);
    // The sandbox held no installation identifier beforehand, so this counts as a first run.
    EXPECT_EQ(L"True", service.FirstTime);
    // A GUID written without braces: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(36u, service.InstallationId.size());
    ASSERT_TRUE(haveStored);
    EXPECT_EQ(stored, service.InstallationId);
    EXPECT_EQ(L"real-7", service.CID);
    // The month-day-year form has 10 characters, then a space and 8 for the time.
    EXPECT_EQ(19u, service.startTime.size());
    ASSERT_EQ(1u, a.bodies.size());
    EXPECT_NE(std::string::npos, a.bodies[0].find("\"CID\": \"real-7\""));
    EXPECT_NE(std::string::npos,
              a.bodies[0].find("\"CurrentVersion\": \"p-1-en-4-7.24-0\", \"CurrentBin\": \"26\", "
                               "\"UpdateVersion\": \"\", \"UpdateBin\": \"\"}"));

    // Counts the report entries, since other code may log too; one event must give exactly one
    // line.
    int reportLines = 0;
    for (const std::wstring& entry : log.Entries()) {
        if (entry.find(L"CReportinServiceST::DoReportExec") == std::wstring::npos) continue;
        ++reportLines;
        EXPECT_NE(std::wstring::npos, entry.find(L"(Ln: 284)"));
        EXPECT_NE(std::wstring::npos, entry.find(L"Reporting event: 11, data sent: InstallationId=" + stored + L"&"));
    }
    EXPECT_EQ(1, reportLines);
}

struct Sent {
    std::string body;
    std::wstring headers;
};

// The bytes each channel was handed, before WinINet sent them.
class TeeChannel : public IReportChannel {
public:
    // Holds a reference, so the wrapped channel must outlive the tee.
    explicit TeeChannel(IReportChannel& next) : next_(next) {}
    void SetSilent(bool silent) override { next_.SetSilent(silent); }
    void Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers) override
    {
        // Copied before forwarding, so the entry exists whatever becomes of the request.
        sent.push_back({postData, headers});
        next_.Navigate(url, postData, headers);
    }
    std::vector<Sent> sent;

private:
    IReportChannel& next_;
};

// Starts a collector for each test and joins service, tees and WinINet channels into one chain
// that ends there. Members are destroyed in reverse order: the service goes first, then the tees
// before the wires they refer to, and the collector last.
class ReportingServiceCollector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // collector.
        ASSERT_TRUE(collector.Start()) << collector.failure();
        host.tail.REPORTING_URL = collector.Url("/report");
        host.tail.ELASTIC_REPORTS_url = collector.Url("/collect");
        host.tail.ELASTIC_REPORTS_target = L"installer";
        host.tail.BRAND_ID = 42;
        // An empty country makes the report fall back to Default_COUNTRY, seen below as
        // countryCode "GB".
        host.tail.COUNTRY = L"";
        host.tail.Default_COUNTRY = L"GB";
        host.tail.TEST_DATA = L"{\"ab\":\"x\"}";
        host.tail.SERIAL = L"S-9";
        service.SetHost(&host);
        service.AttachControls(&reportingTee, &collectorTee, 0);
        service.Initialize();
    }

    ReportCollector collector;
    TestHost host;
    WinInetChannel reportingWire, collectorWire;
    TeeChannel reportingTee{reportingWire}, collectorTee{collectorWire};
    CReportinServiceST service;
};

// Sends six events and matches each arrival with the bytes the service handed over. Fields are set
// just before the event that needs them, because every report clears the per-event ones.
TEST_F(ReportingServiceCollector, EveryBodyArrivesAsSentWithItsContentType)
{
    service.DoReportExec(0);
    service.DoReportExec(1);
    service.setupUrl = collector.Url("/Setups/bundle.zip");
    service.DoReportExec(2);
    service.downloadTime = 14;
    service.isDirect = 1;
    service.DoReportExec(3);
    service.Error = L"unzip of \"bin.zip\" failed";
    service.DoReportExec(7);
    service.DoReportExec(11);

    std::vector<ReceivedReport> got;
    ASSERT_TRUE(collector.Received(got));
    // Each event posts to the log collector last, and event 0 only there.
    const char* expectedPaths[] = {"/collect", "/report", "/collect", "/report", "/collect",
                                   "/report", "/collect", "/report", "/collect", "/report", "/collect"};
    // Event 0 gives one post and the other five events give two each, so 11.
    ASSERT_EQ(11u, got.size());
    // The collector keeps one list for both channels while each tee has its own, so each needs its
    // own position.
    size_t nextForm = 0, nextJson = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const ReceivedReport& r = got[i];
        ASSERT_EQ(expectedPaths[i], r.path) << i;
        EXPECT_EQ("ok", r.verdict) << i;
        const bool form = r.path == "/report";
        const Sent& sent = form ? reportingTee.sent.at(nextForm++) : collectorTee.sent.at(nextJson++);
        EXPECT_EQ(sent.body, r.body) << i;
        EXPECT_EQ(form ? "application/x-www-form-urlencoded" : "application/json", r.contentType) << i;
        if (form) {
            // Exactly four fields come out because no value in these reports contains an
            // ampersand.
            EXPECT_EQ((std::vector<std::string>{"InstallationId", "EventTypeID", "InstallationData", "EventData"}),
                      r.formFields) << i;
        } else {
            EXPECT_TRUE(r.jsonValid) << i;
        }
    }
    EXPECT_EQ(5u, nextForm);
    EXPECT_EQ(6u, nextJson);
    for (const WinInetChannel::Post& p : reportingWire.posts) EXPECT_EQ(200u, p.status);
    EXPECT_TRUE(reportingWire.silent);

    // Spot checks against the layout itself, independent of the builders.
    EXPECT_NE(std::string::npos, got[1].body.find("\"countryCode\": \"GB\", \"languageCode\": \"3\",  \"MachineData\": {"));
    EXPECT_NE(std::string::npos, got[5].body.find("\"downloadTime\": \"14\", \"isDirect\": \"1\"}"));
    EXPECT_NE(std::string::npos, got[6].body.find("\"downloadTime\":14,\"isDirect\":1"));
    // The form puts the inner quotes in unescaped, whereas the JSON body escapes them with a
    // backslash.
    EXPECT_NE(std::string::npos, got[7].body.find("\"Error\": \"unzip of \"bin.zip\" failed\""));
    EXPECT_NE(std::string::npos, got[8].body.find("\"Error\":\"unzip of \\\"bin.zip\\\" failed\""));
    EXPECT_NE(std::string::npos, got[9].body.find("\"CurrentVersion\": \"p-1-en-4-7.24-0\", \"CurrentBin\": \"26\""));
}

// Uses one text with both an accented letter and an ampersand to show how the two bodies differ:
// the form carries it raw in the code page, the JSON carries it escaped and whole.
TEST_F(ReportingServiceCollector, WhatNonAsciiTextAndAnAmpersandBecome)
{
    host.tail.TEST_DATA = L"{\"brand\":\"Royal\u00e9\"}";
    service.Error = L"Royal\u00e9: disk C: & D: full";
    service.DoReportExec(7);

    std::vector<ReceivedReport> got;
    ASSERT_TRUE(collector.Received(got));
    ASSERT_EQ(2u, got.size());
    const std::string& form = got[0].body;
    const std::string& json = got[1].body;
    // The form keeps the code page's byte; the JSON text is plain ASCII with an escape.
    EXPECT_NE(std::string::npos, form.find("\"Error\": \"" + Ansi(L"Royal\u00e9") + ": disk C: & D: full\""));
    EXPECT_NE(std::string::npos, json.find("\"Error\":\"Royal\\u00E9: disk C: & D: full\""));
    // TestData is a JSON text carried as a string inside the JSON body, so its own quotes are
    // escaped.
    EXPECT_NE(std::string::npos, json.find("\"TestData\":\"{\\\"brand\\\":\\\"Royal\\u00E9\\\"}\""));
    // Reading as unsigned char matters: as signed values, bytes from 80 up would be negative and
    // pass the comparison.
    for (unsigned char c : json) EXPECT_LT(c, 0x80u);
    EXPECT_TRUE(got[1].jsonValid);
    // A standard form decoder splits the EventData value at the ampersand: the rest of the
    // report becomes a field of its own.
    ASSERT_EQ(5u, got[0].formFields.size());
    EXPECT_EQ("EventData", got[0].formFields[3]);
    EXPECT_EQ(0u, got[0].formFields[4].rfind(" D: full\", \"CID\"", 0));
}

// Posts directly, without the service, to show that the collector's verdicts can fail, which gives
// the "ok" checks elsewhere their meaning. Initialisation in SetUp posts nothing, so just these
// three records are expected.
TEST_F(ReportingServiceCollector, CollectorRefusesAWrongContentType)
{
    WinInetChannel wire;
    wire.Navigate(collector.Url("/report"), "a=b", L"Content-Type: application/json\r\n");
    wire.Navigate(collector.Url("/collect"), "{}", L"Content-Type: text/plain\r\n");
    wire.Navigate(collector.Url("/elsewhere"), "{}", L"Content-Type: application/json\r\n");
    std::vector<ReceivedReport> got;
    ASSERT_TRUE(collector.Received(got));
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("wrong-type", got[0].verdict);
    EXPECT_EQ("wrong-type", got[1].verdict);
    EXPECT_EQ("unknown-path", got[2].verdict);
    // A known path with the wrong type is answered with 415 Unsupported Media Type, and an unknown
    // path with 404 even though its type is a valid one.
    EXPECT_EQ(415u, wire.posts[0].status);
    EXPECT_EQ(404u, wire.posts[2].status);
}

}  // namespace
