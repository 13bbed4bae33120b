/*
 * Checks what the reporting service sends, where it sends it and what it logs, using a fake host
 * and two recording channels in place of the clock, the machine and the browser controls. Most
 * tests build a Service, which wires and initialises everything, then change host or event fields,
 * call DoReportExec and read the captured bodies. Event 0 reaches only the collector channel, so
 * indexes into the two sent lists differ once it has been reported. The log entries are shared and
 * are emptied by reading them.
 */
#include "reporting/reporting_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tail_data.h"
#include "logging/native_log.h"
#include "reporting/report_body.h"

// Natively, where the logger keeps its entries for the test to read.
namespace {

struct Sent {
    std::wstring url;
    std::string body;
    std::wstring headers;
};

// Stores each post instead of sending it, so a test can inspect the exact address, bytes and
// headers in call order.
class FakeChannel : public IReportChannel {
public:
    void SetSilent(bool on) override { silent = on; }
    void Navigate(const std::wstring& url, const std::string& postData, const std::wstring& headers) override
    {
        sent.push_back({url, postData, headers});
    }
    bool silent = false;
    std::vector<Sent> sent;
};

// Gives fixed machine and tail values and counts the reads that should happen for certain events
// only. The clock and tick fields are public so that a test can move time forward by hand.
class FakeHost : public IReportingHost {
public:
    FakeHost()
    {
        tail.REPORTING_URL = L"http://127.0.0.1:1/report";
        tail.ELASTIC_REPORTS_url = L"http://127.0.0.1:1/collect";
        tail.ELASTIC_REPORTS_target = L"installer";
        tail.BRAND_ID = 7;
        tail.COUNTRY = L"US";
        tail.SERIAL = L"S1";
    }
    std::uint32_t TickCount() override { return ticks; }
    std::int64_t UtcNow() override { return now; }
    // Narrow text in a recognisable form: what is not 7-bit becomes '?'.
    std::string ToAnsi(const std::wstring& text) override
    {
        std::string out;
        for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    const TailData& Tail() override { return tail; }
    std::int32_t CurrentLanguageId() override
    {
        ++languageReads;
        return 4;
    }
    // Keeps the mode it was called with, which lets a test see that the value given to
    // AttachControls arrives here.
    void GatherMachineData(MachineData& data, std::int32_t mode) override
    {
        gatheredMode = mode;
        data.FirstTime = L"False";
        data.InstallationId = L"inst-guid";
        data.MachineIDGUID = L"machine-guid";
        data.MachineID = 77;
        data.InstallerVersion = L"1.2.3.4";
        data.OperatingSystem = L"Windows 10";
        data.HostName = L"box";
        data.LocalIP = L"127.0.0.1";
        data.systemLangID = L"en";
        data.ConnectionType = L"eth";
        data.IEVersion = L"11";
        data.CID = L"real-1";
    }
    ClientVersionFields ReadClientVersion() override
    {
        ++clientVersionReads;
        // The order is current version, current bin, update version, update bin.
        return {L"cur", L"26", L"upd", L"27"};
    }

    TailData tail;
    std::uint32_t ticks = 0xFFFFFF00u;  // starts just before the wrap
    std::int64_t now = 1797602286;      // 2026-12-18 13:58:06 UTC
    // A value no test passes as mode, so it also shows that gathering never ran.
    int gatheredMode = -1;
    int languageReads = 0;
    int clientVersionReads = 0;
};

// Wires the service in the order it needs: host first, then channels, then Initialize, which reads
// the tail and the clock from the host. The host and channels are declared before the service so
// that they outlive it on destruction.
struct Service {
    FakeHost host;
    FakeChannel reporting, collector;
    CReportinServiceST service;
    Service(int mode = 0)
    {
        service.SetHost(&host);
        service.AttachControls(&reporting, &collector, mode);
        service.Initialize();
        // Drops whatever was logged during setup, so ReportLines starts with the test's own
        // reports.
        logging::TakeNativeLogEntries();
    }
};

// Widens byte by byte, which suits the JSON body because it is 7-bit text.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The report lines among the log entries since the last call (the logger may add its banner).
std::vector<std::wstring> ReportLines()
{
    // Reading takes the entries out of the logger, so a second call returns only later reports.
    std::vector<std::wstring> out;
    for (std::wstring& entry : logging::TakeNativeLogEntries())
        if (entry.find(L"CReportinServiceST::DoReportExec") != std::wstring::npos) out.push_back(entry);
    return out;
}

// The start time is the host's UTC second count written as month-day-year: 1797602286 becomes
// 12-18-2026 13:58:06. Initialisation alone must post nothing on either channel.
TEST(ReportingService, InitializeTakesTheTailTheClockAndTheMachine)
{
    Service s(2);
    CReportinServiceST& r = s.service;
    EXPECT_TRUE(s.reporting.silent);
    EXPECT_TRUE(s.collector.silent);
    EXPECT_EQ(2, r.mode);
    EXPECT_EQ(2, s.host.gatheredMode);
    EXPECT_EQ(L"http://127.0.0.1:1/report", r.reportingAddress);
    EXPECT_EQ(L"http://127.0.0.1:1/collect", r.logCollectorAddress);
    EXPECT_EQ(L"installer", r.target);
    EXPECT_EQ(L"12-18-2026 13:58:06", r.startTime);
    EXPECT_EQ(0xFFFFFF00u, r.startTick);
    EXPECT_EQ(L"inst-guid", r.InstallationId);
    EXPECT_EQ(77u, r.MachineID);
    EXPECT_EQ(L"real-1", r.CID);
    EXPECT_EQ(L"11", r.IEVersion);
    EXPECT_TRUE(s.reporting.sent.empty());
    EXPECT_TRUE(s.collector.sent.empty());
}

TEST(ReportingService, EventZeroGoesToTheLogCollectorOnly)
{
    Service s;
    s.service.DoReportExec(0);
    EXPECT_TRUE(s.reporting.sent.empty());
    ASSERT_EQ(1u, s.collector.sent.size());
    EXPECT_EQ(L"http://127.0.0.1:1/collect", s.collector.sent[0].url);
    EXPECT_EQ(L"Content-Type: application/json\r\n", s.collector.sent[0].headers);
    EXPECT_NE(std::string::npos, s.collector.sent[0].body.find("\"EventTypeID\":\"0\""));

    const std::vector<std::wstring> log = ReportLines();
    ASSERT_EQ(1u, log.size());
    // The line number is part of the expected log text, wherever the call now stands in the
    // source.
    EXPECT_NE(std::wstring::npos, log[0].find(L"(Ln: 284)"));
    EXPECT_NE(std::wstring::npos,
              log[0].find(L"Reporting event: 0, data sent: InstallationId=inst-guid&EventTypeID=0&InstallationData={}&"));
}

TEST(ReportingService, BothBodiesAsTheBuildersMakeThem)
{
    Service s;
    // Ticks and clock move separately because they feed different fields. 61500 ms gives Duration
    // 61, the half second being cut off, while 61 s on the clock moves 13:58:06 to 13:59:07. The
    // tick counter also wraps on the way.
    s.host.ticks += 61500;
    s.host.now += 61;
    s.service.Error = L"bad é";
    s.service.DoReportExec(7);
    ASSERT_EQ(1u, s.reporting.sent.size());
    ASSERT_EQ(1u, s.collector.sent.size());
    EXPECT_EQ(L"http://127.0.0.1:1/report", s.reporting.sent[0].url);
    EXPECT_EQ(L"Content-Type: application/x-www-form-urlencoded\r\n", s.reporting.sent[0].headers);

    // The bytes are the host's narrow form of the same text the builders give.
    reporting::ReportContent c;
    // Only some machine fields are filled. The host also supplies an operating system and host
    // name, so equality further requires that event 7 leaves those out of both bodies.
    c.eventTypeId = 7;
    c.machine.FirstTime = L"False";
    c.machine.InstallationId = L"inst-guid";
    c.machine.MachineIDGUID = L"machine-guid";
    c.machine.MachineID = 77;
    c.machine.InstallerVersion = L"1.2.3.4";
    c.machine.CID = L"real-1";
    c.startTime = L"12-18-2026 13:58:06";
    c.Duration = L"61";
    c.Error = L"bad é";
    c.target = L"installer";
    c.eventDateTime = L"2026-12-18T13:59:07.000Z";
    // The é in Error is not 7-bit, so the form carries a question mark for it.
    EXPECT_EQ(s.host.ToAnsi(reporting::BuildFormBody(c, s.host.tail)), s.reporting.sent[0].body);
    EXPECT_EQ(Widen(s.collector.sent[0].body), reporting::BuildJsonDocument(c, s.host.tail));
    EXPECT_EQ(L"61", s.service.Duration);

    const std::vector<std::wstring> log = ReportLines();
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::wstring::npos, log[0].find(L"Reporting event: 7, data sent: " + reporting::BuildFormBody(c, s.host.tail)));
}

// Values set for one event must not leak into the next, while isDirect and values from
// initialisation such as CID stay. The second report of the same event shows this in the bodies as
// well as in the fields.
TEST(ReportingService, PerEventFieldsAreClearedAfterEachReport)
{
    Service s;
    CReportinServiceST& r = s.service;
    r.setupUrl = L"u";
    r.AbortingStage = L"2";
    r.Error = L"first failure";
    r.uninstallReason = L"why";
    r.uninstallTime = L"t";
    r.ClientVersion = L"cv";
    r.downloadTime = 30;
    r.isDirect = 1;
    r.DoReportExec(3);
    for (const std::wstring* field : {&r.setupUrl, &r.AbortingStage, &r.Error, &r.uninstallReason, &r.uninstallTime,
                                      &r.ClientVersion})
        EXPECT_TRUE(field->empty());
    EXPECT_EQ(0, r.downloadTime);
    EXPECT_EQ(1, r.isDirect);
    EXPECT_EQ(L"real-1", r.CID);

    r.DoReportExec(3);
    ASSERT_EQ(2u, s.reporting.sent.size());
    EXPECT_NE(std::string::npos, s.reporting.sent[0].body.find("\"Error\": \"first failure\""));
    EXPECT_NE(std::string::npos, s.reporting.sent[1].body.find("\"Error\": \"\""));
    EXPECT_NE(std::string::npos, s.reporting.sent[1].body.find("\"downloadTime\": \"0\", \"isDirect\": \"1\"}"));
    EXPECT_NE(std::string::npos, s.collector.sent[1].body.find("\"downloadTime\":0,\"isDirect\":1"));
}

// Checks the truncation to whole seconds and the unsigned tick arithmetic. The start is 256 ms
// before the wrap, so after 1000 ms the counter reads 744; subtracting the start modulo 2^32 still
// gives 1000, hence "1".
TEST(ReportingService, DurationCountsWholeSecondsFromInitialisation)
{
    struct Step {
        std::uint32_t after;  // ms since initialisation
        const char* duration;
    };
    // The start tick sits just before the wrap of the counter.
    const Step steps[] = {{0, "0"}, {999, "0"}, {1000, "1"}, {125999, "125"}};
    Service s;
    for (const Step& step : steps) {
        s.host.ticks = 0xFFFFFF00u + step.after;
        s.service.DoReportExec(2);
        // The reference is taken afresh in each pass, since the next report may move the vector's
        // storage.
        const std::string& body = s.reporting.sent.back().body;
        EXPECT_NE(std::string::npos, body.find(std::string("\"Duration\": \"") + step.duration + "\"")) << step.after;
    }
}

// The language is read for event 1 and the client version for event 11, and the counters prove
// that the other events listed here read neither.
TEST(ReportingService, LanguageAndClientVersionAreReadOnlyForTheirEvents)
{
    Service s(2);
    for (int event : {0, 2, 3, 7, 12}) s.service.DoReportExec(event);
    EXPECT_EQ(0, s.host.languageReads);
    EXPECT_EQ(0, s.host.clientVersionReads);
    s.service.DoReportExec(1);
    s.service.DoReportExec(11);
    EXPECT_EQ(1, s.host.languageReads);
    EXPECT_EQ(1, s.host.clientVersionReads);
    // Event 0 adds nothing to this channel, so events 2, 3, 7 and 12 fill indexes 0 to 3, event 1
    // is at 4 and event 11 at 5.
    EXPECT_NE(std::string::npos, s.reporting.sent[4].body.find("\"languageCode\": \"4\",  \"MachineData\": {"));
    EXPECT_NE(std::string::npos, s.reporting.sent[5].body.find(
                                     "\"testVersion\": \"-1\", \"CurrentVersion\": \"cur\", \"CurrentBin\": \"26\""));
}

TEST(ReportingService, TailValuesAreReadAtReportTime)
{
    // The setup choice sets testVersion after initialisation; reports made later carry it.
    Service s;
    // The service has already been initialised, so a copy of the tail made then would miss this
    // value.
    s.host.tail.testVersion = 2;
    s.service.DoReportExec(8);
    EXPECT_NE(std::string::npos, s.reporting.sent[0].body.find("\"testVersion\": \"2\"}"));
}

// No SetHost call is made, and in the native build a report must then do nothing even with both
// channels attached.
TEST(ReportingService, NativeSingletonSendsNothingWithoutAHost)
{
    CReportinServiceST* r = CReportinServiceST::GetInstance();
    EXPECT_EQ(r, CReportinServiceST::GetInstance());
    FakeChannel a, b;
    r->AttachControls(&a, &b, 0);
    r->Error = L"x";
    r->DoReportExec(7);
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(b.sent.empty());
    // The singleton outlives this test, so it must not keep pointers to the two local channels.
    r->AttachControls(nullptr, nullptr, 0);
}

}  // namespace
