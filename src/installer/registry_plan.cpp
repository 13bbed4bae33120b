/*
 * Builds the registry values of an installation as plain data and writes nothing itself. Two small
 * helpers make the rows, tagging each with its key and its type, and the two list functions return
 * them in a fixed order. The entry's rows carry only a key tag, so their path comes separately
 * from ProgramListKey. Nothing is kept between calls.
 */
#include "installer/registry_plan.h"

#include "base/format.h"
#include "config/tail_data.h"

namespace installer {

namespace {

using Key = RegistryValue::Key;

RegistryValue Text(Key key, const wchar_t* name, std::wstring text) { return RegistryValue{key, name, false, std::move(text), 0}; }

RegistryValue Number(Key key, const wchar_t* name, std::int64_t value)
{
    // The cast keeps the low 32 bits: -1 becomes 4294967295, and a value of 2^32 or more loses its
    // upper part.
    return RegistryValue{key, name, true, L"", static_cast<std::uint32_t>(value)};
}

}  // namespace

std::vector<RegistryValue> InstallStateValues(const TailData& t, const std::wstring& mediaFolder,
                                              const std::wstring& installFolder)
{
    // Row order is write order, so a new Init row belongs before the first Sdl row.
    return {
        Text(Key::Init, L"MEDIAPATH", mediaFolder),
        Text(Key::Init, L"BINPATH", installFolder),
        Number(Key::Init, L"SC_QUICK_LAUNCH", t.scQuickLaunch ? 1 : 0),
        Number(Key::Init, L"SC_START_MENU", t.scStartMenu ? 1 : 0),
        Number(Key::Init, L"SkinID", t.chosenSkinId),
        Number(Key::Init, L"SC_DESKTOP", t.scDesktop ? 1 : 0),
        Text(Key::Init, L"test_data", t.TEST_DATA.str()),
        Number(Key::Init, L"CURRENT_LANG_ID", t.chosenLangId),
        Text(Key::Init, L"IP_Main", t.IP_Main.str()),
        Text(Key::Init, L"IP1_Main", t.IP1_Main.str()),
        Text(Key::Init, L"IP_Cache", t.IP_Cache.str()),
        Text(Key::Init, L"IP1_Cache", t.IP1_Cache.str()),
        Number(Key::Init, L"SSL", t.SSL),
        Number(Key::Init, L"SSL1", t.SSL1),
        Number(Key::Init, L"elog", t.elog),
        Number(Key::Init, L"ENABLE_QUICK_HISTORY_TABLE", t.ENABLE_QUICK_HISTORY_TABLE),
        Number(Key::Init, L"ENABLE_QUICK_RING_TABLE", t.ENABLE_QUICK_RING_TABLE),
        Number(Key::Init, L"ENABLE_QUICK_TOUR_TABLE", t.ENABLE_QUICK_TOUR_TABLE),
        Number(Key::Init, L"IsBranded", t.IsBranded),
        Text(Key::Init, L"BCPath", t.BCPath.str()),
        Text(Key::Init, L"serial", t.SERIAL.str()),
        Text(Key::Sdl, L"Curr_Ver", base::Format(L"ver=%s;bin=%d;", t.setupVersion, t.setupBin)),
        Number(Key::Sdl, L"Bin_Flag", 0),
        Number(Key::Sdl, L"Upd_Flag", 0),
        Text(Key::Sdl, L"Upg_Date", L""),
        Text(Key::Sdl, L"Upd_Ver", L""),
        Text(Key::Sdl, L"S_IP", t.S_IP.str()),
    };
}

std::vector<RegistryValue> ProgramListValues(const std::wstring& brandName, const std::wstring& mediaFolder,
                                             const std::wstring& version)
{
    // mediaFolder must come without a trailing backslash, since each path adds its own. The quotes
    // keep a folder with spaces in one piece: C:\My Media gives "C:\My Media\Quenlo.exe"
    // MODE_UNINSTALL.
    return {
        Text(Key::ProgramList, L"DisplayName", brandName),
        Text(Key::ProgramList, L"DisplayIcon", mediaFolder + L"\\Utils\\logo.ico"),
        Text(Key::ProgramList, L"DisplayVersion", version),
        Text(Key::ProgramList, L"UninstallString", L"\"" + mediaFolder + L"\\Quenlo.exe\" MODE_UNINSTALL"),
        Number(Key::ProgramList, L"EstimatedSize", kEstimatedSizeKb),
        Text(Key::ProgramList, L"Publisher", L"573"),
    };
}

std::wstring ProgramListKey(const std::wstring& brandName)
{
    // brandName goes in unchanged as one key name; a backslash inside it would split it into
    // nested keys.
    return base::Format(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s\\", brandName);
}

}  // namespace installer
