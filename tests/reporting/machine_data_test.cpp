/*
 * Checks the parts of the machine data that can be computed from given values: the identifier
 * formula, the clean-up of version and GUID texts, and the two forms of the finished record. One
 * fixed sample feeds buildMachineData, which fills a text and a JSON member map in the same call.
 * The two outputs differ in members and spelling, so both are compared in full.
 */
#include "reporting/machine_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace reporting;

TEST(MachineDataText, MachineIdFormula)
{
    EXPECT_EQ(0u, MachineIdFromTicks(0));
    EXPECT_EQ(0x00010001u, MachineIdFromTicks(1));
    // The formula XORs the ticks with themselves shifted left by 16 and keeps the low 30 bits.
    // Here 0x12345678 ^ 0x56780000 is 0x444C5678, and the mask leaves 0x044C5678.
    EXPECT_EQ((0x12345678u ^ 0x56780000u) & 0x3FFFFFFFu, MachineIdFromTicks(0x12345678u));
    // Tick counts that differ only in their top two bits give the same number.
    for (std::uint32_t t : {0x00001234u, 0x0BADF00Du, 0x3FFFFFFFu}) {
        for (std::uint32_t top : {0x40000000u, 0x80000000u, 0xC0000000u})
            EXPECT_EQ(MachineIdFromTicks(t), MachineIdFromTicks(t | top)) << t << " " << top;
        EXPECT_LE(MachineIdFromTicks(t), 0x3FFFFFFFu);
    }
    // Bit 14 moves into a bit that is cut off, but stays in its own place.
    EXPECT_EQ(0x4000u, MachineIdFromTicks(0x4000u));
}

TEST(MachineDataText, IeVersionAndGuidTexts)
{
    EXPECT_EQ(L"11", IeMajorVersionText(L"11.0.9600.18231"));
    EXPECT_EQ(L"9", IeMajorVersionText(L"9.10.9200.16384"));
    EXPECT_EQ(L"8", IeMajorVersionText(L"8"));
    // Text that does not start with a number gives "0", as does an empty text; neither gives an
    // empty result.
    EXPECT_EQ(L"0", IeMajorVersionText(L"x.1"));
    EXPECT_EQ(L"0", IeMajorVersionText(L""));
    EXPECT_EQ(L"6B29FC40-CA47-1067-B31D-00DD010662DA",
              GuidTextWithoutBraces(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
    // A single character has no pair of braces to take off, so the result is empty.
    EXPECT_EQ(L"", GuidTextWithoutBraces(L"{"));
}

// MachineID is the largest value the 30-bit formula can give, 1073741823 in decimal. The quotes
// inside ConnectionType make the difference between raw and escaped output visible.
MachineData Sample()
{
    MachineData d;
    d.FirstTime = L"True";
    d.InstallationId = L"11111111-2222-3333-4444-555555555555";
    d.MachineIDGUID = L"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    d.MachineID = 0x3FFFFFFFu;
    d.InstallerVersion = L"1.0.0.1";
    d.OperatingSystem = L"Windows 7 SP1";
    d.HostName = L"host";
    d.LocalIP = L"10.0.0.5";
    d.systemLangID = L"en";
    d.ConnectionType = L"Ethernet \"fast\"";
    d.IEVersion = L"11";
    d.CID = L"cid";
    return d;
}

TEST(MachineDataText, ExactTextInMemberOrder)
{
    std::wstring text;
    JsonMembers json;
    buildMachineData(Sample(), text, json);
    // Values go in unescaped.
    EXPECT_EQ(L"{\"OperatingSystem\": \"Windows 7 SP1\", \"systemLangID\": \"en\", \"IE Version\": \"11\", "
              L"\"LocalIP\": \"10.0.0.5\", \"HostName\": \"host\", \"ConnectionType\": \"Ethernet \"fast\"\", "
              L"\"PingToMainProxy\": \"\", \"TraceRouteToMainProxy\": \"\", \"MainProxyCommunication\": \"\", "
              L"\"PingToVeskoCachingServers\": \"\", \"CachingServersCommunication\": \"\", "
              L"\"EventReportingServiceCommunication\": \"\", \"InstallerVersion\": \"1.0.0.1\", "
              L"\"InternetConnectionStatus\": \"TRUE\", \"MachineIDGUID\": \"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\", "
              L"\"MachineID\": \"1073741823\"}",
              text);

    // The JSON form has 13 members against 16 in the text: InstallerVersion, MachineIDGUID and
    // MachineID are left out. The key is IEVersion without the space, the connection status is "1"
    // instead of "TRUE", and the quotes are escaped.
    CJsonNode object(json);
    EXPECT_EQ(L"{\"CachingServersCommunication\":\"\",\"ConnectionType\":\"Ethernet \\\"fast\\\"\","
              L"\"EventReportingServiceCommunication\":\"\",\"HostName\":\"host\",\"IEVersion\":\"11\","
              L"\"InternetConnectionStatus\":\"1\",\"LocalIP\":\"10.0.0.5\",\"MainProxyCommunication\":\"\","
              L"\"OperatingSystem\":\"Windows 7 SP1\",\"PingToMainProxy\":\"\",\"PingToVeskoCachingServers\":\"\","
              L"\"TraceRouteToMainProxy\":\"\",\"systemLangID\":\"en\"}",
              object.ToText());
}

TEST(MachineDataText, JsonMembersAreReplacedNotLeaked)
{
    JsonMembers json;
    json[L"HostName"] = new CJsonNode(L"old");
    json[L"EventTypeID"] = new CJsonNode(1);
    std::wstring text;
    buildMachineData(Sample(), text, json);
    buildMachineData(Sample(), text, json);
    // 13 machine members plus EventTypeID. The old HostName and the nodes of the first call are
    // replaced under the same keys, so the second call adds none.
    EXPECT_EQ(14u, json.size());
    EXPECT_EQ(L"host", json[L"HostName"]->GetString());
    EXPECT_EQ(JSON_NUMBER, json[L"EventTypeID"]->GetKind());
    CJsonNode owner(json);  // frees the nodes; the sanitizer build reports any leak
}

}  // namespace
