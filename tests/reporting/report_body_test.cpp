/*
 * Checks the two bodies built for a report event, the form text and the JSON document, along with
 * the time texts that go into them. A fixture supplies the same tail data and report content to
 * each case, which then sets an event number and the few fields it is about. Form bodies are
 * compared as whole strings or searched for fragments; JSON documents are also parsed again and
 * read member by member. The event number decides which members appear: event 1 fills
 * InstallationData, while events 3 and 11 add their own members to EventData.
 */
#include "reporting/report_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/tail_data.h"
#include "json/json_node.h"

namespace {

using namespace reporting;

// Built anew for each case, so a field set for one event cannot show up in the next. The members
// are public because the cases change them directly.
struct Fixture {
    TailData tail;
    ReportContent content;

    Fixture()
    {
        tail.BRAND_ID = 42;
        tail.COUNTRY = L"US";
        tail.Default_COUNTRY = L"GB";
        // This value is itself JSON. The form places it in the text as an object, while the JSON
        // document carries it as an escaped string.
        tail.TEST_DATA = L"{\"ab\":\"x\"}";
        tail.SERIAL = L"S-9";
        tail.testVersion = 1;
        MachineData& m = content.machine;
        m.FirstTime = L"True";
        m.InstallationId = L"11111111-2222-3333-4444-555555555555";
        m.MachineIDGUID = L"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
        m.MachineID = 3000000000u;  // above the signed range: printed unsigned
        m.InstallerVersion = L"1.0.0.1";
        m.OperatingSystem = L"Windows 7 SP1";
        m.HostName = L"host";
        m.LocalIP = L"10.0.0.5";
        m.systemLangID = L"en";
        m.ConnectionType = L"Adapter";
        m.IEVersion = L"11";
        m.CID = L"cid7";
        content.startTime = L"12-18-2026 13:58:06";
        content.Duration = L"5";
        content.target = L"installer";
        // Five seconds after startTime, in line with the Duration of 5. The builders receive these
        // as finished texts, so the output does not depend on the clock.
        content.eventDateTime = L"2026-12-18T13:58:11.000Z";
    }
};

// Stops right after "EventTypeID=", so that a case can go on with its number and the next field.
const std::wstring kHead = L"InstallationId=11111111-2222-3333-4444-555555555555&EventTypeID=";

// EventData up to and including testVersion, with the per-event values spliced in.
std::wstring EventData(const std::wstring& setupUrl, const std::wstring& stage, const std::wstring& error,
                       const std::wstring& clientVersion)
{
    // The closing brace is left off on purpose: a case adds either "}" or its extra members
    // followed by "}". Spaces after colons and commas are part of the expected text.
    return L"EventData={\"MachineIDGUID\": \"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\", \"MachineID\": \"3000000000\", "
           L"\"InstallerVersion\": \"1.0.0.1\", \"brandId\": \"42\", \"startTime\": \"12-18-2026 13:58:06\", "
           L"\"FirstTime\": \"True\", \"setupUrl\": \"" + setupUrl + L"\", \"AbortingStage\": \"" + stage +
           L"\", \"Duration\": \"5\", \"Error\": \"" + error + L"\", \"CID\": \"cid7\", \"Serial_ID\": \"S-9\", "
           L"\"ClientVersion\": \"" + clientVersion + L"\", \"uninstallTime\": \"\", \"uninstallReason\": \"\", "
           L"\"testVersion\": \"1\"";
}

// The pointer owns the whole tree. Callers test it before use, because a text that does not parse
// must end the test and not be followed.
std::unique_ptr<CJsonNode> Parse(const std::wstring& text)
{
    return std::unique_ptr<CJsonNode>(CJsonNode::ParseDocument(text.c_str()));
}

// The result is borrowed from the tree and is valid only as long as the parsed document lives. A
// null result means that the name is not there.
const CJsonNode* Member(const CJsonNode& node, const wchar_t* name)
{
    const JsonMembers& m = node.GetMembers();
    const auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

// A missing member and one of another kind both give "<missing>", so a string that turns into a
// number fails the comparison with a readable value.
std::wstring StringMember(const CJsonNode& node, const wchar_t* name)
{
    const CJsonNode* child = Member(node, name);
    return child && child->GetKind() == JSON_STRING ? child->GetString() : L"<missing>";
}

TEST(ReportFormBody, EachEventsLayout)
{
    // The fill step is a plain function pointer, so the lambdas in the table cannot capture
    // anything; whatever a case needs has to be written in its own body.
    struct Case {
        int event;
        void (*fill)(ReportContent&);
        std::wstring expected;
    };
    // Event 1 is the sole row with a filled InstallationData; the rest expect "{}". Its text has
    // two spaces before "MachineData", and these count in the comparison. Events 3 and 11 put
    // their extra members after testVersion.
    const Case cases[] = {
        {0, [](ReportContent&) {}, kHead + L"0&InstallationData={}&" + EventData(L"", L"", L"", L"") + L"}"},
        {1, [](ReportContent& c) { c.languageId = 3; },
         kHead + L"1&InstallationData={\"brandId\": \"42\", \"countryCode\": \"US\", \"languageCode\": \"3\",  "
                 L"\"MachineData\": {\"OperatingSystem\": \"Windows 7 SP1\", \"systemLangID\": \"en\", "
                 L"\"IE Version\": \"11\", \"LocalIP\": \"10.0.0.5\", \"HostName\": \"host\", "
                 L"\"ConnectionType\": \"Adapter\", \"PingToMainProxy\": \"\", \"TraceRouteToMainProxy\": \"\", "
                 L"\"MainProxyCommunication\": \"\", \"PingToVeskoCachingServers\": \"\", "
                 L"\"CachingServersCommunication\": \"\", \"EventReportingServiceCommunication\": \"\", "
                 L"\"InstallerVersion\": \"1.0.0.1\", \"InternetConnectionStatus\": \"TRUE\", "
                 L"\"MachineIDGUID\": \"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\", \"MachineID\": \"3000000000\"}, "
                 L"\"TestData\": {\"ab\":\"x\"}, \"startTime\": \"12-18-2026 13:58:06\", \"FirstTime\": \"True\"}&" +
             EventData(L"", L"", L"", L"") + L"}"},
        {2, [](ReportContent& c) { c.setupUrl = L"http://h/Setups/a/bundle.zip"; },
         kHead + L"2&InstallationData={}&" + EventData(L"http://h/Setups/a/bundle.zip", L"", L"", L"") + L"}"},
        {3, [](ReportContent& c) {
             c.downloadTime = 5000000000LL;  // beyond 32 bits
             c.isDirect = 1;
         },
         kHead + L"3&InstallationData={}&" + EventData(L"", L"", L"", L"") +
             L", \"downloadTime\": \"5000000000\", \"isDirect\": \"1\"}"},
        {6, [](ReportContent& c) {
             c.AbortingStage = L"2";
             c.Error = L"aborted at 40%";
         },
         kHead + L"6&InstallationData={}&" + EventData(L"", L"2", L"aborted at 40%", L"") + L"}"},
        {7, [](ReportContent& c) { c.Error = L"unzip failed"; },
         kHead + L"7&InstallationData={}&" + EventData(L"", L"", L"unzip failed", L"") + L"}"},
        {8, [](ReportContent& c) { c.ClientVersion = L"p-1-en-4-7.24-0"; },
         kHead + L"8&InstallationData={}&" + EventData(L"", L"", L"", L"p-1-en-4-7.24-0") + L"}"},
        {11, [](ReportContent& c) { c.clientVersion = {L"p-1-en-4-7.24-0", L"26", L"", L""}; },
         kHead + L"11&InstallationData={}&" + EventData(L"", L"", L"", L"") +
             L", \"CurrentVersion\": \"p-1-en-4-7.24-0\", \"CurrentBin\": \"26\", \"UpdateVersion\": \"\", "
             L"\"UpdateBin\": \"\"}"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.content.eventTypeId = c.event;
        c.fill(f.content);
        EXPECT_EQ(c.expected, BuildFormBody(f.content, f.tail)) << "event " << c.event;
    }
}

TEST(ReportFormBody, ExtraMembersOnlyWhereTheyBelong)
{
    // A download time or client version left over must not leak into other events' form text.
    for (int event : {2, 7, 10, 12}) {
        Fixture f;
        f.content.eventTypeId = event;
        f.content.downloadTime = 9;
        // Both leftovers are set although none of these events uses them, so a builder that looked
        // at the values instead of the event number would be caught.
        f.content.clientVersion.CurrentVersion = L"v";
        const std::wstring form = BuildFormBody(f.content, f.tail);
        EXPECT_EQ(std::wstring::npos, form.find(L"downloadTime")) << event;
        EXPECT_EQ(std::wstring::npos, form.find(L"CurrentVersion")) << event;
        EXPECT_NE(std::wstring::npos, form.find(L"&InstallationData={}&")) << event;
    }
}

TEST(ReportBodies, ValuesUnescapedInTheFormAndEscapedInTheJson)
{
    Fixture f;
    f.content.eventTypeId = 7;
    // A quote, an ampersand, a backslash and a letter outside ASCII in one value, to show how the
    // two bodies treat each of them.
    f.content.Error = L"file \"bin.zip\" & C:\\x é";
    const std::wstring form = BuildFormBody(f.content, f.tail);
    EXPECT_NE(std::wstring::npos, form.find(L"\"Error\": \"file \"bin.zip\" & C:\\x é\", \"CID\""));

    const std::wstring json = BuildJsonDocument(f.content, f.tail);
    EXPECT_NE(std::wstring::npos, json.find(L"\"Error\":\"file \\\"bin.zip\\\" & C:\\\\x \\u00E9\""));
    auto doc = Parse(json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(f.content.Error, StringMember(*Member(*doc, L"EventData"), L"Error"));
}

TEST(ReportBodies, EmptyCountryGivesTheDefault)
{
    Fixture f;
    f.content.eventTypeId = 1;
    // With COUNTRY empty, both bodies have to fall back to Default_COUNTRY, here GB instead of US.
    f.tail.COUNTRY = L"";
    EXPECT_NE(std::wstring::npos, BuildFormBody(f.content, f.tail).find(L"\"countryCode\": \"GB\""));
    auto doc = Parse(BuildJsonDocument(f.content, f.tail));
    ASSERT_TRUE(doc);
    EXPECT_EQ(L"GB", StringMember(*Member(*doc, L"InstallationData"), L"countryCode"));
}

TEST(ReportJson, WholeDocumentOfADownload)
{
    Fixture f;
    f.content.eventTypeId = 3;
    f.content.downloadTime = 12;
    f.content.isDirect = 1;
    // Members come in code-unit order, so capitals precede small letters and "TestData" stands
    // before "brandId". downloadTime and isDirect are numbers, while brandId, MachineID,
    // testVersion and EventTypeID are quoted.
    EXPECT_EQ(L"{\"EventData\":{\"AbortingStage\":\"\",\"CID\":\"cid7\",\"ClientVersion\":\"\",\"Duration\":\"5\","
              L"\"Error\":\"\",\"FirstTime\":\"True\",\"InstallerVersion\":\"1.0.0.1\",\"MachineID\":\"3000000000\","
              L"\"MachineIDGUID\":\"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\",\"Serial_ID\":\"S-9\","
              L"\"TestData\":\"{\\\"ab\\\":\\\"x\\\"}\",\"brandId\":\"42\",\"downloadTime\":12,\"isDirect\":1,"
              L"\"setupUrl\":\"\",\"startTime\":\"12-18-2026 13:58:06\",\"testVersion\":\"1\","
              L"\"uninstallReason\":\"\",\"uninstallTime\":\"\"},\"EventTypeID\":\"3\",\"InstallationData\":{},"
              L"\"InstallationId\":\"11111111-2222-3333-4444-555555555555\","
              L"\"eventHeader\":{\"eventDateTime\":\"2026-12-18T13:58:11.000Z\",\"target\":\"installer\"}}",
              BuildJsonDocument(f.content, f.tail));
}

TEST(ReportJson, MembersByEvent)
{
    struct Case {
        int event;
        std::vector<std::wstring> installationData;  // member names
        std::vector<std::wstring> extraEventData;    // beyond the common 17
    };
    // The names of the installation data must be listed in sorted order, because they are compared
    // with a walk through the ordered member map. The extra names are looked up one by one, so
    // their order is free.
    const Case cases[] = {
        {0, {}, {}},
        {1, {L"MachineData", L"countryCode", L"languageCode"}, {}},
        {3, {}, {L"downloadTime", L"isDirect"}},
        {6, {}, {}},
        {7, {}, {}},
        {11, {}, {L"CurrentBin", L"CurrentVersion", L"UpdateBin", L"UpdateVersion"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.content.eventTypeId = c.event;
        // Language and client version are set for each case, including those that must not show
        // them; the exact member lists and counts below would reveal a stray one.
        f.content.languageId = 3;
        f.content.clientVersion = {L"cv", L"26", L"uv", L"27"};
        auto doc = Parse(BuildJsonDocument(f.content, f.tail));
        ASSERT_TRUE(doc) << c.event;
        EXPECT_EQ(std::to_wstring(c.event), StringMember(*doc, L"EventTypeID"));
        const CJsonNode* installation = Member(*doc, L"InstallationData");
        ASSERT_TRUE(installation && installation->GetKind() == JSON_OBJECT) << c.event;
        std::vector<std::wstring> names;
        for (const auto& [name, node] : installation->GetMembers()) names.push_back(name);
        EXPECT_EQ(c.installationData, names) << c.event;

        const CJsonNode* event = Member(*doc, L"EventData");
        ASSERT_TRUE(event) << c.event;
        // The exact count catches members that should not be there: 17 for most events, 19 for
        // event 3 and 21 for event 11.
        EXPECT_EQ(17u + c.extraEventData.size(), event->GetMembers().size()) << c.event;
        for (const auto& [name, node] : event->GetMembers()) {
            // These two are the only numeric members of EventData. Client version fields such as
            // CurrentBin hold digits but have to stay strings.
            const bool number = name == L"downloadTime" || name == L"isDirect";
            EXPECT_EQ(number ? JSON_NUMBER : JSON_STRING, node->GetKind()) << c.event << " " << name.size();
        }
        for (const std::wstring& name : c.extraEventData) EXPECT_TRUE(Member(*event, name.c_str())) << c.event;
        EXPECT_EQ(L"{\"ab\":\"x\"}", StringMember(*event, L"TestData"));
        const CJsonNode* header = Member(*doc, L"eventHeader");
        ASSERT_TRUE(header);
        EXPECT_EQ(L"installer", StringMember(*header, L"target"));
        EXPECT_EQ(L"2026-12-18T13:58:11.000Z", StringMember(*header, L"eventDateTime"));
    }
}

TEST(ReportJson, EventOneCarriesTheMachineObject)
{
    Fixture f;
    f.content.eventTypeId = 1;
    f.content.languageId = 3;
    auto doc = Parse(BuildJsonDocument(f.content, f.tail));
    ASSERT_TRUE(doc);
    // The reference points into the tree held by doc, so doc must outlive it.
    const CJsonNode& installation = *Member(*doc, L"InstallationData");
    EXPECT_EQ(L"US", StringMember(installation, L"countryCode"));
    EXPECT_EQ(L"3", StringMember(installation, L"languageCode"));
    const CJsonNode* machine = Member(installation, L"MachineData");
    ASSERT_TRUE(machine && machine->GetKind() == JSON_OBJECT);
    EXPECT_EQ(L"Windows 7 SP1", StringMember(*machine, L"OperatingSystem"));
    EXPECT_EQ(L"11", StringMember(*machine, L"IEVersion"));
    // The same fact appears as "TRUE" in the form text of event 1.
    EXPECT_EQ(L"1", StringMember(*machine, L"InternetConnectionStatus"));
}

TEST(ReportTimes, CalendarTexts)
{
    struct Case {
        std::int64_t seconds;
        const wchar_t* start;
        const wchar_t* event;
    };
    // The rows sit on the edges of the calendar arithmetic. -1 needs rounding down to the day
    // before 1970, at second 86399, not towards zero. 951868799 falls on the leap day of 2000, a
    // century year that has one because it divides by 400. 2147483648 is one past the signed
    // 32-bit range. The milliseconds are a fixed ".000".
    const Case cases[] = {
        {0, L"01-01-1970 00:00:00", L"1970-01-01T00:00:00.000Z"},
        {-1, L"12-31-1969 23:59:59", L"1969-12-31T23:59:59.000Z"},
        {951868799, L"02-29-2000 23:59:59", L"2000-02-29T23:59:59.000Z"},
        {946684799, L"12-31-1999 23:59:59", L"1999-12-31T23:59:59.000Z"},
        {2147483648LL, L"01-19-2038 03:14:08", L"2038-01-19T03:14:08.000Z"},
        {1797602286, L"12-18-2026 13:58:06", L"2026-12-18T13:58:06.000Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.start, StartTimeText(c.seconds)) << c.seconds;
        EXPECT_EQ(c.event, EventDateTimeText(c.seconds)) << c.seconds;
    }
}

TEST(ReportTimes, DurationInWholeSeconds)
{
    EXPECT_EQ(L"0", DurationText(5000, 5000));
    // The remainder is dropped, not rounded: 999 ms is still 0 seconds.
    EXPECT_EQ(L"0", DurationText(5000, 5999));
    EXPECT_EQ(L"1", DurationText(5000, 6000));
    EXPECT_EQ(L"61", DurationText(0, 61999));
    // The tick count wraps after 49.7 days; the difference still counts from the start.
    EXPECT_EQ(L"2", DurationText(0xFFFFFC18u, 1500u));
    // An end one tick before the start counts as nearly a full turn of the counter: 0 - 1 is
    // 4294967295 ms in unsigned arithmetic, or 4294967 whole seconds. In the row above, the start
    // lies 1000 ms before the wrap, so 1000 + 1500 ms gives 2.
    EXPECT_EQ(L"4294967", DurationText(1, 0));
}

}  // namespace
