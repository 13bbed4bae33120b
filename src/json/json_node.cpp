#include "json/json_node.h"

#include "base/format.h"

#include <cmath>
#include <cstdint>

namespace {

// One wchar_t as code units: a UTF-16 unit as itself; on builds with a 32-bit wchar_t, a value
// above U+FFFF as its surrogate pair and anything beyond U+10FFFF (or negative) as U+FFFD.
// Returns the number of units written to out.
inline int CodeUnits(wchar_t c, std::uint16_t out[2])
{
    const std::uint32_t v = static_cast<std::uint32_t>(c);
    if (v <= 0xFFFF) {
        out[0] = static_cast<std::uint16_t>(v);
        return 1;
    }
    if (v > 0x10FFFF) {
        out[0] = 0xFFFD;
        return 1;
    }
    const std::uint32_t s = v - 0x10000;
    out[0] = static_cast<std::uint16_t>(0xD800 + (s >> 10));
    out[1] = static_cast<std::uint16_t>(0xDC00 + (s & 0x3FF));
    return 2;
}

// Walks a wide string as UTF-16 code units.
class UnitReader {
public:
    explicit UnitReader(const std::wstring& s) : p_(s.data()), end_(s.data() + s.size()) {}
    bool Next(std::uint16_t& unit)
    {
        if (pending_ < count_) {
            unit = units_[pending_++];
            return true;
        }
        if (p_ == end_) return false;
        count_ = CodeUnits(*p_++, units_);
        pending_ = 1;
        unit = units_[0];
        return true;
    }

private:
    const wchar_t* p_;
    const wchar_t* end_;
    std::uint16_t units_[2] = {0, 0};
    int count_ = 0;
    int pending_ = 0;
};

// Number values must come out the same on every build. The 32-bit Windows build computes with
// the x87 unit, which keeps intermediate results in 64-bit precision and a wider exponent range:
// there each step is rounded to a double by a store, and the parse runs with the unit's
// precision set to 53 bits so that the store does not round a second time. (Only a result below
// the normal range of doubles can still differ, in its last bit.)
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
inline double Round(double v)
{
    volatile double stored = v;
    return stored;
}
#else
inline double Round(double v) { return v; }
#endif

#if defined(__i386__) && !defined(__SSE2_MATH__)
class DoublePrecisionScope {
public:
    DoublePrecisionScope()
    {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        const unsigned short wanted = static_cast<unsigned short>((saved_ & ~0x300u) | 0x200u);
        __asm__ volatile("fldcw %0" : : "m"(wanted));
    }
    ~DoublePrecisionScope() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
    DoublePrecisionScope(const DoublePrecisionScope&) = delete;
    DoublePrecisionScope& operator=(const DoublePrecisionScope&) = delete;

private:
    unsigned short saved_ = 0;
};
#else
class DoublePrecisionScope {
public:
    DoublePrecisionScope() {}
    ~DoublePrecisionScope() {}
};
#endif

inline std::uint32_t Unit(wchar_t c) { return static_cast<std::uint32_t>(c); }

// A character that stands for itself inside a string, needing neither escape nor check.
inline bool IsPlain(wchar_t c)
{
    const std::uint32_t v = Unit(c);
    return (v >= 0x20 && v != L'"' && v != L'\\') || v == L'\t';
}

inline bool IsDigit(wchar_t c) { return Unit(c) - L'0' < 10u; }

int HexValue(wchar_t c)
{
    const std::uint32_t v = Unit(c);
    if (v - L'0' < 10u) return static_cast<int>(v - L'0');
    if (v - L'a' < 6u) return static_cast<int>(v - L'a' + 10);
    if (v - L'A' < 6u) return static_cast<int>(v - L'A' + 10);
    return -1;
}

// Compares the text at p with a lower-case ASCII word, ignoring ASCII letter case. The
// terminating NUL matches no letter, so a text too short never matches.
bool MatchLiteral(const wchar_t* p, const char* word)
{
    for (; *word; ++p, ++word) {
        std::uint32_t v = Unit(*p);
        if (v - L'A' < 26u) v += 32;
        if (v != static_cast<std::uint32_t>(*word)) return false;
    }
    return true;
}

void DeleteItems(JsonItems& items)
{
    for (CJsonNode* n : items) delete n;
    items.clear();
}

void DeleteMembers(JsonMembers& members)
{
    for (auto& m : members) delete m.second;
    members.clear();
}

const std::wstring kNoString;
const JsonItems kNoItems;
const JsonMembers kNoMembers;

}  // namespace

bool JsonNameLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    if constexpr (sizeof(wchar_t) == 2) {
        return a < b;  // wchar_t is an unsigned 16-bit code unit here
    } else {
        UnitReader ra(a), rb(b);
        for (;;) {
            std::uint16_t ua, ub;
            const bool ha = ra.Next(ua);
            const bool hb = rb.Next(ub);
            if (!hb) return false;
            if (!ha) return true;
            if (ua != ub) return ua < ub;
        }
    }
}

CJsonNode::CJsonNode() : kind_(JSON_NULL), number_(0) {}
CJsonNode::CJsonNode(bool value) : kind_(JSON_BOOL), bool_(value) {}
CJsonNode::CJsonNode(double value) : kind_(JSON_NUMBER), number_(value) {}
CJsonNode::CJsonNode(const wchar_t* text) : kind_(JSON_STRING), string_(new std::wstring(text ? text : L"")) {}
CJsonNode::CJsonNode(const std::wstring& text) : kind_(JSON_STRING), string_(new std::wstring(text)) {}
CJsonNode::CJsonNode(std::wstring_view text) : kind_(JSON_STRING), string_(new std::wstring(text)) {}
CJsonNode::CJsonNode(const JsonItems& items) : kind_(JSON_ARRAY), items_(new JsonItems(items)) {}
CJsonNode::CJsonNode(const JsonMembers& members) : kind_(JSON_OBJECT), members_(new JsonMembers(members)) {}

CJsonNode::~CJsonNode()
{
    switch (kind_) {
    case JSON_STRING:
        delete string_;
        break;
    case JSON_ARRAY:
        DeleteItems(*items_);
        delete items_;
        break;
    case JSON_OBJECT:
        DeleteMembers(*members_);
        delete members_;
        break;
    default:
        break;
    }
}

const std::wstring& CJsonNode::GetString() const { return kind_ == JSON_STRING ? *string_ : kNoString; }
bool CJsonNode::GetBool() const { return kind_ == JSON_BOOL && bool_; }
double CJsonNode::GetNumber() const { return kind_ == JSON_NUMBER ? number_ : 0.0; }
const JsonItems& CJsonNode::GetItems() const { return kind_ == JSON_ARRAY ? *items_ : kNoItems; }
const JsonMembers& CJsonNode::GetMembers() const { return kind_ == JSON_OBJECT ? *members_ : kNoMembers; }

// ---- Parsing ----

bool CJsonNode::SkipWhitespace(Cursor& p)
{
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    return *p != L'\0';
}

bool CJsonNode::ReadString(Cursor& p, std::wstring& out)
{
    out.clear();
    while (*p != L'\0') {
        Cursor run = p;
        while (IsPlain(*run)) ++run;
        if (run != p) {
            out.append(p, static_cast<std::size_t>(run - p));
            p = run;
            continue;
        }
        wchar_t c = *p;
        if (c == L'\\') {
            ++p;
            switch (*p) {
            case L'"': c = L'"'; break;
            case L'\\': c = L'\\'; break;
            case L'/': c = L'/'; break;
            case L'b': c = L'\b'; break;
            case L'f': c = L'\f'; break;
            case L'n': c = L'\n'; break;
            case L'r': c = L'\r'; break;
            case L't': c = L'\t'; break;
            case L'u': {
                // One escape is one code unit: surrogate halves are kept as they are.
                std::uint32_t v = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int h = HexValue(p[i]);  // stops at the NUL, which is no digit
                    if (h < 0) return false;
                    v = v * 16 + static_cast<std::uint32_t>(h);
                }
                p += 4;
                c = static_cast<wchar_t>(v);
                break;
            }
            default:
                return false;
            }
        } else if (c == L'"') {
            ++p;
            return true;
        } else if (Unit(c) < 0x20 && c != L'\t') {
            return false;
        }
        out.push_back(c);
        ++p;
    }
    return false;
}

// Numbers are summed digit by digit in doubles rather than converted with correct rounding: the
// values these steps give are the reader's contract (0.3 reads as 3 x 0.1).
double CJsonNode::ReadDigits(Cursor& p)
{
    double value = 0;
    while (IsDigit(*p)) {
        value = Round(Round(value * 10) + static_cast<double>(*p - L'0'));
        ++p;
    }
    return value;
}

double CJsonNode::ReadFraction(Cursor& p)
{
    double sum = 0;
    double factor = 0.1;
    while (IsDigit(*p)) {
        sum = Round(sum + Round(static_cast<double>(*p - L'0') * factor));
        factor = Round(factor * 0.1);
        ++p;
    }
    return sum;
}

CJsonNode* CJsonNode::ReadNumber(Cursor& p)
{
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    double value;
    if (*p == L'0') {
        ++p;
        value = 0;
    } else if (IsDigit(*p)) {
        value = ReadDigits(p);
    } else {
        return nullptr;
    }
    if (*p == L'.') {
        ++p;
        if (!IsDigit(*p)) return nullptr;
        value = Round(value + ReadFraction(p));
    }
    if (*p == L'e' || *p == L'E') {
        ++p;
        bool down = false;
        if (*p == L'-') {
            down = true;
            ++p;
        } else if (*p == L'+') {
            ++p;
        }
        if (!IsDigit(*p)) return nullptr;
        const double count = ReadDigits(p);
        // One step per unit of the exponent. Once the value is 0 or infinite no further step can
        // change it, so stopping there gives the same result and keeps 1e999999999 from taking
        // seconds.
        for (double i = 0; i < count && value != 0 && !std::isinf(value); i += 1) {
            value = Round(down ? value / 10 : value * 10);
        }
    }
    if (negative) value = Round(value * -1);
    return new CJsonNode(value);
}

CJsonNode* CJsonNode::ReadArray(Cursor& p, int depth)
{
    CJsonNode* node = new CJsonNode(JsonItems());
    JsonItems& items = *node->items_;
    while (*p != L'\0') {
        if (!SkipWhitespace(p)) break;
        if (items.empty() && *p == L']') {
            ++p;
            return node;
        }
        CJsonNode* item = ParseValue(p, depth);
        if (!item) break;
        items.push_back(item);
        if (!SkipWhitespace(p)) break;
        if (*p == L']') {
            ++p;
            return node;
        }
        if (*p != L',') break;
        ++p;
    }
    delete node;
    return nullptr;
}

CJsonNode* CJsonNode::ReadObject(Cursor& p, int depth)
{
    CJsonNode* node = new CJsonNode(JsonMembers());
    JsonMembers& members = *node->members_;
    std::wstring name;
    while (*p != L'\0') {
        if (!SkipWhitespace(p)) break;
        if (members.empty() && *p == L'}') {
            ++p;
            return node;
        }
        if (*p != L'"') break;
        ++p;
        if (!ReadString(p, name)) break;
        if (!SkipWhitespace(p) || *p != L':') break;
        ++p;
        if (!SkipWhitespace(p)) break;
        CJsonNode* value = ParseValue(p, depth);
        if (!value) break;
        CJsonNode*& slot = members[name];
        delete slot;  // a repeated name keeps its last value
        slot = value;
        if (!SkipWhitespace(p)) break;
        if (*p == L'}') {
            ++p;
            return node;
        }
        if (*p != L',') break;
        ++p;
    }
    delete node;
    return nullptr;
}

CJsonNode* CJsonNode::ParseValue(Cursor& p, int depth)
{
    const wchar_t c = *p;
    if (c == L'"') {
        ++p;
        CJsonNode* node = new CJsonNode(L"");
        if (!ReadString(p, *node->string_)) {
            delete node;
            return nullptr;
        }
        return node;
    }
    if (MatchLiteral(p, "true")) {
        p += 4;
        return new CJsonNode(true);
    }
    if (MatchLiteral(p, "false")) {
        p += 5;
        return new CJsonNode(false);
    }
    if (MatchLiteral(p, "null")) {
        p += 4;
        return new CJsonNode();
    }
    if (c == L'-' || IsDigit(c)) return ReadNumber(p);
    if (c == L'[' || c == L'{') {
        // The parser recurses once per level; the bound keeps hostile text from exhausting the
        // stack. No page or report comes near it.
        if (depth >= kMaxDepth) return nullptr;
        ++p;
        return c == L'[' ? ReadArray(p, depth + 1) : ReadObject(p, depth + 1);
    }
    return nullptr;
}

CJsonNode* CJsonNode::ParseDocument(const wchar_t* text)
{
    if (!text) return nullptr;
    Cursor p = text;
    if (!SkipWhitespace(p)) return nullptr;
    DoublePrecisionScope precision;
    CJsonNode* value = ParseValue(p, 0);
    if (!value) return nullptr;
    if (SkipWhitespace(p)) {
        delete value;
        return nullptr;
    }
    return value;
}

// ---- Writing ----

void CJsonNode::QuoteString(const std::wstring& text, std::wstring& out)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    out.push_back(L'"');
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
    while (p != end) {
        const wchar_t* run = p;
        while (run != end && Unit(*run) - 0x20u <= 0x7Eu - 0x20u && *run != L'"' && *run != L'\\' && *run != L'/') {
            ++run;
        }
        if (run != p) {
            out.append(p, static_cast<std::size_t>(run - p));
            p = run;
            continue;
        }
        std::uint16_t units[2];
        const int count = CodeUnits(*p++, units);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t u = units[i];
            switch (u) {
            case L'"': out.append(L"\\\""); break;
            case L'\\': out.append(L"\\\\"); break;
            case L'/': out.append(L"\\/"); break;
            case 0x08: out.append(L"\\b"); break;
            case 0x09: out.append(L"\\t"); break;
            case 0x0A: out.append(L"\\n"); break;
            case 0x0C: out.append(L"\\f"); break;
            case 0x0D: out.append(L"\\r"); break;
            default: {
                const wchar_t escape[6] = {L'\\', L'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF],
                                           kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
                out.append(escape, 6);
                break;
            }
            }
        }
    }
    out.push_back(L'"');
}

void CJsonNode::AppendText(std::wstring& out) const
{
    switch (kind_) {
    case JSON_NULL:
        out.append(L"null");
        break;
    case JSON_BOOL:
        out.append(bool_ ? L"true" : L"false");
        break;
    case JSON_NUMBER: {
        if (!std::isfinite(number_)) {
            out.append(L"null");
            break;
        }
        // Whole numbers below 10^15 are what %.15g writes as plain digits; writing them directly
        // spares the exact decimal expansion for counters, times and flags.
        if (number_ == std::floor(number_) && std::fabs(number_) < 1e15) {
            wchar_t digits[20];
            int k = 0;
            auto whole = static_cast<long long>(std::fabs(number_));
            do {
                digits[k++] = static_cast<wchar_t>(L'0' + whole % 10);
                whole /= 10;
            } while (whole != 0);
            if (std::signbit(number_)) out.push_back(L'-');
            while (k > 0) out.push_back(digits[--k]);
            break;
        }
        wchar_t text[32];
        out.append(text, base::FormatBuffer(text, 32, L"%.15g", number_));
        break;
    }
    case JSON_STRING:
        QuoteString(*string_, out);
        break;
    case JSON_ARRAY: {
        out.push_back(L'[');
        bool first = true;
        for (const CJsonNode* item : *items_) {
            if (!first) out.push_back(L',');
            first = false;
            if (item) item->AppendText(out);
            else out.append(L"null");
        }
        out.push_back(L']');
        break;
    }
    case JSON_OBJECT: {
        out.push_back(L'{');
        bool first = true;
        for (const auto& m : *members_) {
            if (!first) out.push_back(L',');
            first = false;
            QuoteString(m.first, out);
            out.push_back(L':');
            if (m.second) m.second->AppendText(out);
            else out.append(L"null");
        }
        out.push_back(L'}');
        break;
    }
    }
}

std::wstring CJsonNode::ToText() const
{
    std::wstring out;
    AppendText(out);
    return out;
}
