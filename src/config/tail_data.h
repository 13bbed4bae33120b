// The one record of tail settings and run-time choices of a run. Text fields have the
// capacity of their tail value (terminator included); integers are signed 32-bit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/fixed_text.h"

struct TailData {
    TailData() = default;
    TailData(const TailData&) = delete;
    TailData& operator=(const TailData&) = delete;

    std::map<std::wstring, std::wstring> setups;  // SETUPS, exact key names
    std::vector<std::int32_t> languages;          // LANGUAGES, in file order

    std::int32_t BRAND_ID = -1;
    std::int32_t SKIN = -1;
    std::int32_t langId = -1;  // id of LANG in the language table, -1 when empty or unknown
    std::int32_t testVersionA = -1;
    std::int32_t testVersionB = -1;
    std::int32_t testVersion = -1;

    base::FixedText<1024> TEST_DATA;
    base::FixedText<256> SERIAL;
    base::FixedText<4> COUNTRY;
    base::FixedText<64> BRAND_NAME;
    base::FixedText<64> BRAND_BACKEND_NAME;
    base::FixedText<64> BRAND_DISPLAY_NAME;
    base::FixedText<64> SDL_NAME;
    base::FixedText<256> SETUP_HOST_URL;
    base::FixedText<256> SETUP_HOST_URL_DIRECT;
    base::FixedText<256> INSTALLER_HOST_URL;
    base::FixedText<256> INSTALLER_HOST_URL_AB_value1;
    base::FixedText<256> INSTALLER_HOST_URL_AB_value2;
    base::FixedText<256> INSTALLER_HOST_VER;
    base::FixedText<4> LANG;
    base::FixedText<256> REPORTING_URL;
    base::FixedText<256> ENV;
    base::FixedText<256> NDL_HOST_URL;

    std::int32_t elog = 1;
    std::int32_t ENABLE_QUICK_RING_TABLE = 1;
    std::int32_t ENABLE_QUICK_HISTORY_TABLE = 1;
    std::int32_t ENABLE_QUICK_TOUR_TABLE = 1;
    std::int32_t IsBranded = 1;
    std::int32_t SSL = 1;
    std::int32_t SSL1 = 1;

    base::FixedText<256> BCPath;
    base::FixedText<256> IP_Main;
    base::FixedText<256> IP_Cache;
    base::FixedText<256> IP1_Main;
    base::FixedText<256> IP1_Cache;
    base::FixedText<256> S_IP;
    base::FixedText<256> Curr_Ver;

    std::wstring firstSetupValue;
    base::FixedText<256> TEST_URL_4_DEBUG;

    std::int32_t Default_SKIN = -1;
    std::int32_t Default_LANG = -1;
    base::FixedText<4> Default_COUNTRY;
    base::FixedText<256> Default_SETUP_HOST_URL;
    base::FixedText<256> Default_INSTALLER_HOST_URL;
    base::FixedText<256> ELASTIC_REPORTS_url;
    base::FixedText<64> ELASTIC_REPORTS_target;
    // The brand's package key: base64 of a DER SubjectPublicKeyInfo (P-256). When set, nothing
    // of a package is used unless the package's manifest is signed by it.
    base::FixedText<256> PACKAGE_KEY;

    // Run-time choices.
    std::int32_t selectedLangId = 0;
    bool scDesktop = false;
    bool scQuickLaunch = false;
    bool scStartMenu = false;
    bool scCreate = false;
    base::FixedText<260> installPath;
    std::int32_t chosenLangId = 0;
    std::int32_t chosenSkinId = 0;
    bool replayerFlag = false;
    std::wstring setupValue;
    std::wstring setupVersion;
    std::int32_t setupBin = 0;
};
