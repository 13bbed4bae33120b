/*
 * Derives small machine values and writes a filled MachineData in two forms, as JSON-like text and
 * as members of a JSON object. The two forms differ in names and content, so neither can be
 * generated from the other.
 */
#include "reporting/machine_data.h"

#include "base/format.h"
#include "sysutil/version_text.h"

namespace reporting {

// For ticks 0x0001F345 the shifted part is 0xF3450000, the mix is 0xF344F345 and the mask leaves
// 0x3344F345.
std::uint32_t MachineIdFromTicks(std::uint32_t ticks) { return (ticks ^ (ticks << 16)) & 0x3FFFFFFFu; }

std::wstring IeMajorVersionText(std::wstring_view version)
{
    return base::Format(L"%d", sysutil::MajorVersion(version));
}

std::wstring GuidTextWithoutBraces(std::wstring_view braced)
{
    // Shorter text would make size() - 2 wrap around. The two outer characters are removed without
    // checking that they are braces.
    if (braced.size() < 2) return std::wstring();
    return std::wstring(braced.substr(1, braced.size() - 2));
}

}  // namespace reporting

namespace {

void PutMember(JsonMembers& json, const wchar_t* name, const std::wstring& value)
{
    CJsonNode*& slot = json[name];
    delete slot;
    slot = new CJsonNode(value);
}

}  // namespace

// The probe entries are written empty in both forms. InstallerVersion, MachineIDGUID and MachineID
// go only into the text, which also says "IE Version" where the object has "IEVersion".
void buildMachineData(const MachineData& d, std::wstring& text, JsonMembers& json)
{
    struct Member {
        const wchar_t* name;
        std::wstring value;
    };
    const std::wstring none;
    const Member members[] = {
        {L"OperatingSystem", d.OperatingSystem},
        {L"systemLangID", d.systemLangID},
        {L"IE Version", d.IEVersion},
        {L"LocalIP", d.LocalIP},
        {L"HostName", d.HostName},
        {L"ConnectionType", d.ConnectionType},
        {L"PingToMainProxy", none},
        {L"TraceRouteToMainProxy", none},
        {L"MainProxyCommunication", none},
        {L"PingToVeskoCachingServers", none},
        {L"CachingServersCommunication", none},
        {L"EventReportingServiceCommunication", none},
        {L"InstallerVersion", d.InstallerVersion},
        {L"InternetConnectionStatus", L"TRUE"},
        {L"MachineIDGUID", d.MachineIDGUID},
        {L"MachineID", base::Format(L"%u", d.MachineID)},
    };
    text = L"{";
    bool first = true;
    for (const Member& m : members) {
        if (!first) text += L", ";
        first = false;
        text += base::Format(L"\"%s\": \"%s\"", m.name, m.value);
    }
    text += L"}";

    PutMember(json, L"OperatingSystem", d.OperatingSystem);
    PutMember(json, L"systemLangID", d.systemLangID);
    PutMember(json, L"IEVersion", d.IEVersion);
    PutMember(json, L"LocalIP", d.LocalIP);
    PutMember(json, L"HostName", d.HostName);
    PutMember(json, L"ConnectionType", d.ConnectionType);
    for (const wchar_t* name : {L"PingToMainProxy", L"TraceRouteToMainProxy", L"MainProxyCommunication",
                                L"PingToVeskoCachingServers", L"CachingServersCommunication",
                                L"EventReportingServiceCommunication"})
        PutMember(json, name, none);
    // The text form carries "TRUE" for this same entry.
    PutMember(json, L"InternetConnectionStatus", L"1");
}
