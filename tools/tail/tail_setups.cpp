/*
 * Checks the SETUPS section against the forms the program can look up and turn into an address.
 * CheckSetupKeys first goes through the entries one by one: ParseSetupKey splits the key, then the
 * value is judged by the key's part, with CheckSetupValue for package names. Keys with a variant
 * are gathered by skin and language on the way, and a second pass over these draws reports missing
 * keys and shares that do not add up. A key that fails to parse gets one finding and takes no part
 * in the rest.
 */
#include "tail_setups.h"

#include <map>
#include <set>

#include "config/language_table.h"
#include "config/tail_data.h"
#include "config/tail_parser.h"
#include "tail_tool.h"

namespace tailtool {

namespace {

constexpr wchar_t kPercentage[] = L".Percentage";
constexpr wchar_t kTestVer[] = L".TestVer";
constexpr wchar_t kReplayer[] = L"-replayer";

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The code as the table spells it (the program's lookups are case-sensitive), or empty.
std::wstring TableCode(const std::wstring& code, bool ignoreCase)
{
    if (code.empty()) return L"";
    const int id = Utils::GetLanguageIdByCode(code);
    if (id < 0) return L"";
    // The lookup's hit alone does not settle the spelling, so the table's own code is compared
    // with the one given; with ignoreCase the table's spelling is returned as it is.
    const std::wstring exact = LanguageTable[id].code;
    return ignoreCase || exact == code ? exact : L"";
}

bool IsDigits(const std::wstring& text)
{
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

bool IsNumber(const std::wstring& text)
{
    // Reading text[0] of an empty string gives the null character, so empty text falls through to
    // IsDigits and is refused. "-5" passes; a lone "-" leaves nothing and fails.
    return IsDigits(text[0] == L'-' || text[0] == L'+' ? text.substr(1) : text);
}

}  // namespace

// Works from the outside in: skin up to the first dot, then the suffix, then the variant letter,
// and what remains must be a table code. With "en" in the table, "3.enA.Percentage" gives skin 3,
// code "en", variant A and part Percentage. On false, out may already be partly filled and must
// not be used.
bool ParseSetupKey(const std::wstring& key, SetupKey* out, std::string* why)
{
    const std::string shown = "\"" + ToUtf8(key) + "\"";
    const std::size_t dot = key.find(L'.');
    if (dot == std::wstring::npos || !IsDigits(key.substr(0, dot))) {
        *why = "SETUPS key " + shown + " does not start with a skin number and a dot (<skin>.<lang>...)";
        return false;
    }
    out->skin = Utils::LeadingNumber(key.substr(0, dot));
    std::wstring rest = key.substr(dot + 1);
    out->part = SetupKey::Part::Value;
    if (EndsWith(rest, kPercentage)) {
        out->part = SetupKey::Part::Percentage;
        // The array's element count includes the terminator, hence the -1: ".Percentage" is 11
        // characters, so "enA.Percentage" (14) is cut to "enA" (3).
        rest.resize(rest.size() - (sizeof kPercentage / sizeof kPercentage[0] - 1));
    } else if (EndsWith(rest, kTestVer)) {
        out->part = SetupKey::Part::TestVer;
        rest.resize(rest.size() - (sizeof kTestVer / sizeof kTestVer[0] - 1));
    }
    out->variant = 0;
    // The whole text is tried before a last letter is split off, so a table code that itself ends
    // in A, B or C is not mistaken for a draw variant.
    out->code = TableCode(rest, false);
    if (out->code.empty() && !rest.empty() && (rest.back() == L'A' || rest.back() == L'B' || rest.back() == L'C')) {
        const std::wstring code = TableCode(rest.substr(0, rest.size() - 1), false);
        if (!code.empty()) {
            out->code = code;
            out->variant = rest.back();
        }
    }
    if (out->code.empty()) {
        // The key is already refused here; the search without regard to case only decides whether
        // the message can offer the right spelling.
        std::wstring folded = TableCode(rest, true);
        std::wstring variant;
        if (folded.empty() && !rest.empty() && std::wstring(L"ABCabc").find(rest.back()) != std::wstring::npos) {
            folded = TableCode(rest.substr(0, rest.size() - 1), true);
            // Clearing bit 0x20 makes an ASCII letter upper case: 'b' (0x62) becomes 'B' (0x42),
            // and 'B' stays as it is.
            if (!folded.empty()) variant.push_back(static_cast<wchar_t>(rest.back() & ~0x20));
        }
        *why = folded.empty() ? "SETUPS key " + shown + ": \"" + ToUtf8(rest) +
                                    "\" is no language code of the table (with A, B or C for a draw)"
                              : "SETUPS key " + shown + ": keys are case-sensitive, and the program's is \"" +
                                    std::to_string(out->skin) + "." + ToUtf8(folded + variant) + "\"";
        return false;
    }
    // Only the share needs a variant: "3.en.TestVer" is accepted with variant 0, while
    // "3.en.Percentage" is refused.
    if (out->part == SetupKey::Part::Percentage && out->variant == 0) {
        *why = "SETUPS key " + shown + ": a .Percentage belongs to a draw variant (A, B or C)";
        return false;
    }
    return true;
}

// The reasons are worded to follow "SETUPS <key> ", which CheckSetupKeys puts in front. The tests
// run from general to particular, so the first failure names the plainest cause.
bool CheckSetupValue(const std::wstring& value, std::string* why)
{
    const std::string shown = "\"" + ToUtf8(value) + "\"";
    if (value.empty()) {
        *why = "is empty: whoever gets it gets no package";
        return false;
    }
    for (wchar_t c : value) {
        // In an address these would split the folder, start a query or fragment, begin an escape,
        // or not be allowed at all.
        if (c == L' ' || c == L'/' || c == L'\\' || c == L'?' || c == L'#' || c == L'%' || c < 0x20) {
            *why = shown + " holds a character no address folder can hold";
            return false;
        }
    }
    std::wstring v = value;
    // The mark is not one of the counted fields: "a-1-en-2-7-replayer" is checked as "a-1-en-2-7",
    // so 7 is the bin.
    if (v.find(kReplayer) != std::wstring::npos) v = v.substr(0, v.rfind(L'-'));
    std::vector<std::wstring> fields;
    // The last piece is stored before the loop ends, so there is at least one field, and a dash at
    // the end yields an empty one: "a-1-" gives "a", "1" and "".
    for (std::size_t start = 0;;) {
        const std::size_t dash = v.find(L'-', start);
        fields.push_back(v.substr(start, dash == std::wstring::npos ? std::wstring::npos : dash - start));
        if (dash == std::wstring::npos) break;
        start = dash + 1;
    }
    if (fields.size() < 4) {
        *why = shown + " is not of the form <name>-<n>-<lang>-<version...>-<bin>: it has " +
               std::to_string(fields.size()) + " dash-separated fields, the address needs at least 4";
        return false;
    }
    // Done before the bin test, so that a dash at the end is reported as an empty field and not as
    // a bad number.
    for (const std::wstring& f : fields) {
        if (f.empty()) {
            *why = shown + " has an empty field (two dashes in a row, or a dash at an end)";
            return false;
        }
    }
    if (!IsDigits(fields.back())) {
        *why = shown + " does not end in a bin number (\"-" + ToUtf8(fields.back()) + "\" reads as " +
               std::to_string(Utils::LeadingNumber(fields.back())) + ")";
        return false;
    }
    return true;
}

// A skin of -1 means the tail sets none, and then no key is reported as belonging to another skin.
std::vector<SetupKeyFinding> CheckSetupKeys(const TailData& d, std::int32_t skin)
{
    std::vector<SetupKeyFinding> findings;
    // Draws by "<skin>.<code>": the keys they have, and the first key of each (for its line).
    std::map<std::wstring, std::set<std::wstring>> draws;
    std::map<std::wstring, std::wstring> firstKey;
    std::set<std::int32_t> otherSkins;
    for (const auto& [key, value] : d.setups) {
        SetupKey k;
        std::string why;
        if (!ParseSetupKey(key, &k, &why)) {
            findings.push_back({true, key, why + "; the program never looks it up"});
            continue;
        }
        const std::wstring prefix = std::to_wstring(k.skin) + L"." + k.code;
        // insert tells whether the skin is new to the set, which limits this to one warning for
        // each foreign skin. The key's own checks still follow.
        if (k.skin != skin && skin != -1 && otherSkins.insert(k.skin).second) {
            findings.push_back({false, key, "SETUPS key \"" + ToUtf8(key) + "\" is for skin " + std::to_string(k.skin) +
                                                "; the tail's SKIN is " + std::to_string(skin) +
                                                ", so the keys of that skin are never used"});
        }
        if (k.variant != 0) {
            // Stores what follows the prefix: "3.enA.Percentage" without "3.en" is "A.Percentage",
            // the form in which missing() looks names up.
            draws[prefix].insert(key.substr(prefix.size()));
            // emplace leaves an existing entry alone, so the first key met stays.
            firstKey.emplace(prefix, key);
        }
        const std::string name = "SETUPS " + ToUtf8(key);
        switch (k.part) {
        case SetupKey::Part::Value:
            if (!CheckSetupValue(value, &why)) findings.push_back({true, key, name + " " + why});
            break;
        case SetupKey::Part::Percentage:
            // Tested before IsNumber, which refuses empty text: an empty share is only a warning,
            // other text that is no number is a problem.
            if (value.empty()) {
                findings.push_back({false, key, name + " is empty; it counts as 0"});
            } else if (!IsNumber(value)) {
                findings.push_back({true, key, name + " \"" + ToUtf8(value) + "\" is not a number; it counts as " +
                                                   std::to_string(Utils::LeadingNumber(value))});
            } else if (Utils::LeadingNumber(value) < 0 || Utils::LeadingNumber(value) > 100) {
                findings.push_back({false, key, name + " " + ToUtf8(value) + " is no share between 0 and 100"});
            }
            break;
        case SetupKey::Part::TestVer:
            if (!value.empty() && !IsNumber(value)) {
                findings.push_back({true, key, name + " \"" + ToUtf8(value) + "\" is not a number; it counts as " +
                                                   std::to_string(Utils::LeadingNumber(value))});
            }
            break;
        }
    }
    for (const auto& draw : draws) {
        // Plain references instead of a structured binding, because a C++17 lambda cannot capture
        // the names of one.
        const std::wstring& prefix = draw.first;
        const std::set<std::wstring>& have = draw.second;
        const std::string shown = ToUtf8(prefix);
        // Each variant needs three keys: the bare letter, its share and its test version. With "A"
        // complete and only "B" and "B.Percentage" present, the list for "3.en" is
        // "3.enB.TestVer".
        auto missing = [&have, &shown](const std::wstring& variants) {
            std::string list;
            for (wchar_t v : variants) {
                for (const wchar_t* part : {L"", kPercentage, kTestVer}) {
                    const std::wstring name = std::wstring(1, v) + part;
                    if (!have.count(name)) list += (list.empty() ? "" : ", ") + shown + ToUtf8(name);
                }
            }
            return list;
        };
        const std::string lackAB = missing(L"AB");
        const bool anyC = have.count(L"C") || have.count(std::wstring(L"C") + kPercentage) ||
                          have.count(std::wstring(L"C") + kTestVer);
        const std::string lackABC = missing(L"ABC");
        // A and B are complete here and C is only begun, so the draw still takes place, without C.
        if (anyC && !lackABC.empty() && lackAB.empty()) {
            findings.push_back({true, firstKey[prefix], "the draw " + shown + " has C keys but lacks " + lackABC +
                                                            ": it draws between A and B only"});
        } else if (!lackAB.empty() && (!anyC || !lackABC.empty())) {
            // A gap in A or B stops the draw even when C is complete. C's own gaps are listed too
            // once any C key exists.
            findings.push_back({true, firstKey[prefix], "the draw " + shown + " lacks " + (anyC ? lackABC : lackAB) +
                                                            ": the program makes no draw for it and goes on to the "
                                                            "next fallback"});
        }
        // Only shares that are present count, and a draw without any gets no warning about the
        // sum. Shares of 50 and 30 with none for C give 80 and are reported.
        long long sum = 0;
        bool anyShare = false;
        for (const wchar_t* v : {L"A", L"B", L"C"}) {
            const auto it = d.setups.find(prefix + v + kPercentage);
            if (it == d.setups.end()) continue;
            anyShare = true;
            sum += Utils::LeadingNumber(it->second);
        }
        if (anyShare && sum != 100) {
            findings.push_back({false, firstKey[prefix],
                                "percentages of " + shown + " add up to " + std::to_string(sum) + ", not 100"});
        }
    }
    return findings;
}

}  // namespace tailtool
