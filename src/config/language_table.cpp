/*
 * Holds the language rows and turns codes into ids and back. An id is just an index, so the bounds
 * test in FindLanguage is what keeps stray ids off the array, and LanguageCode goes through it.
 * The search by code scans the rows in order and gives the first match.
 */
#include "config/language_table.h"

// Position is the id: a row put in or taken out shifts each later id, so an unused id keeps a row
// of empty strings. For example, "pl" sits at 26 and "mlc" at 72, the last index. Too few rows
// would still compile and leave null pointers.
const LanguageEntry LanguageTable[kLanguageCount] = {
    {L"en", L"English"},   {L"cnz", L"Chinese Traditional"}, {L"cns", L"Chinese"},  {L"jp", L"Japanese"},
    {L"kr", L"Korean"},    {L"fr", L"French"},     {L"it", L"Italian"},   {L"de", L"German"},
    {L"es", L"Spanish"},   {L"pt", L"Portuguese"}, {L"nl", L"Dutch"},     {L"da", L"Danish"},
    {L"tr", L"Turkish"},   {L"", L""},             {L"sv", L"Swedish"},   {L"el", L"Greek"},
    {L"", L""},            {L"hu", L"Hungarian"},  {L"ru", L"Russian"},   {L"ro", L"Romanian"},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"", L""},            {L"", L""},             {L"pl", L"Polish"},    {L"hi", L"Hindi"},
    {L"is", L"Icelandic"}, {L"sl", L"Slovenian"},  {L"", L""},            {L"", L""},
    {L"", L""},            {L"", L""},             {L"bg", L"Bulgarian"}, {L"ms", L"Malay"},
    {L"cs", L"Czech"},     {L"lt", L"Lithuanian"}, {L"lv", L"Latvian"},   {L"et", L"Estonian"},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"no", L"Norwegian"}, {L"fi", L"Finnish"},    {L"", L""},            {L"", L""},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"", L""},            {L"sk", L"Slovak"},     {L"al", L"Albanian"},  {L"", L""},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"", L""},            {L"", L""},             {L"", L""},            {L"", L""},
    {L"", L""},            {L"ar", L"Arabic"},     {L"sr", L"Serbian"},   {L"ps", L"Pseudo"},
    {L"mlc", L"mlc"},
};

namespace Utils {

namespace {
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
}  // namespace

int GetLanguageIdByCode(std::wstring_view code)
{
    // Unused rows have empty codes, so without this test an empty code would match row 13.
    if (code.empty()) return -1;
    for (int id = 0; id < kLanguageCount; ++id) {
        const std::wstring_view entry = LanguageTable[id].code;
        // Equal lengths keep entry[i] in range below and stop a prefix such as "cn" from matching
        // "cnz".
        if (entry.size() != code.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < code.size() && same; ++i) same = LowerAscii(entry[i]) == LowerAscii(code[i]);
        if (same) return id;
    }
    return -1;
}

const LanguageEntry* FindLanguage(int id)
{
    if (id < 0 || id >= kLanguageCount) return nullptr;
    return &LanguageTable[id];
}

std::wstring LanguageCode(int id)
{
    const LanguageEntry* entry = FindLanguage(id);
    return entry ? std::wstring(entry->code) : std::wstring();
}

}  // namespace Utils
