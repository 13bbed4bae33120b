/*
 * Checks the client version fields against real registry values under HKEY_CURRENT_USER. The
 * sandbox name stands in for the back-end name, which is part of the key path, so the values
 * written here are the ones the reader finds. One test passes its own tail data; the other goes
 * through the process-wide instance and follows the record into the event text and JSON.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "config/registry.h"
#include "config/tail_parser.h"
#include "reporting/client_version.h"
#include "support/registry_sandbox.h"

namespace {

TEST(ClientVersionWin, ReadsBothRecordsOfTheSdlKey)
{
    testutil::RegistrySandbox sandbox;  // its name serves as the back-end name; removed at the end
    TailParserST tail;
    tail.Data().BRAND_BACKEND_NAME = sandbox.name();
    const std::wstring sdl = L"SOFTWARE\\" + sandbox.name() + L"\\vesko\\SDL";

    // No key at all: four empty values.
    ClientVersionFields f = reporting::ReadClientVersion(&tail.Data());
    EXPECT_EQ(L"\"CurrentVersion\": \"\", \"CurrentBin\": \"\", \"UpdateVersion\": \"\", \"UpdateBin\": \"\"",
              reporting::ClientVersionText(f));

    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sdl.c_str(), L"Curr_Ver", L"ver=p-1-en-4-7.24-0;bin=26;"));
    // Upd_Ver exists here but is empty, which must give the same two empty fields as a missing
    // value.
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sdl.c_str(), L"Upd_Ver", L""));
    f = reporting::ReadClientVersion(&tail.Data());
    EXPECT_EQ(L"p-1-en-4-7.24-0", f.CurrentVersion);
    EXPECT_EQ(L"26", f.CurrentBin);
    EXPECT_EQ(L"", f.UpdateVersion);
    EXPECT_EQ(L"", f.UpdateBin);

    ASSERT_TRUE(
        Utils::RegWriteString(HKEY_CURRENT_USER, sdl.c_str(), L"Upd_Ver", L"ver=p-1-en-4-7.25-0;clientupdate=27;"));
    f = reporting::ReadClientVersion(&tail.Data());
    EXPECT_EQ(L"p-1-en-4-7.25-0", f.UpdateVersion);
    EXPECT_EQ(L"27", f.UpdateBin);
}

TEST(ClientVersionWin, RecordOfTheProcessInstallation)
{
    testutil::RegistrySandbox sandbox;
    // addClientVersionRecord takes no tail data, so the sandbox name has to be put into the shared
    // instance for the call.
    TailData& data = TailParserST::GetInstance()->Data();
    const std::wstring saved = data.BRAND_BACKEND_NAME.str();
    data.BRAND_BACKEND_NAME = sandbox.name();
    const std::wstring sdl = L"SOFTWARE\\" + sandbox.name() + L"\\vesko\\SDL";
    ASSERT_TRUE(Utils::RegWriteString(HKEY_CURRENT_USER, sdl.c_str(), L"Curr_Ver", L"ver=a-1;bin=5;"));

    std::wstring text = L"stale";
    JsonMembers eventData;
    eventData[L"EventTypeID"] = new CJsonNode(11);
    addClientVersionRecord(text, eventData);
    // The old name goes back as soon as the call is done, because code that runs later in this
    // process reads the same instance.
    data.BRAND_BACKEND_NAME = saved;
    EXPECT_EQ(L"\"CurrentVersion\": \"a-1\", \"CurrentBin\": \"5\", \"UpdateVersion\": \"\", \"UpdateBin\": \"\"", text);
    CJsonNode object(eventData);
    EXPECT_EQ(L"{\"CurrentBin\":\"5\",\"CurrentVersion\":\"a-1\",\"EventTypeID\":11,\"UpdateBin\":\"\",\"UpdateVersion\":\"\"}",
              object.ToText());
}

}  // namespace
