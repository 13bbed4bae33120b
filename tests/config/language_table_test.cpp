/*
 * Checks the language table in both directions: from code to id without regard to case, and from
 * id to row or code. Ids outside the table give a null row or an empty code, and each row with a
 * code must lead back to its own id.
 */
#include "config/language_table.h"

#include <gtest/gtest.h>

namespace {

TEST(LanguageTable, CodesMapToIdsWithoutRegardToCase)
{
    const struct {
        const wchar_t* code;
        int id;
    } cases[] = {{L"en", 0},  {L"EN", 0},   {L"eN", 0},  {L"mlc", 72}, {L"MLC", 72}, {L"ps", 71},
                 {L"fr", 5},  {L"de", 7},   {L"ru", 18}, {L"cnz", 1},  {L"al", 58},  {L"sr", 70},
                 {L"", -1},   {L"xx", -1},  {L"e", -1},  {L"enn", -1}, {L"fr ", -1}, {L"\u00E9n", -1}};
    for (const auto& c : cases) EXPECT_EQ(c.id, Utils::GetLanguageIdByCode(c.code)) << c.code;
}

TEST(LanguageTable, RowsAndIdsOutsideTheTable)
{
    EXPECT_STREQ(L"Russian", LanguageTable[18].name);
    EXPECT_STREQ(L"Chinese Traditional", LanguageTable[1].name);
    // This row has no code, yet looking up an empty code gives -1 in the test above, so such rows
    // must not match.
    EXPECT_STREQ(L"", LanguageTable[13].code);
    EXPECT_STREQ(L"Slovak", LanguageTable[57].name);
    EXPECT_STREQ(L"Finnish", LanguageTable[45].name);
    EXPECT_EQ(nullptr, Utils::FindLanguage(-1));
    EXPECT_EQ(nullptr, Utils::FindLanguage(73));
    EXPECT_EQ(L"", Utils::LanguageCode(1000));
    EXPECT_EQ(L"mlc", Utils::LanguageCode(kMultiLanguageId));

    // Every code appears once, so a code always names one id.
    int named = 0;
    for (int id = 0; id < kLanguageCount; ++id) {
        if (LanguageTable[id].code[0] == L'\0') continue;
        ++named;
        // If two rows shared a code, one of them would get the other's id here and fail.
        EXPECT_EQ(id, Utils::GetLanguageIdByCode(LanguageTable[id].code)) << id;
    }
    EXPECT_EQ(36, named);
}

}  // namespace
