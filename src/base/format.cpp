/*
 * Interprets printf-like format text over arguments that carry their own kind and size. FormatArgs
 * copies plain text to a sink, reads each conversion into a Spec and hands it over with the next
 * argument; the conversion letter picks the writer, and an argument of the wrong kind gives a
 * visible marker instead of being misread. Numbers are built in stack buffers, and they,
 * characters and strings all pass through PutPadded for their width. One sink cuts the text at the
 * end of a buffer, the other appends to a string.
 */
#include "base/format.h"

#include "base/decimal_digits.h"

#include <cmath>
#include <cstring>

namespace base {

// An integer is read the way the C library reads a vararg of its type: types narrower than int
// are promoted to int first (keeping their value), the rest are read at their own width.
std::int64_t FormatArg::AsSigned() const
{
    if (bytes_ < 4) return kind_ == Kind::Signed ? i_ : static_cast<std::int64_t>(u_);
    // The 32 bits are reinterpreted, so an unsigned 0xFFFFFFFF prints as -1 with %d.
    if (bytes_ == 4) return kind_ == Kind::Signed ? static_cast<std::int32_t>(i_) : static_cast<std::int32_t>(u_);
    return kind_ == Kind::Signed ? i_ : static_cast<std::int64_t>(u_);
}

std::uint64_t FormatArg::AsUnsigned() const
{
    // Going through the promoted int makes a one-byte signed -1 print as ffffffff with %x, not as
    // ff.
    if (bytes_ <= 4) return static_cast<std::uint32_t>(AsSigned());
    return kind_ == Kind::Signed ? static_cast<std::uint64_t>(i_) : u_;
}

void FormatSink::Fill(wchar_t c, std::size_t count)
{
    wchar_t block[32];
    // Padding goes out in blocks of up to 32 characters, which takes no allocation and few calls
    // of the sink.
    for (auto& b : block) b = c;
    while (count > 0) {
        const std::size_t n = count < 32 ? count : 32;
        Put(block, n);
        count -= n;
    }
}

namespace {

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    std::size_t width = 0;
    // -1 means that no precision was given, which differs from ".0" for every writer that uses it.
    int precision = -1;
    // Stays 0 when the format ends before a conversion letter; FormatArgs tests for that.
    wchar_t conversion = 0;
};

// Bounds width and precision alike, so that a long run of digits can neither overflow nor ask for
// endless padding.
constexpr std::size_t kMaxWidth = 4096;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::size_t ReadNumber(std::wstring_view f, std::size_t& i)
{
    std::size_t n = 0;
    while (i < f.size() && IsDigit(f[i])) {
        // Digits beyond the bound are still consumed, or they would be taken for the conversion.
        // Without any digits the result is 0, so "%.f" has precision 0.
        if (n < kMaxWidth) n = n * 10 + static_cast<std::size_t>(f[i] - L'0');
        ++i;
    }
    return n < kMaxWidth ? n : kMaxWidth;
}

// Parses the conversion after '%'; i points behind the '%' and ends behind the conversion.
Spec ReadSpec(std::wstring_view f, std::size_t& i)
{
    Spec s;
    // Flags come in any order and may repeat. A leading '0' is taken here, so "%010d" is the zero
    // flag and width 10.
    for (; i < f.size(); ++i) {
        const wchar_t c = f[i];
        if (c == L'-') s.left = true;
        else if (c == L'0') s.zero = true;
        else if (c == L'+') s.plus = true;
        else if (c == L' ') s.space = true;
        else if (c == L'#') s.alt = true;
        else break;
    }
    // A '*' is not read as a width; it is left to become the conversion letter and comes out as a
    // marker.
    s.width = ReadNumber(f, i);
    if (i < f.size() && f[i] == L'.') {
        ++i;
        s.precision = static_cast<int>(ReadNumber(f, i));
    }
    // Length prefixes are skipped without effect because the argument knows its own size: "%d",
    // "%lld" and "%I64d" print the same.
    while (i < f.size()) {
        const wchar_t c = f[i];
        if (c == L'h' || c == L'l' || c == L'z' || c == L'j' || c == L't' || c == L'L' || c == L'w') {
            ++i;
        } else if (c == L'I' && f.substr(i, 3) == L"I64") {
            i += 3;
        } else if (c == L'I' && f.substr(i, 3) == L"I32") {
            i += 3;
        } else {
            break;
        }
    }
    if (i < f.size()) s.conversion = f[i++];
    return s;
}

void PutPadded(FormatSink& sink, const Spec& s, std::wstring_view sign, std::wstring_view body, bool numeric)
{
    // The sign is kept apart from the body so that zeros can go between them: "%05d" of -42 gives
    // "-0042". Left alignment wins over the zero flag, and text that is not numeric is padded with
    // blanks.
    const std::size_t len = sign.size() + body.size();
    const std::size_t pad = s.width > len ? s.width - len : 0;
    if (s.left) {
        sink.Put(sign);
        sink.Put(body);
        sink.Fill(L' ', pad);
    } else if (s.zero && numeric) {
        sink.Put(sign);
        sink.Fill(L'0', pad);
        sink.Put(body);
    } else {
        sink.Fill(L' ', pad);
        sink.Put(sign);
        sink.Put(body);
    }
}

void PutMarker(FormatSink& sink, const wchar_t* what, wchar_t conversion)
{
    sink.Put(L"<", 1);
    sink.Put(what, std::wcslen(what));
    sink.Put(L" %", 2);
    sink.Put(&conversion, 1);
    sink.Put(L">", 1);
}

bool IsInteger(const FormatArg& a)
{
    // Characters count as integers, so %d prints a character's code and %c accepts a number.
    return a.kind() == FormatArg::Kind::Signed || a.kind() == FormatArg::Kind::Unsigned ||
           a.kind() == FormatArg::Kind::Char;
}

void PutInteger(FormatSink& sink, const Spec& s, const FormatArg& a)
{
    wchar_t digits[32];
    std::size_t n = 0;
    std::wstring_view sign;
    std::uint64_t v;
    unsigned base = 10;
    const wchar_t* alphabet = L"0123456789abcdef";
    if (s.conversion == L'd' || s.conversion == L'i') {
        const std::int64_t sv = a.AsSigned();
        // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude
        // does not fit a signed integer.
        v = sv < 0 ? 0 - static_cast<std::uint64_t>(sv) : static_cast<std::uint64_t>(sv);
        if (sv < 0) sign = L"-";
        else if (s.plus) sign = L"+";
        else if (s.space) sign = L" ";
    } else {
        v = a.AsUnsigned();
        if (s.conversion == L'x' || s.conversion == L'X' || s.conversion == L'p') base = 16;
        if (s.conversion == L'X' || s.conversion == L'p') alphabet = L"0123456789ABCDEF";
        if (s.conversion == L'o') base = 8;
    }
    // Digits come out last first and are reversed below. Zero still yields one digit.
    do {
        digits[n++] = alphabet[v % base];
        v /= base;
    } while (v != 0);
    std::size_t minDigits = s.precision > 0 ? static_cast<std::size_t>(s.precision) : 1;
    // A pointer is written at full width, two digits for each byte of its size, whatever the
    // precision says.
    if (s.conversion == L'p') minDigits = static_cast<std::size_t>(a.bytes()) * 2;
    // As in C, a zero with precision 0 has no digits at all; a sign or padding can still appear.
    if (s.precision == 0 && a.AsUnsigned() == 0 && s.conversion != L'p') n = 0;
    wchar_t body[96];
    std::size_t len = 0;
    if (s.alt && base == 16 && a.AsUnsigned() != 0) {
        body[len++] = L'0';
        body[len++] = s.conversion == L'X' ? L'X' : L'x';
    }
    // The cap keeps prefix and zeros within body: at most 2 + 60 characters.
    const std::size_t cappedMin = minDigits < 60 ? minDigits : 60;
    for (std::size_t k = n; k < cappedMin; ++k) body[len++] = L'0';
    while (n > 0) body[len++] = digits[--n];
    Spec padding = s;
    // A given precision switches the zero flag off: "%08.3d" of 5 is five blanks and "005".
    if (s.precision >= 0) padding.zero = false;
    PutPadded(sink, padding, sign, std::wstring_view(body, len), true);
}

// Fixed notation of rounded digits: at least one integer digit, then `decimals` places.
std::size_t WriteFixed(const DecimalDigits& d, int decimals, bool point, wchar_t* out)
{
    std::size_t n = 0;
    if (d.point <= 0) out[n++] = L'0';
    for (int i = 0; i < d.point; ++i) out[n++] = static_cast<wchar_t>(d.At(i));
    if (decimals > 0 || point) out[n++] = L'.';
    // At answers '0' outside the stored digits, which supplies the zeros on both sides. For 0.0625
    // to four places, point is -1, so index -1 gives the 0 before 6, 2 and 5.
    for (int i = 0; i < decimals; ++i) out[n++] = static_cast<wchar_t>(d.At(d.point + i));
    return n;
}

// Exponent notation of rounded digits: one digit, `decimals` places, and an exponent of at
// least two digits.
std::size_t WriteExponent(const DecimalDigits& d, int decimals, bool point, bool upper, wchar_t* out)
{
    std::size_t n = 0;
    out[n++] = static_cast<wchar_t>(d.At(0));
    if (decimals > 0 || point) out[n++] = L'.';
    for (int i = 1; i <= decimals; ++i) out[n++] = static_cast<wchar_t>(d.At(i));
    // The digits are stored as 0.d1d2..., so moving the point behind d1 takes one off the
    // exponent. Zero has no digits and would otherwise show an exponent of -1.
    const int exponent = d.count == 0 ? 0 : d.point - 1;
    out[n++] = upper ? L'E' : L'e';
    out[n++] = exponent < 0 ? L'-' : L'+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    // A double's decimal exponent has at most three digits.
    wchar_t digits[4];
    int k = 0;
    do {
        digits[k++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (k < 2) digits[k++] = L'0';
    while (k > 0) out[n++] = digits[--k];
    return n;
}

std::size_t WriteFinite(const Spec& s, int precision, double magnitude, wchar_t* out)
{
    DecimalDigits d;
    ExactDigits(magnitude, d);
    const wchar_t c = s.conversion;
    const bool upper = c == L'E' || c == L'G';
    if (c == L'f' || c == L'F') {
        // RoundDigits counts from the first significant digit, hence the point is added: 123.456
        // with one place keeps 3 + 1 digits and gives 123.5. For 0.0625 it keeps none, and the
        // carry makes 0.1.
        RoundDigits(d, d.point + precision);
        return WriteFixed(d, precision, s.alt, out);
    }
    if (c == L'e' || c == L'E') {
        RoundDigits(d, precision + 1);
        return WriteExponent(d, precision, s.alt, upper, out);
    }
    // %g: the style follows the exponent after rounding to the significant digits; without '#'
    // trailing zeros and a bare point are left out.
    const int significant = precision == 0 ? 1 : precision;
    RoundDigits(d, significant);
    // Must follow the rounding, which can raise the exponent: 999999.5 with six digits becomes 1
    // with exponent 6 and so prints as 1e+06.
    const int exponent = d.count == 0 ? 0 : d.point - 1;
    if (exponent >= -4 && exponent < significant) {
        int decimals = significant - 1 - exponent;
        // Keeps only the places that hold digits: 123.5 has count 4 and point 3, so one place is
        // left of three. For 100 the difference is negative and no places are left.
        if (!s.alt && d.count - d.point < decimals) decimals = d.count - d.point > 0 ? d.count - d.point : 0;
        return WriteFixed(d, decimals, s.alt, out);
    }
    int decimals = significant - 1;
    if (!s.alt && d.count - 1 < decimals) decimals = d.count > 1 ? d.count - 1 : 0;
    return WriteExponent(d, decimals, s.alt, upper, out);
}

void PutFloat(FormatSink& sink, const Spec& s, double d)
{
    const int precision = s.precision < 0 ? 6 : (s.precision > 100 ? 100 : s.precision);
    const bool upper = s.conversion == L'F' || s.conversion == L'E' || s.conversion == L'G';
    // Precision is bounded so the text always fits; %f of 1e308 needs 309 integer digits.
    wchar_t body[512];
    std::wstring_view text;
    if (std::isnan(d)) text = upper ? L"NAN" : L"nan";
    else if (std::isinf(d)) text = upper ? L"INF" : L"inf";
    else text = std::wstring_view(body, WriteFinite(s, precision, std::fabs(d), body));
    std::wstring_view sign;
    // signbit also sees the minus of -0.0, which a comparison with zero would miss. A NaN never
    // shows a minus.
    if (std::signbit(d) && !std::isnan(d)) sign = L"-";
    else if (s.plus) sign = L"+";
    else if (s.space) sign = L" ";
    // Infinity and NaN are not numeric for the padding, so the zero flag gives them blanks.
    PutPadded(sink, s, sign, text, std::isfinite(d));
}

void PutString(FormatSink& sink, const Spec& s, std::wstring_view text)
{
    // Precision is a maximum length here: "%.3s" of "abcdef" gives "abc".
    if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size()) {
        text = text.substr(0, static_cast<std::size_t>(s.precision));
    }
    PutPadded(sink, s, {}, text, false);
}

void PutConversion(FormatSink& sink, const Spec& s, const FormatArg& a)
{
    switch (s.conversion) {
    case L's':
    case L'S':
        if (a.kind() == FormatArg::Kind::String) return PutString(sink, s, a.str());
        break;
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o':
        if (IsInteger(a)) return PutInteger(sink, s, a);
        break;
    case L'c':
    case L'C':
        if (IsInteger(a)) {
            const wchar_t c = static_cast<wchar_t>(a.AsUnsigned());
            return PutPadded(sink, s, {}, std::wstring_view(&c, 1), false);
        }
        break;
    case L'p':
        if (a.kind() == FormatArg::Kind::Pointer) return PutInteger(sink, s, a);
        break;
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
        if (a.kind() == FormatArg::Kind::Float) return PutFloat(sink, s, a.AsDouble());
        break;
    default:
        return PutMarker(sink, L"unknown", s.conversion);
    }
    // Reached by each break above, when the letter is known but the argument has another kind: a
    // string for %d prints "<bad %d>".
    PutMarker(sink, L"bad", s.conversion);
}

class BufferSink final : public FormatSink {
public:
    // One place is held back for the terminator, which FormatBufferArgs writes.
    BufferSink(wchar_t* buf, std::size_t capacity) : buf_(buf), room_(capacity > 0 ? capacity - 1 : 0) {}
    void Put(const wchar_t* text, std::size_t count) override
    {
        // used_ never exceeds room_, so the subtraction cannot wrap. Text that does not fit is
        // dropped while formatting runs on.
        const std::size_t n = count < room_ - used_ ? count : room_ - used_;
        if (n == 0) return;
        std::memcpy(buf_ + used_, text, n * sizeof(wchar_t));
        used_ += n;
    }
    std::size_t used() const { return used_; }

private:
    wchar_t* buf_;
    std::size_t room_;
    std::size_t used_ = 0;
};

class StringSink final : public FormatSink {
public:
    // Only a reference is kept, so the string must outlive the sink.
    explicit StringSink(std::wstring& out) : out_(out) {}
    void Put(const wchar_t* text, std::size_t count) override
    {
        if (count > 0) out_.append(text, count);
    }

private:
    std::wstring& out_;
};

}  // namespace

void FormatArgs(FormatSink& sink, std::wstring_view f, const FormatArg* args, std::size_t count)
{
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < f.size()) {
        const std::size_t start = i;
        while (i < f.size() && f[i] != L'%') ++i;
        if (i > start) sink.Put(f.data() + start, i - start);
        if (i >= f.size()) break;
        ++i;
        // "%%" uses up no argument.
        if (i < f.size() && f[i] == L'%') {
            sink.Put(L"%", 1);
            ++i;
            continue;
        }
        const Spec s = ReadSpec(f, i);
        if (s.conversion == 0) {
            sink.Put(L"<incomplete %>", 14);
            break;
        }
        // Formatting goes on after a missing argument, so the rest of the text still appears.
        if (next >= count) {
            PutMarker(sink, L"missing", s.conversion);
            continue;
        }
        // The argument is used up even if it ends in a marker, which keeps later conversions
        // matched to theirs. Surplus arguments are ignored.
        PutConversion(sink, s, args[next++]);
    }
}

std::size_t FormatBufferArgs(wchar_t* buf, std::size_t capacity, std::wstring_view format, const FormatArg* args,
                             std::size_t count)
{
    if (buf == nullptr || capacity == 0) return 0;
    BufferSink sink(buf, capacity);
    FormatArgs(sink, format, args, count);
    buf[sink.used()] = L'\0';
    // This is the number of characters stored, not the length the whole text would have had.
    return sink.used();
}

std::wstring FormatStringArgs(std::wstring_view format, const FormatArg* args, std::size_t count)
{
    std::wstring out;
    StringSink sink(out);
    FormatArgs(sink, format, args, count);
    return out;
}

}  // namespace base
