/*
 * Checks how version records are cut into fields and how those fields are then written into an
 * event, once as quoted text and once as JSON members. The table tests feed plain strings to the
 * parser, so no registry is involved. The last part carries one set of fields to both outputs and
 * compares them character by character.
 */
#include "reporting/client_version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace reporting;

TEST(ClientVersion, ExtractBetween)
{
    struct Row {
        const wchar_t* marker;
        const wchar_t* text;
        const wchar_t* end;
        const wchar_t* expected;
    };
    const Row rows[] = {
        {L"ver=", L"ver=p-1-en-4-7.24-0;bin=26;", L";", L"p-1-en-4-7.24-0"},
        {L"bin=", L"ver=p-1-en-4-7.24-0;bin=26;", L";", L"26"},
        {L"bin=", L"ver=x;bin=26", L";", L""},     // no end marker after the value
        {L"bin=", L"ver=x;bin=", L";", L""},       // marker at the very end
        {L"bin=", L"bin=;", L";", L""},            // present but empty
        {L"bin=", L"", L";", L""},
        {L"ver=", L"bin=3;", L";", L""},
        {L"ver=", L";ver=a;ver=b;", L";", L"a"},   // the first occurrence counts
        {L"x=", L"x=1;x=", L";", L"1"},
        {L"ver=", L"ver=a|b;", L"|", L"a"},
        {L"=", L"a=b==c;", L"==", L"b"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.expected, extractBetween(r.marker, r.text, r.end))
            << testing::PrintToString(std::wstring(r.marker)) << " in " << testing::PrintToString(std::wstring(r.text));
    }
}

TEST(ClientVersion, RecordsAndTheirText)
{
    struct Row {
        const wchar_t* record;
        const wchar_t* version;
        const wchar_t* bin;
    };
    // An empty bin= gives way to clientupdate=: the third row finds nothing after bin= and so
    // takes 28. The fourth row has no semicolon after 26, so its bin comes out empty.
    const Row rows[] = {
        {L"ver=p-1-en-4-7.24-0;bin=26;", L"p-1-en-4-7.24-0", L"26"},
        {L"ver=p-1-en-4-7.25-0;clientupdate=27;", L"p-1-en-4-7.25-0", L"27"},
        {L"ver=v;bin=;clientupdate=28;", L"v", L"28"},
        {L"ver=v;bin=26", L"v", L""},
        {L"", L"", L""},
    };
    for (const Row& r : rows) {
        // Both strings start as "stale" so that a field the record lacks has to be emptied, not
        // left alone; the last row, an empty record, shows this for both.
        std::wstring version = L"stale", bin = L"stale";
        ReadVersionRecord(r.record, version, bin);
        EXPECT_EQ(r.version, version) << testing::PrintToString(std::wstring(r.record));
        EXPECT_EQ(r.bin, bin) << testing::PrintToString(std::wstring(r.record));
    }

    const ClientVersionFields f{L"p-1-en-4-7.24-0", L"26", L"", L""};
    EXPECT_EQ(L"\"CurrentVersion\": \"p-1-en-4-7.24-0\", \"CurrentBin\": \"26\", \"UpdateVersion\": \"\", "
              L"\"UpdateBin\": \"\"",
              ClientVersionText(f));
    JsonMembers json;
    json[L"EventTypeID"] = new CJsonNode(11);
    json[L"CurrentBin"] = new CJsonNode(L"old");
    AddClientVersionMembers(f, json);
    // CurrentBin went in as "old" and must come out as 26, while EventTypeID stays. Members print
    // in key order, not in the order they were added.
    CJsonNode eventData(json);
    EXPECT_EQ(L"{\"CurrentBin\":\"26\",\"CurrentVersion\":\"p-1-en-4-7.24-0\",\"EventTypeID\":11,"
              L"\"UpdateBin\":\"\",\"UpdateVersion\":\"\"}",
              eventData.ToText());
}

}  // namespace
