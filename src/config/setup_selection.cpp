// Choice of the setup package for the user's language and the tail's skin, and its address.
#include <algorithm>

#include "base/format.h"
#include "config/address_segment.h"
#include "config/language_table.h"
#include "config/random_source.h"
#include "config/tail_parser.h"

namespace {

constexpr std::wstring_view kReplayer = L"-replayer";

// The value pointer leads into data_.setups, so sorting moves a package's address, percentage and
// test version together without copying its text.
struct Variant {
    const std::wstring* value;
    std::int32_t percentage;
    std::int32_t testVersion;
};

}  // namespace

// Null means the key is missing, while a key with an empty value gives a pointer to an empty text.
// The pointer is good only while that entry stays in data_.setups.
const std::wstring* TailParserST::FindSetupKey(const std::wstring& key) const
{
    const auto it = data_.setups.find(key);
    return it == data_.setups.end() ? nullptr : &it->second;
}

// A missing key returns false and leaves value as it was. A key whose text has no digits still
// counts as found and gives 0.
bool TailParserST::SetupInt(const std::wstring& key, std::int32_t* value) const
{
    const std::wstring* text = FindSetupKey(key);
    if (text == nullptr) return false;
    *value = Utils::LeadingNumber(*text);
    return true;
}

int TailParserST::DrawPercent()
{
    const int n = random_->Next();
    // The remainder is taken before the sign is changed, because negating the lowest int would
    // overflow. A draw of -250 gives -50 and then 50, so the result runs from 0 to 99.
    return (n < 0 ? -(n % 100) : n % 100);
}

std::wstring TailParserST::FindSetupDirect(std::int32_t langId, std::int32_t skin)
{
    // An id outside the table, or one without a language, has no setup keys.
    const std::wstring code = Utils::LanguageCode(langId);
    if (code.empty()) return std::wstring();
    const std::wstring* value = FindSetupKey(base::Format(L"%d.%s", skin, code));
    if (value == nullptr) return std::wstring();
    // The result is ignored on purpose of the lookup: without a TestVer key the package is still
    // returned and testVersion keeps its earlier value.
    SetupInt(base::Format(L"%d.%s.TestVer", skin, code), &data_.testVersion);
    return *value;
}

std::wstring TailParserST::DrawSetupAB(std::int32_t langId, std::int32_t skin)
{
    // A full set of three goes first; the pair is tried only when that draw comes back empty.
    std::wstring drawn = DrawSetupABC(langId, skin);
    if (!drawn.empty()) return drawn;

    const std::wstring code = Utils::LanguageCode(langId);
    if (code.empty()) return std::wstring();
    const std::wstring* a = FindSetupKey(base::Format(L"%d.%sA", skin, code));
    const std::wstring* b = FindSetupKey(base::Format(L"%d.%sB", skin, code));
    std::int32_t pA = 0, pB = 0, tA = 0, tB = 0;
    // All six keys must be there before the record is touched or a number drawn, so an incomplete
    // pair leaves testVersionA and testVersionB unchanged.
    if (a == nullptr || b == nullptr || !SetupInt(base::Format(L"%d.%sA.Percentage", skin, code), &pA) ||
        !SetupInt(base::Format(L"%d.%sB.Percentage", skin, code), &pB) ||
        !SetupInt(base::Format(L"%d.%sA.TestVer", skin, code), &tA) ||
        !SetupInt(base::Format(L"%d.%sB.TestVer", skin, code), &tB)) {
        return std::wstring();
    }
    data_.testVersionA = tA;
    data_.testVersionB = tB;

    const std::int32_t m = std::min(pA, pB);
    const int r = DrawPercent();
    // The smaller percentage owns the draws below it and the other package takes the rest,
    // whatever the two add up to. With A 70 and B 30, m is 30: a draw of 12 gives B and a draw of
    // 30 gives A. When both are equal, the low draws go to A.
    const bool chooseA = r < m ? pA == m : pA != m;
    data_.testVersion = chooseA ? tA : tB;
    return chooseA ? *a : *b;
}

std::wstring TailParserST::DrawSetupABC(std::int32_t langId, std::int32_t skin)
{
    const std::wstring code = Utils::LanguageCode(langId);
    if (code.empty()) return std::wstring();
    Variant variants[3];
    const wchar_t names[3] = {L'A', L'B', L'C'};
    for (int i = 0; i < 3; ++i) {
        variants[i].value = FindSetupKey(base::Format(L"%d.%s%c", skin, code, names[i]));
        if (variants[i].value == nullptr) return std::wstring();
    }
    for (int i = 0; i < 3; ++i) {
        if (!SetupInt(base::Format(L"%d.%s%c.Percentage", skin, code, names[i]), &variants[i].percentage)) {
            return std::wstring();
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!SetupInt(base::Format(L"%d.%s%c.TestVer", skin, code, names[i]), &variants[i].testVersion)) {
            return std::wstring();
        }
    }
    // Equal percentages keep the order A, B, C, so the same draw picks the same package on every
    // run.
    std::stable_sort(std::begin(variants), std::end(variants),
                     [](const Variant& x, const Variant& y) { return x.percentage < y.percentage; });

    const int r = DrawPercent();
    // The sum of two 32-bit percentages could overflow, hence the wider type. With 20, 30 and 50,
    // draws up to 20 take the first, 21 to 50 the second and the rest the third.
    const long long p1 = variants[0].percentage;
    const long long p2 = variants[1].percentage;
    const Variant& chosen = r <= p1 ? variants[0] : (r <= p1 + p2 ? variants[1] : variants[2]);
    data_.testVersion = chosen.testVersion;
    return *chosen.value;
}

// For "2.1-x-EN-57" the bin is 57 and the language code EN. A value without a dash is read whole
// for the bin, and fewer than two dashes leave the language code empty.
SetupValueParts TailParserST::ParseSetupValue(std::wstring_view value)
{
    SetupValueParts parts;
    const std::size_t last = value.rfind(L'-');
    parts.bin = Utils::LeadingNumber(last == std::wstring_view::npos ? value : value.substr(last + 1));

    std::wstring_view rest = value;
    for (int i = 0; i < 2; ++i) {
        const std::size_t dash = rest.find(L'-');
        rest = dash == std::wstring_view::npos ? std::wstring_view() : rest.substr(dash + 1);
    }
    parts.languageCode = std::wstring(rest.substr(0, rest.find(L'-')));
    return parts;
}

// Works from setupValue and setupVersion in the record, so both must be set first. The suffix
// joins the version segment only: version "2.1-x-EN" becomes "2.1-x-EN-replayer" while the bin
// stays 57.
std::wstring TailParserST::SetupAddress(std::wstring_view suffix)
{
    const SetupValueParts parts = ParseSetupValue(data_.setupValue);
    data_.setupBin = parts.bin;
    return base::Format(L"%s/Setups/%s/%s/%s/%d/%s/bundle.zip", data_.SETUP_HOST_URL.view(),
                        Utils::AddressSegment(data_.BRAND_NAME.view()), Utils::AddressSegment(parts.languageCode),
                        Utils::AddressSegment(data_.setupVersion + std::wstring(suffix)), data_.setupBin,
                        Utils::AddressSegment(data_.ENV.view()));
}

std::wstring TailParserST::ResolveSetupUrl()
{
    TailData& d = data_;
    // The debug address wins before any run-time choice in the record is changed.
    if (!d.TEST_URL_4_DEBUG.empty()) return d.TEST_URL_4_DEBUG.str();

    d.chosenLangId = -1;
    d.chosenSkinId = -1;
    const std::int32_t lang = d.selectedLangId;
    const std::int32_t skin = d.SKIN;
    std::wstring value;
    if (skin != -1) {
        // For each language the plain key is tried before the drawn ones, and the first package
        // found ends the search.
        const std::int32_t order[3] = {lang, kMultiLanguageId, d.Default_LANG};
        for (std::int32_t id : order) {
            value = FindSetupDirect(id, skin);
            if (value.empty()) value = DrawSetupAB(id, skin);
            if (!value.empty()) break;
        }
    }

    std::wstring address;
    if (!value.empty()) {
        std::wstring_view suffix;
        // The marker has to come off before the value is split, or the text after the last dash
        // would be "replayer" and the bin would read as 0.
        if (value.find(kReplayer) != std::wstring::npos) {
            suffix = kReplayer;
            const std::size_t last = value.rfind(L'-');
            value.resize(last);
        }
        // The flag follows the package just chosen, so that a later direct retry asks for the
        // same edition.
        d.replayerFlag = !suffix.empty();
        d.setupValue = value;
        const std::size_t last = value.rfind(L'-');
        d.setupVersion = value.substr(0, last);  // the whole value when it has no dash
        address = SetupAddress(suffix);
    }
    // The ids record what was asked for, even if a fallback language supplied the package. Once a
    // first value is stored, later calls leave both at -1.
    if (d.firstSetupValue.empty()) {
        d.firstSetupValue = value;
        d.chosenLangId = lang;
        d.chosenSkinId = skin;
    }
    return address;
}

// Makes no new draw: it reuses the package stored by an earlier ResolveSetupUrl with the host now
// in the record, so that call must have found one.
std::wstring TailParserST::RebuildSetupUrl()
{
    return SetupAddress(data_.replayerFlag ? kReplayer : std::wstring_view());
}
