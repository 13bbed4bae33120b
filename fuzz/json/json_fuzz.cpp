// Parses the input, writes it back, parses that again and requires the same tree.
//
// The first byte chooses how the rest becomes wide text: one byte per character (mostly ASCII
// structure, the seeds use it: they start with '0'), two bytes per UTF-16 unit, or four bytes per
// raw wchar_t (on a 32-bit wchar_t that reaches values above U+FFFF and values that are no
// character). Text ends at the first NUL, as a zero-terminated argument would.
#include "json/json_node.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::uint16_t> Units(const std::wstring& s)
{
    std::vector<std::uint16_t> out;
    for (wchar_t c : s) {
        const std::uint32_t v = static_cast<std::uint32_t>(c);
        if (v <= 0xFFFF) {
            out.push_back(static_cast<std::uint16_t>(v));
        } else if (v > 0x10FFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(static_cast<std::uint16_t>(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// The written text has 15 significant digits and the reader sums digits step by step, so a
// number comes back within a small relative error; below the normal range the steps lose
// absolute rather than relative precision, and a value next to the largest double may round up
// to infinity.
bool SameNumber(double a, double b)
{
    if (std::signbit(a) != std::signbit(b)) return false;
    if (std::isinf(b)) return std::fabs(a) >= DBL_MAX * (1 - 1e-12);
    const double scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= 1e-12 * scale + 1e-321;
}

bool Same(const CJsonNode& a, const CJsonNode& b)
{
    // A NaN or an infinity is written as null.
    if (a.GetKind() == JSON_NUMBER && !std::isfinite(a.GetNumber())) return b.GetKind() == JSON_NULL;
    if (a.GetKind() != b.GetKind()) return false;
    switch (a.GetKind()) {
    case JSON_NULL:
        return true;
    case JSON_BOOL:
        return a.GetBool() == b.GetBool();
    case JSON_NUMBER:
        return SameNumber(a.GetNumber(), b.GetNumber());
    case JSON_STRING:
        return Units(a.GetString()) == Units(b.GetString());
    case JSON_ARRAY: {
        const JsonItems& x = a.GetItems();
        const JsonItems& y = b.GetItems();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!Same(*x[i], *y[i])) return false;
        }
        return true;
    }
    case JSON_OBJECT: {
        const JsonMembers& x = a.GetMembers();
        const JsonMembers& y = b.GetMembers();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (Units(i->first) != Units(j->first) || !Same(*i->second, *j->second)) return false;
        }
        return true;
    }
    }
    return false;
}

std::wstring Decode(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    if (size == 0) return text;
    const int mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
    } else if (mode == 1) {
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
        }
    } else {
        for (std::size_t i = 0; i + 3 < size; i += 4) {
            const std::uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) |
                                    (static_cast<std::uint32_t>(data[i + 3]) << 24);
            text.push_back(static_cast<wchar_t>(v));
        }
    }
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = Decode(data, size);
    CJsonNode* first = CJsonNode::ParseDocument(text.c_str());
    if (!first) return 0;
    const std::wstring written = first->ToText();
    for (wchar_t c : written) {
        if (static_cast<std::uint32_t>(c) < 0x20 || static_cast<std::uint32_t>(c) > 0x7E) std::abort();
    }
    CJsonNode* second = CJsonNode::ParseDocument(written.c_str());
    if (!second || !Same(*first, *second)) std::abort();
    delete first;
    delete second;
    return 0;
}
