/*
 * Fills the tail record from an ini index and decides which language is current. A full read takes
 * the tail's own keys, the settings shared with the update read, and then the list of setup
 * packages. The update read takes only the shared part and the current version, leaving skin,
 * serial and similar fields to the caller. Both write into the same record, which the language
 * choice and the package selection later read, so one of them has to run first. Missing numbers
 * mostly become -1, which those later steps treat as not known.
 */
#include "config/tail_parser.h"

#include "config/builtin_settings.h"
#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/random_source.h"

namespace Utils {

// Only spaces and tabs are skipped. A text made of nothing else leaves an empty rest, which is a
// valid argument for substr.
std::int32_t LeadingNumber(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    return IniFile::ParseInt(text.substr(i));
}

}  // namespace Utils

// random_ starts on the shared generator and is never null, so DrawPercent can call it without a
// check.
TailParserST::TailParserST() : random_(&CrtRandomSource::Shared()) {}

TailParserST::~TailParserST() = default;

TailParserST* TailParserST::GetInstance()
{
    // Built on the first call and kept until the program ends; the language makes that first
    // construction thread-safe, but not later access to the record.
    static TailParserST instance;
    return &instance;
}

// The source is not owned: the caller must keep it alive until another one is set.
void TailParserST::SetRandomSource(IRandomSource* source)
{
    random_ = source != nullptr ? source : &CrtRandomSource::Shared();
}

void TailParserST::SplitLanguages(std::wstring_view text, std::vector<std::int32_t>& out)
{
    for (;;) {
        const std::size_t comma = text.find(L',');
        // With no comma left, substr takes the whole remainder. The id is stored before the loop
        // can end, so a trailing comma adds one more entry: "7," gives 7 and 0.
        out.push_back(Utils::LeadingNumber(text.substr(0, comma)));
        if (comma == std::wstring_view::npos) return;
        text.remove_prefix(comma + 1);
    }
}

bool TailParserST::ParseTail(const std::wstring& path)
{
    IniFile ini;
    ini.Load(path);  // an unreadable file leaves the index empty: every key takes its default
    return ParseTail(ini);
}

bool TailParserST::ParseTail(const IniFile& ini)
{
    TailData& d = data_;

    d.SKIN = ini.GetInt(L"SKIN", L"value", -1);
    ini.ReadText(L"LANG", L"value", L"", d.LANG);
    ini.ReadText(L"COUNTRY", L"value", L"", d.COUNTRY);
    ini.ReadText(L"INSTALLER_HOST_URL", L"value", L"", d.INSTALLER_HOST_URL);
    ini.ReadText(L"SETUP_HOST_URL", L"value", L"", d.SETUP_HOST_URL);
    ini.ReadText(L"SETUP_HOST_URL_DIRECT", L"value", settings::kSetupHostDirect, d.SETUP_HOST_URL_DIRECT);
    ini.ReadText(L"SERIAL", L"value", L"", d.SERIAL);
    ini.ReadText(L"TEST_DATA", L"value", L"", d.TEST_DATA);

    // Needs LANG, so it must come after that key has been read.
    d.langId = Utils::GetLanguageIdByCode(d.LANG.view());

    d.elog = ini.GetInt(L"elog", L"value", 1);
    d.ENABLE_QUICK_RING_TABLE = ini.GetInt(L"ENABLE_QUICK_RING_TABLE", L"value", 1);
    d.ENABLE_QUICK_HISTORY_TABLE = ini.GetInt(L"ENABLE_QUICK_HISTORY_TABLE", L"value", 1);
    d.ENABLE_QUICK_TOUR_TABLE = ini.GetInt(L"ENABLE_QUICK_TOUR_TABLE", L"value", 1);
    d.IsBranded = ini.GetInt(L"IsBranded", L"value", 1);
    d.SSL = ini.GetInt(L"SSL", L"value", 1);
    d.SSL1 = ini.GetInt(L"SSL1", L"value", 1);
    ini.ReadText(L"BCPath", L"value", settings::kBcPath, d.BCPath);
    ini.ReadText(L"IP_Main", L"value", settings::kIpMain, d.IP_Main);
    ini.ReadText(L"IP_Cache", L"value", settings::kIpCache, d.IP_Cache);
    ini.ReadText(L"IP1_Main", L"value", settings::kIp1Main, d.IP1_Main);
    ini.ReadText(L"IP1_Cache", L"value", settings::kIp1Cache, d.IP1_Cache);
    ini.ReadText(L"S_IP", L"value", settings::kSIp, d.S_IP);
    // Has to run before the return below, which looks at Default_SKIN and Default_LANG.
    ReadSharedSettings(ini);

    // The names go through a listing of 4096 units, each name with its terminator and one
    // more for the end of the list; a name that does not fit whole is lost with all after it.
    constexpr std::size_t kListingUnits = 4096;
    std::size_t used = 0;
    for (const std::wstring& name : ini.ListKeys(L"SETUPS")) {
        // Names and their terminators may fill 4095 units. Names of 9 characters take 10 each, so
        // 409 of them use 4090 and the next, needing 4100, ends the loop.
        if (used + name.size() + 1 > kListingUnits - 1) break;
        used += name.size() + 1;
        d.setups[name] = ini.GetString(L"SETUPS", name, L"", 256);
    }
    ini.ReadText(L"TEST_URL_4_DEBUG", L"value", L"", d.TEST_URL_4_DEBUG);

    // The skin and the language each need either their own value or a default: SKIN -1 with
    // Default_SKIN 2 passes. The record is filled whatever the result.
    return !((d.SKIN == -1 && d.Default_SKIN == -1) || (d.langId == -1 && d.Default_LANG == -1));
}

// BRAND_BACKEND_NAME arrives here, and ParseTailForUpdate needs it for the registry paths it reads
// next. LANG is not read, so langId stays as it was.
void TailParserST::ReadTailForUpdate(const IniFile& ini)
{
    ReadSharedSettings(ini);
    ini.ReadText(L"Curr_Ver", L"value", L"", data_.Curr_Ver);
}

// Everything the update read takes from the tail but Curr_Ver; the full read takes it too.
void TailParserST::ReadSharedSettings(const IniFile& ini)
{
    TailData& d = data_;
    ini.ReadText(L"ENV", L"value", L"", d.ENV);
    ini.ReadText(L"NDL_HOST_URL", L"value", L"", d.NDL_HOST_URL);
    ini.ReadText(L"INSTALLER_HOST_URL_AB", L"value1", L"", d.INSTALLER_HOST_URL_AB_value1);
    ini.ReadText(L"INSTALLER_HOST_URL_AB", L"value2", L"", d.INSTALLER_HOST_URL_AB_value2);
    ini.ReadText(L"INSTALLER_HOST_VER", L"value", L"", d.INSTALLER_HOST_VER);
    ini.ReadText(L"REPORTING_URL", L"value", L"", d.REPORTING_URL);
    d.Default_SKIN = ini.GetInt(L"DEFAULTS", L"Default_SKIN", -1);
    d.Default_LANG = ini.GetInt(L"DEFAULTS", L"Default_LANG", -1);
    ini.ReadText(L"DEFAULTS", L"Default_COUNTRY", L"", d.Default_COUNTRY);
    ini.ReadText(L"DEFAULTS", L"Default_SETUP_HOST_URL", L"", d.Default_SETUP_HOST_URL);
    ini.ReadText(L"DEFAULTS", L"Default_INSTALLER_HOST_URL", L"", d.Default_INSTALLER_HOST_URL);
    // A missing LANGUAGES key still adds one id, 0.
    SplitLanguages(ini.GetString(L"LANGUAGES", L"value", L"", 1024), d.languages);
    d.BRAND_ID = ini.GetInt(L"BRAND_ID", L"value", -1);
    ini.ReadText(L"BRAND_NAME", L"value", L"", d.BRAND_NAME);
    ini.ReadText(L"BRAND_BACKEND_NAME", L"value", L"", d.BRAND_BACKEND_NAME);
    ini.ReadText(L"BRAND_DISPLAY_NAME", L"value", L"", d.BRAND_DISPLAY_NAME);
    ini.ReadText(L"SDL_NAME", L"value", L"", d.SDL_NAME);
    ini.ReadText(L"ELASTIC_REPORTS", L"url", settings::kLogCollectorUrl, d.ELASTIC_REPORTS_url);
    ini.ReadText(L"ELASTIC_REPORTS", L"target", settings::kLogCollectorTarget, d.ELASTIC_REPORTS_target);
    ini.ReadText(L"PACKAGE_KEY", L"value", L"", d.PACKAGE_KEY);
}

// With languages 7 and 9, a stored 9 is kept, while a stored 4 gives Default_LANG and not langId.
// The tail's own language counts only without a stored choice or a back-end name. The result can
// be -1 when no default is set.
std::int32_t TailParserST::ChooseCurrentLanguage(bool haveStored, std::int32_t stored) const
{
    const TailData& d = data_;
    if (!d.BRAND_BACKEND_NAME.empty() && haveStored) {
        for (std::int32_t id : d.languages) {
            if (id == stored) return stored;
        }
        return d.Default_LANG;
    }
    return d.langId >= 0 ? d.langId : d.Default_LANG;
}
