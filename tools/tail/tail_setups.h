// The grammar of the SETUPS section: keys "<skin>.<lang>[A|B|C][.Percentage|.TestVer]" and
// setup values "<f1>-<f2>-<lang>-...-<bin>[-replayer]", as the program's package choice reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TailData;

namespace tailtool {

struct SetupKey {
    enum class Part { Value, Percentage, TestVer };
    std::int32_t skin = 0;
    std::wstring code;    // a language code of the table, as the program spells it
    wchar_t variant = 0;  // 0 for the plain entry, else 'A', 'B' or 'C'
    Part part = Part::Value;
};

// False with the reason when the program never looks the key up.
bool ParseSetupKey(const std::wstring& key, SetupKey* out, std::string* why);

// False with the reason when the value cannot make a package address.
bool CheckSetupValue(const std::wstring& value, std::string* why);

struct SetupKeyFinding {
    bool problem = true;  // else a warning
    std::wstring key;     // the key the finding is about
    std::string text;
};

// Every key of SETUPS: its form, its value, and whether each draw has all the keys it needs.
std::vector<SetupKeyFinding> CheckSetupKeys(const TailData& data, std::int32_t skin);

}  // namespace tailtool
