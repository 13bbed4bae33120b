/*
 * Turns one ReportContent and the tail's values into the two texts that are sent, and formats the
 * times they carry. The form text is concatenated by hand, while the JSON document is built as a
 * tree of CJsonNode objects and then rendered. Both take their common event members from
 * EventMembers, so a member added there reaches both. The event type picks the extras: 1 adds the
 * installation and machine description, 3 the download members, 11 the client version.
 */
#include "reporting/report_body.h"

#include <vector>

#include "base/format.h"
#include "config/tail_data.h"
#include "json/json_node.h"

namespace reporting {
namespace {

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
};

// Proleptic Gregorian calendar from a day count, exact for any 64-bit second count the clock
// can give, without the C runtime's time functions (which differ between the builds).
Civil ToCivil(std::int64_t seconds)
{
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 the
    // correction below gives day -1 and second 86399, which is 23:59:59 on the day before.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;  // days from 0000-03-01
    // An era is 400 years, or 146097 days. Subtracting 146096 from a negative z makes the
    // truncating division round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days counted so far before dividing by 365, which gives a year from 0 to
    // 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counting from March puts the leap day at the end of the year, and any five months in a row
    // from March span 153 days, so one formula serves every month.
    const std::int64_t marchMonth = (5 * dayOfYear + 2) / 153;
    Civil c{};
    // Day 11016 gives z 730484, era 4, day of era 146096, year of era 399, day of year 365 and
    // March-based month 11, hence 29 February 2000.
    c.day = static_cast<int>(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
    c.month = static_cast<int>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

// One member of the form text: "name": value or "name": "value".
void AddMember(std::wstring& out, bool& first, const wchar_t* name, std::wstring_view value, bool quoted = true,
               const wchar_t* separator = L", ")
{
    // The separator goes in front, so the caller needs a fresh flag for each brace group. Names
    // and values are written without escaping.
    if (!first) out += separator;
    first = false;
    out += L'"';
    out += name;
    out += L"\": ";
    if (quoted) out += L'"';
    out += value;
    if (quoted) out += L'"';
}

std::wstring CountryCode(const TailData& tail)
{
    return tail.COUNTRY.empty() ? tail.Default_COUNTRY.str() : tail.COUNTRY.str();
}

// The EventData members both bodies share, as (name, text) in the service's order.
struct EventMember {
    const wchar_t* name;
    std::wstring value;
};

// Numbers are turned into text here, so both bodies carry these members as strings.
std::vector<EventMember> EventMembers(const ReportContent& c, const TailData& tail)
{
    return {
        {L"MachineIDGUID", c.machine.MachineIDGUID},
        {L"MachineID", base::Format(L"%u", c.machine.MachineID)},
        {L"InstallerVersion", c.machine.InstallerVersion},
        {L"brandId", base::Format(L"%d", tail.BRAND_ID)},
        {L"startTime", c.startTime},
        {L"FirstTime", c.machine.FirstTime},
        {L"setupUrl", c.setupUrl},
        {L"AbortingStage", c.AbortingStage},
        {L"Duration", c.Duration},
        {L"Error", c.Error},
        {L"CID", c.machine.CID},
        {L"Serial_ID", tail.SERIAL.str()},
        {L"ClientVersion", c.ClientVersion},
        {L"uninstallTime", c.uninstallTime},
        {L"uninstallReason", c.uninstallReason},
        {L"testVersion", base::Format(L"%d", tail.testVersion)},
    };
}

// A new name starts with a null slot, and deleting null does nothing. A repeated name frees the
// earlier node and the last value wins.
void PutString(JsonMembers& members, const wchar_t* name, std::wstring_view value)
{
    CJsonNode*& slot = members[name];
    delete slot;
    slot = new CJsonNode(value);
}

// Takes over node, which must come from new, because a later put under the same name deletes it.
void PutNode(JsonMembers& members, const wchar_t* name, CJsonNode* node)
{
    CJsonNode*& slot = members[name];
    delete slot;
    slot = node;
}

}  // namespace

std::wstring BuildFormBody(const ReportContent& c, const TailData& tail)
{
    std::wstring out = base::Format(L"InstallationId=%s&EventTypeID=%d&InstallationData={", c.machine.InstallationId,
                                    c.eventTypeId);
    // Other events skip this block and send an empty InstallationData={}.
    if (c.eventTypeId == 1) {
        std::wstring machineText;
        JsonMembers unused;
        buildMachineData(c.machine, machineText, unused);
        // buildMachineData fills a text and a set of nodes together. Only the text is needed here,
        // and the map does not free its raw pointers.
        for (auto& [name, node] : unused) delete node;

        bool first = true;
        AddMember(out, first, L"brandId", base::Format(L"%d", tail.BRAND_ID));
        AddMember(out, first, L"countryCode", CountryCode(tail));
        AddMember(out, first, L"languageCode", base::Format(L"%d", c.languageId));
        // The machine text brings its own structure, so it goes in unquoted. The two-space
        // separator belongs to the layout that the reader splits on.
        AddMember(out, first, L"MachineData", machineText, false, L",  ");
        AddMember(out, first, L"TestData", tail.TEST_DATA.view(), false);
        AddMember(out, first, L"startTime", c.startTime);
        AddMember(out, first, L"FirstTime", c.machine.FirstTime);
    }
    out += L"}&EventData={";
    bool first = true;
    for (const EventMember& m : EventMembers(c, tail)) AddMember(out, first, m.name, m.value);
    if (c.eventTypeId == 3) {
        AddMember(out, first, L"downloadTime", base::Format(L"%lld", c.downloadTime));
        AddMember(out, first, L"isDirect", base::Format(L"%d", c.isDirect));
    } else if (c.eventTypeId == 11) {
        // ClientVersionText is appended as finished member text, bypassing AddMember, so the
        // separator is written by hand. The shared members before it are always present.
        out += L", ";
        out += ClientVersionText(c.clientVersion);
    }
    out += L'}';
    return out;
}

std::wstring BuildJsonDocument(const ReportContent& c, const TailData& tail)
{
    JsonMembers installation;
    if (c.eventTypeId == 1) {
        std::wstring unusedText;
        JsonMembers machine;
        buildMachineData(c.machine, unusedText, machine);
        PutString(installation, L"countryCode", CountryCode(tail));
        PutString(installation, L"languageCode", base::Format(L"%d", c.languageId));
        PutNode(installation, L"MachineData", new CJsonNode(machine));
    }

    JsonMembers event;
    for (const EventMember& m : EventMembers(c, tail)) PutString(event, m.name, m.value);
    // Here TestData is a string inside EventData for every event, whereas the form text has it
    // unquoted in InstallationData for event 1 only.
    PutString(event, L"TestData", tail.TEST_DATA.view());
    if (c.eventTypeId == 3) {
        // These two nodes are built from the integers themselves, while the form text carries the
        // same values quoted.
        PutNode(event, L"downloadTime", new CJsonNode(c.downloadTime));
        PutNode(event, L"isDirect", new CJsonNode(c.isDirect));
    } else if (c.eventTypeId == 11) {
        AddClientVersionMembers(c.clientVersion, event);
    }

    JsonMembers header;
    PutString(header, L"target", c.target);
    PutString(header, L"eventDateTime", c.eventDateTime);

    JsonMembers document;
    PutString(document, L"InstallationId", c.machine.InstallationId);
    PutString(document, L"EventTypeID", base::Format(L"%d", c.eventTypeId));
    PutNode(document, L"InstallationData", new CJsonNode(installation));
    PutNode(document, L"EventData", new CJsonNode(event));
    PutNode(document, L"eventHeader", new CJsonNode(header));
    const CJsonNode root(document);
    return root.ToText();
}

std::wstring DurationText(std::uint32_t startTick, std::uint32_t nowTick)
{
    // Unsigned subtraction stays right across a wrap: start 4294967000 and now 1704 give 2000 ms,
    // so "2". The division drops fractions, so 1999 ms gives "1".
    const std::uint32_t elapsed = nowTick - startTick;
    return base::Format(L"%u", elapsed / 1000u);
}

std::wstring StartTimeText(std::int64_t utcSeconds)
{
    const Civil c = ToCivil(utcSeconds);
    return base::Format(L"%02d-%02d-%04lld %02d:%02d:%02d", c.month, c.day, c.year, c.hour, c.minute, c.second);
}

std::wstring EventDateTimeText(std::int64_t utcSeconds)
{
    const Civil c = ToCivil(utcSeconds);
    // The input has whole seconds only, so the milliseconds are a fixed 000.
    return base::Format(L"%04lld-%02d-%02dT%02d:%02d:%02d.000Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace reporting
