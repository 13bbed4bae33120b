/*
 * Checks which registry values the installer plans to write, without touching the registry. Each
 * planned value is flattened into one line of key, name and data, and the whole list is compared
 * at once, so a change of order, type or content fails the same assertion. The cases cover the
 * install state taken from the tail, a negative tail number, and the entry in the Windows list of
 * installed programs.
 */
#include "installer/registry_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/tail_data.h"

namespace {

using namespace installer;
using Key = RegistryValue::Key;

// Text is put in quotes and numbers are not, so a value that changes from number 0 to text '0'
// fails. A key other than Init or Sdl shows as LIST.
std::wstring Describe(const RegistryValue& v)
{
    const wchar_t* key = v.key == Key::Init ? L"INIT" : v.key == Key::Sdl ? L"SDL" : L"LIST";
    return std::wstring(key) + L" " + v.name + L"=" + (v.isNumber ? std::to_wstring(v.number) : L"'" + v.text + L"'");
}

std::vector<std::wstring> Describe(const std::vector<RegistryValue>& values)
{
    std::vector<std::wstring> out;
    for (const RegistryValue& v : values) out.push_back(Describe(v));
    return out;
}

TEST(RegistryPlan, InstallStateInItsOrderWithItsTypes)
{
    TailData t;
    t.scQuickLaunch = true;
    t.scStartMenu = false;
    t.scDesktop = true;
    t.chosenSkinId = 4;
    t.chosenLangId = 5;
    t.TEST_DATA = L"src=e2e&c=7";
    // Neighbouring fields of one type get different values here, so two swapped addresses or table
    // flags cannot pass unnoticed.
    t.IP_Main = L"10.0.0.1";
    t.IP1_Main = L"10.0.0.2";
    t.IP_Cache = L"10.0.0.3";
    t.IP1_Cache = L"10.0.0.4";
    t.SSL = 0;
    t.SSL1 = 1;
    t.elog = 2;
    t.ENABLE_QUICK_HISTORY_TABLE = 3;
    t.ENABLE_QUICK_RING_TABLE = 4;
    t.ENABLE_QUICK_TOUR_TABLE = 5;
    t.IsBranded = 6;
    t.BCPath = L"bc";
    t.SERIAL = L"S-1";
    // The version and the bin number end up in one text: Curr_Ver is
    // 'ver=p-1-en-4-7.24-0;bin=26;'.
    t.setupVersion = L"p-1-en-4-7.24-0";
    t.setupBin = 26;
    t.S_IP = L"10.0.0.9";
    EXPECT_EQ((std::vector<std::wstring>{
                  L"INIT MEDIAPATH='C:\\AD\\BE\\'", L"INIT BINPATH='D:\\G\\'", L"INIT SC_QUICK_LAUNCH=1",
                  L"INIT SC_START_MENU=0", L"INIT SkinID=4", L"INIT SC_DESKTOP=1", L"INIT test_data='src=e2e&c=7'",
                  L"INIT CURRENT_LANG_ID=5", L"INIT IP_Main='10.0.0.1'", L"INIT IP1_Main='10.0.0.2'",
                  L"INIT IP_Cache='10.0.0.3'", L"INIT IP1_Cache='10.0.0.4'", L"INIT SSL=0", L"INIT SSL1=1", L"INIT elog=2",
                  L"INIT ENABLE_QUICK_HISTORY_TABLE=3", L"INIT ENABLE_QUICK_RING_TABLE=4",
                  L"INIT ENABLE_QUICK_TOUR_TABLE=5", L"INIT IsBranded=6", L"INIT BCPath='bc'", L"INIT serial='S-1'",
                  L"SDL Curr_Ver='ver=p-1-en-4-7.24-0;bin=26;'", L"SDL Bin_Flag=0", L"SDL Upd_Flag=0",
                  L"SDL Upg_Date=''", L"SDL Upd_Ver=''", L"SDL S_IP='10.0.0.9'"}),
              Describe(InstallStateValues(t, L"C:\\AD\\BE\\", L"D:\\G\\")));
}

TEST(RegistryPlan, NegativeTailNumbersKeepTheirBits)
{
    TailData t;
    t.chosenSkinId = -1;
    const std::vector<RegistryValue> values = InstallStateValues(t, L"", L"");
    // Index 4 is SkinID in the order checked above. The 32 bits of -1 read as unsigned give
    // 4294967295.
    EXPECT_EQ(L"INIT SkinID=4294967295", Describe(values[4]));
}

TEST(RegistryPlan, ProgramListEntry)
{
    EXPECT_EQ(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glimmer\\", ProgramListKey(L"Glimmer"));
    // The folder passed in already ends in a backslash and another is added on joining, hence the
    // two after BE. The program path is quoted to keep MODE_UNINSTALL a separate argument.
    EXPECT_EQ((std::vector<std::wstring>{L"LIST DisplayName='Glimmer'", L"LIST DisplayIcon='C:\\AD\\BE\\\\Utils\\logo.ico'",
                                         L"LIST DisplayVersion='1.0.0.1'",
                                         L"LIST UninstallString='\"C:\\AD\\BE\\\\Quenlo.exe\" MODE_UNINSTALL'",
                                         L"LIST EstimatedSize=773500", L"LIST Publisher='573'"}),
              Describe(ProgramListValues(L"Glimmer", L"C:\\AD\\BE\\", L"1.0.0.1")));
}

}  // namespace
