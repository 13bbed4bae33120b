// A tail of the shipped form, for the tests.
#pragma once

namespace testdata {

// Sections end their lines with CRLF and mostly hold one value key; DEFAULTS, SETUPS and
// INSTALLER_HOST_URL_AB hold several. Some values sit at an edge: WEB is empty, COUNTRY is lower
// case, INSTALLER_HOST_VER ends in a blank, BCPath in a backslash, and Curr_Ver is quoted and
// holds semicolons. Tidying them would change the input of tests that use this tail. Both address
// variants are a, so the draw cannot alter the page address. The array includes the literal's
// terminator, so sizeof is one more than the text.
inline constexpr char kShippedTail[] =
    "[WEB]\r\nvalue=\r\n"
    "[SKIN]\r\nvalue=4\r\n"
    "[LANG]\r\nvalue=en\r\n"
    "[COUNTRY]\r\nvalue=gbr\r\n"
    "[INSTALLER_HOST_URL]\r\nvalue=https://pages.test/installer\r\n"
    "[SETUP_HOST_URL]\r\nvalue=https://setups.test\r\n"
    "[SERIAL]\r\nvalue=CAMPAIGN-0042\r\n"
    "[TEST_DATA]\r\nvalue=%7B%22utm%22%3A%22x%22%7D\r\n"
    "[SDL_HOST_URL]\r\nvalue=https://sdl.test\r\n"
    "[DEFAULTS]\r\nDefault_SKIN=4\r\nDefault_LANG=0\r\nDefault_COUNTRY=GBR\r\n"
    "Default_SETUP_HOST_URL=https://setups-default.test\r\nDefault_INSTALLER_HOST_URL=https://pages-default.test\r\n"
    "[REPORTING_URL]\r\nvalue=https://reports.test/r\r\n"
    "[NDL_HOST_URL]\r\nvalue=https://ndl.test\r\n"
    "[BRAND_ID]\r\nvalue=17\r\n"
    "[BRAND_NAME]\r\nvalue=Glimmer\r\n"
    "[BRAND_BACKEND_NAME]\r\nvalue=GlimmerBE\r\n"
    "[BRAND_DISPLAY_NAME]\r\nvalue=Glimmer Cards\r\n"
    "[SDL_NAME]\r\nvalue=GlimmerClient\r\n"
    "[LANGUAGES]\r\nvalue=0,2,3,5,7,8,9,18\r\n"
    "[SETUPS]\r\n4.mlcA=p-1-en-4-7.24-0-26\r\n4.mlcB=p-1-en-4-7.6-1-1\r\n4.mlcA.Percentage=100\r\n"
    "4.mlcB.Percentage=0\r\n4.mlcA.TestVer=\r\n4.mlcB.TestVer=\r\n"
    "[ENV]\r\nvalue=GIB\r\n"
    "[INSTALLER_HOST_URL_AB]\r\nvalue1=a\r\nvalue2=a\r\n"
    "[INSTALLER_HOST_VER]\r\nvalue=v2 \r\n"
    "[elog]\r\nvalue=106\r\n"
    "[ENABLE_QUICK_HISTORY_TABLE]\r\nvalue=0\r\n"
    "[ENABLE_QUICK_RING_TABLE]\r\nvalue=1\r\n"
    "[ENABLE_QUICK_TOUR_TABLE]\r\nvalue=0\r\n"
    "[IsBranded]\r\nvalue=1\r\n"
    "[BCPath]\r\nvalue=Glimmer\\\r\n"
    "[IP_Main]\r\nvalue=main.test\r\n"
    "[IP1_Main]\r\nvalue=main1.test\r\n"
    "[IP_Cache]\r\nvalue=cache.test\r\n"
    "[IP1_Cache]\r\nvalue=cache1.test\r\n"
    "[SSL]\r\nvalue=1\r\n"
    "[SSL1]\r\nvalue=0\r\n"
    "[S_IP]\r\nvalue=s.test\r\n"
    "[Curr_Ver]\r\nvalue=\"ver=p-1-en-4-7.24-0;bin=26;\"\r\n";

}  // namespace testdata
