// The program's fixed table of languages: a language id is the index of its row.
#pragma once

#include <string>
#include <string_view>

struct LanguageEntry {
    const wchar_t* code;  // the program's own codes ("jp", "kr", "cnz", ...); empty for unused ids
    const wchar_t* name;
};

constexpr int kLanguageCount = 73;
constexpr int kMultiLanguageId = 72;  // "mlc", the entry that serves every language

extern const LanguageEntry LanguageTable[kLanguageCount];

namespace Utils {

// The id whose code equals code without regard to ASCII case; -1 for an empty or unknown code.
int GetLanguageIdByCode(std::wstring_view code);

// The row of an id, or null for an id outside the table.
const LanguageEntry* FindLanguage(int id);

// The code of an id; empty for an id outside the table or without a language.
std::wstring LanguageCode(int id);

}  // namespace Utils
