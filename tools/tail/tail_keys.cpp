/*
 * Holds the fixed table of tail settings, one row for each pair of section and key, with the
 * value's kind and size, what the program takes in its absence, and which of the two reads picks
 * it up. A section with several keys, such as DEFAULTS or ELASTIC_REPORTS, has a row for each, so
 * finding a setting takes both names. It is constant data with nothing to run; the counts let
 * other sources walk the arrays, which the header declares without a length.
 */
#include "tail_keys.h"

namespace tailtool {

namespace {
// Rows are filled by position, so these short names keep them readable. The two booleans are the
// full read, then the update read: swapping them still compiles, but would turn SKIN (true, false)
// into a setting of the update read alone.
constexpr KeyKind T = KeyKind::Text;
// Int rows give 0 as capacity, since the size matters only for text. A Text row of 4, such as
// LANG, leaves room for three characters and the terminator.
constexpr KeyKind I = KeyKind::Int;
// Goes with an absent value of "-1" in the Int rows below and with empty text in the others.
constexpr Fallback kNone = Fallback::None;
constexpr Fallback kAddress = Fallback::Address;
constexpr Fallback kValue = Fallback::Value;
}  // namespace

// The built-in addresses are those of config/builtin_settings.h; the key test compares them with
// what the reader gives for an empty tail.
const TailKey kTailKeys[] = {
    {"SKIN", "value", I, 0, "-1", true, false, kNone, "SKIN"},
    {"LANG", "value", T, 4, "", true, false, kNone, "LANG"},
    {"COUNTRY", "value", T, 4, "", true, false, kNone, "COUNTRY"},
    {"INSTALLER_HOST_URL", "value", T, 256, "", true, false, kNone, "INSTALLER_HOST_URL"},
    {"INSTALLER_HOST_URL_AB", "value1", T, 256, "", true, true, kNone, "INSTALLER_HOST_URL_AB_value1"},
    {"INSTALLER_HOST_URL_AB", "value2", T, 256, "", true, true, kNone, "INSTALLER_HOST_URL_AB_value2"},
    {"INSTALLER_HOST_VER", "value", T, 256, "", true, true, kNone, "INSTALLER_HOST_VER"},
    {"SETUP_HOST_URL", "value", T, 256, "", true, false, kNone, "SETUP_HOST_URL"},
    // Kept by the program, which sends nothing there: its fallback is a warning only.
    {"SETUP_HOST_URL_DIRECT", "value", T, 256, "https://setups.quenlo.example", true, false, kValue,
     "SETUP_HOST_URL_DIRECT"},
    {"SERIAL", "value", T, 256, "", true, false, kNone, "SERIAL"},
    {"TEST_DATA", "value", T, 1024, "", true, false, kNone, "TEST_DATA"},
    {"REPORTING_URL", "value", T, 256, "", true, true, kNone, "REPORTING_URL"},
    {"ENV", "value", T, 256, "", true, true, kNone, "ENV"},
    {"NDL_HOST_URL", "value", T, 256, "", true, true, kNone, "NDL_HOST_URL"},
    {"DEFAULTS", "Default_SKIN", I, 0, "-1", true, true, kNone, "Default_SKIN"},
    {"DEFAULTS", "Default_LANG", I, 0, "-1", true, true, kNone, "Default_LANG"},
    {"DEFAULTS", "Default_COUNTRY", T, 4, "", true, true, kNone, "Default_COUNTRY"},
    {"DEFAULTS", "Default_SETUP_HOST_URL", T, 256, "", true, true, kNone, "Default_SETUP_HOST_URL"},
    {"DEFAULTS", "Default_INSTALLER_HOST_URL", T, 256, "", true, true, kNone, "Default_INSTALLER_HOST_URL"},
    {"elog", "value", I, 0, "1", true, false, kValue, "elog"},
    {"ENABLE_QUICK_RING_TABLE", "value", I, 0, "1", true, false, kValue, "ENABLE_QUICK_RING_TABLE"},
    {"ENABLE_QUICK_HISTORY_TABLE", "value", I, 0, "1", true, false, kValue, "ENABLE_QUICK_HISTORY_TABLE"},
    {"ENABLE_QUICK_TOUR_TABLE", "value", I, 0, "1", true, false, kValue, "ENABLE_QUICK_TOUR_TABLE"},
    {"IsBranded", "value", I, 0, "1", true, false, kValue, "IsBranded"},
    {"SSL", "value", I, 0, "1", true, false, kValue, "SSL"},
    {"SSL1", "value", I, 0, "1", true, false, kValue, "SSL1"},
    {"BCPath", "value", T, 256, "Brand\\", true, false, kValue, "BCPath"},
    {"IP_Main", "value", T, 256, "main.quenlo.example", true, false, kAddress, "IP_Main"},
    {"IP_Cache", "value", T, 256, "cache.quenlo.example", true, false, kAddress, "IP_Cache"},
    {"IP1_Main", "value", T, 256, "main1.quenlo.example", true, false, kAddress, "IP1_Main"},
    {"IP1_Cache", "value", T, 256, "cache1.quenlo.example", true, false, kAddress, "IP1_Cache"},
    {"S_IP", "value", T, 256, "s.quenlo.example", true, false, kAddress, "S_IP"},
    {"LANGUAGES", "value", KeyKind::List, 1024, "", true, true, kNone, nullptr},
    {"BRAND_ID", "value", I, 0, "-1", true, true, kValue, "BRAND_ID"},
    {"BRAND_NAME", "value", T, 64, "", true, true, kNone, "BRAND_NAME"},
    {"BRAND_BACKEND_NAME", "value", T, 64, "", true, true, kNone, "BRAND_BACKEND_NAME"},
    {"BRAND_DISPLAY_NAME", "value", T, 64, "", true, true, kNone, "BRAND_DISPLAY_NAME"},
    {"SDL_NAME", "value", T, 64, "", true, true, kNone, "SDL_NAME"},
    {"SETUPS", "*", KeyKind::Map, 256, "", true, false, kNone, nullptr},
    {"ELASTIC_REPORTS", "url", T, 256, "https://logs.quenlo.example:443/", true, true, kAddress, "ELASTIC_REPORTS_url"},
    {"ELASTIC_REPORTS", "target", T, 64, "vesko-installer-logs", true, true, kValue, "ELASTIC_REPORTS_target"},
    {"TEST_URL_4_DEBUG", "value", T, 256, "", true, false, kNone, "TEST_URL_4_DEBUG"},
    {"PACKAGE_KEY", "value", T, 256, "", true, true, kNone, "PACKAGE_KEY"},
    {"Curr_Ver", "value", T, 256, "", false, true, kNone, nullptr},
};
// sizeof works here because the initializer fixes the array's length; through the header's
// declaration alone it would not compile. The count follows by itself when a row is added.
const std::size_t kTailKeyCount = sizeof kTailKeys / sizeof kTailKeys[0];

// Neither name has a row in kTailKeys. A section the program starts to read needs a row there and
// has to leave this list.
const char* const kUnreadSections[] = {"WEB", "SDL_HOST_URL"};
const std::size_t kUnreadSectionCount = sizeof kUnreadSections / sizeof kUnreadSections[0];

}  // namespace tailtool
