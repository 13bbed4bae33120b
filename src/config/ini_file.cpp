#include "config/ini_file.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Windows-1252 in the range 0x80-0x9F; the five unassigned bytes keep their own value, as the
// system's conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

wchar_t WidenByte(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0) return static_cast<wchar_t>(kCp1252High[b - 0x80]);
    return static_cast<wchar_t>(b);
}

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c < 0xE000; }

void AppendWide(std::wstring& out, char32_t cp)
{
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        return;
    }
    out.push_back(static_cast<wchar_t>(cp));
}

// A byte that starts no sequence, and a sequence cut short, overlong or out of range, read as
// U+FFFD, as the system's conversion reads them.
std::wstring WidenUtf8(std::string_view bytes)
{
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = n == 1 ? lead : lead & (0xFFu >> (n + 1));
        std::size_t k = 1;
        for (; k < n && i + k < bytes.size() && (bytes[i + k] & 0xC0) == 0x80; ++k) cp = cp << 6 | (bytes[i + k] & 0x3F);
        if (n == 0 || k < n || cp < kLeast[n] || cp > 0x10FFFF || IsSurrogate(cp)) cp = kReplacement;
        AppendWide(out, cp);
        i += k;
    }
    return out;
}

// Names compare without regard to ASCII letter case (every name the program asks for is ASCII).
std::string FoldBytes(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out) c = LowerByte(c);
    return out;
}

// A name asked for, as the bytes it matches in the file; false when it has a character the
// file's code page cannot hold, so that nothing can match it.
bool FoldQuery(std::wstring_view name, bool utf8, std::string* out)
{
    out->clear();
    out->reserve(name.size());
    if (utf8) {
        for (wchar_t w : name) base::AppendUtf8(*out, static_cast<std::uint32_t>(w));
        for (char& c : *out) c = LowerByte(c);
        return true;
    }
    for (wchar_t w : name) {
        const auto u = static_cast<std::uint32_t>(w);
        char b = 0;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = static_cast<char>(u);
        } else {
            int found = -1;
            for (int i = 0; i < 32 && found < 0; ++i) {
                if (kCp1252High[i] == u) found = i;
            }
            if (found < 0) return false;
            b = static_cast<char>(0x80 + found);
        }
        out->push_back(LowerByte(b));
    }
    return true;
}

// Rough cost of an index entry: its bytes plus the bookkeeping of the containers.
constexpr std::size_t kEntryOverhead = 96;

}  // namespace

std::wstring IniFile::Widen(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char b : bytes) out.push_back(WidenByte(static_cast<unsigned char>(b)));
    return out;
}

std::wstring IniFile::Text(std::string_view bytes) const { return unicode_ ? WidenUtf8(bytes) : Widen(bytes); }

std::int32_t IniFile::ParseInt(std::wstring_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i] - L'0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

bool IniFile::Load(const std::wstring& path)
{
    *this = IniFile();
#ifdef _WIN32
    FILE* f = _wfopen(path.c_str(), L"rb");
#else
    std::string narrow;
    // Paths on the native build are what the tool was given on its command line: UTF-8.
    for (wchar_t c : path) base::AppendUtf8(narrow, static_cast<std::uint32_t>(c));
    FILE* f = std::fopen(narrow.c_str(), "rb");
#endif
    if (f == nullptr) return false;
    // A smaller buffer costs a few more reads but fewer fresh pages, which cost more at a
    // program's start than the reads do.
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        if (n > 0) Feed(chunk.data(), n);
        if (n < chunk.size() || full_) break;
    }
    // A folder opens on some systems and only its read fails.
    const bool readFailed = std::ferror(f) != 0;
    std::fclose(f);
    if (readFailed) {
        *this = IniFile();
        return false;
    }
    Finish();
    return true;
}

void IniFile::Parse(std::string_view bytes)
{
    Feed(bytes.data(), bytes.size());
    Finish();
}

namespace {
// The first byte c in [p, end), a word at a time: the C runtime of the shipped program looks
// at one byte at a time, and a program file is megabytes of bytes that are no text.
const char* FindByte(const char* p, const char* end, char c)
{
    using Word = std::uint32_t;
    const Word pattern = 0x01010101u * static_cast<unsigned char>(c);
    while (end - p >= static_cast<std::ptrdiff_t>(sizeof(Word))) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        const Word x = w ^ pattern;
        if (((x - 0x01010101u) & ~x) & 0x80808080u) break;
        p += sizeof(Word);
    }
    for (; p < end; ++p) {
        if (*p == c) return p;
    }
    return nullptr;
}

const char* FindLineEnd(const char* p, const char* end)
{
    using Word = std::uint32_t;
    constexpr Word kOnes = 0x01010101u, kHigh = 0x80808080u, kLf = 0x0A0A0A0Au, kCr = 0x0D0D0D0Du;
    while (end - p >= static_cast<std::ptrdiff_t>(sizeof(Word))) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        const Word a = w ^ kLf, b = w ^ kCr;
        if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHigh) break;
        p += sizeof(Word);
    }
    for (; p < end; ++p) {
        if (*p == '\n' || *p == '\r') return p;
    }
    return nullptr;
}

}  // namespace

void IniFile::Feed(const char* data, std::size_t size)
{
    if (sectionLookup_.built) {  // more text after a lookup: the maps are made again
        sectionLookup_ = Lookup();
        keyLookups_.clear();
    }
    for (; utf16_ == Utf16::Undecided && size > 0; ++data, --size) {
        head_[headSize_++] = *data;
        if (headSize_ == 2 || (head_[0] != '\xFF' && head_[0] != '\xFE')) TakeMark();
    }
    if (utf16_ == Utf16::No) {
        FeedBytes(data, size);
    } else if (utf16_ != Utf16::Undecided) {
        FeedUtf16(data, size);
    }
}

// The mark of UTF-16 decides how the whole text is read; the bytes held are text when there is
// none.
void IniFile::TakeMark()
{
    const bool pair = headSize_ == 2;
    if (pair && head_[0] == '\xFF' && head_[1] == '\xFE') {
        utf16_ = Utf16::LittleEndian;
    } else if (pair && head_[0] == '\xFE' && head_[1] == '\xFF') {
        utf16_ = Utf16::BigEndian;
    } else {
        utf16_ = Utf16::No;
        FeedBytes(head_, headSize_);
        return;
    }
    unicode_ = true;
}

void IniFile::FeedUtf16(const char* data, std::size_t size)
{
    if (full_) return;
    std::string text;
    text.reserve(size / 2 * 3 + 4);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (oddByte_ < 0) {
            oddByte_ = byte;
            continue;
        }
        const auto unit = static_cast<char16_t>(utf16_ == Utf16::LittleEndian ? byte << 8 | oddByte_ : oddByte_ << 8 | byte);
        oddByte_ = -1;
        const bool low = unit >= 0xDC00 && unit < 0xE000;
        if (highSurrogate_ != 0) {
            base::AppendUtf8(text, low ? 0x10000 + ((highSurrogate_ - 0xD800u) << 10) + (unit - 0xDC00u) : kReplacement);
            highSurrogate_ = 0;
            if (low) continue;
        }
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
        } else {
            base::AppendUtf8(text, low ? kReplacement : unit);
        }
    }
    FeedBytes(text.data(), text.size());
}

void IniFile::FeedBytes(const char* data, std::size_t size)
{
    // A line ends at LF or at CR, so CR LF ends a line and leaves an empty one, which counts
    // for nothing, just as the profile functions read it.
    while (size > 0 && !full_) {
        const char* eol = FindLineEnd(data, data + size);
        const std::size_t segment = eol ? static_cast<std::size_t>(eol - data) : size;
        if (eol != nullptr && line_.empty() && !lineCut_ && segment <= kMaxLine && !firstLine_) {
            // The whole line is in this piece: no copy.
            HandleLine(data, segment, false, 0);
            data += segment + 1;
            size -= segment + 1;
            continue;
        }
        const std::size_t room = kMaxLine - line_.size();
        if (segment <= room) {
            line_.append(data, segment);
        } else {
            // Only the start of an over-long line is kept; its last non-blank character still
            // decides whether a quoted value is closed.
            line_.append(data, room);
            lineCut_ = true;
        }
        if (lineCut_) {
            for (std::size_t i = segment; i > 0; --i) {
                if (!IsBlank(data[i - 1])) {
                    lastNonBlank_ = data[i - 1];
                    break;
                }
            }
        }
        if (eol == nullptr) return;
        EndLine();
        data += segment + 1;
        size -= segment + 1;
    }
}

void IniFile::Finish()
{
    if (utf16_ == Utf16::Undecided) TakeMark();
    if (oddByte_ >= 0 || highSurrogate_ != 0) {  // a text cut inside a character
        std::string rest;
        base::AppendUtf8(rest, kReplacement);
        FeedBytes(rest.data(), rest.size());
        oddByte_ = -1;
        highSurrogate_ = 0;
    }
    if (!line_.empty() || lineCut_) EndLine();
}

void IniFile::EndLine()
{
    const char* p = line_.data();
    std::size_t n = line_.size();
    if (firstLine_) {
        firstLine_ = false;
        if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
            n -= 3;
            unicode_ = true;
        }
    }
    if (!full_) HandleLine(p, n, lineCut_, lastNonBlank_);
    line_.clear();
    lineCut_ = false;
    lastNonBlank_ = 0;
}

void IniFile::HandleLine(const char* line, std::size_t size, bool cut, char lastNonBlank)
{
    std::size_t begin = 0;
    while (begin < size && IsBlank(line[begin])) ++begin;
    if (begin == size) return;

    if (line[begin] == '[') {
        // The name runs to the last ']' of the line, so "[[A]]" names the section "[A]".
        const char* close = nullptr;
        for (std::size_t i = size; i > begin + 1; --i) {
            if (line[i - 1] == ']') {
                close = line + i - 1;
                break;
            }
        }
        if (close == nullptr) return;
        std::size_t nb = begin + 1;
        std::size_t ne = static_cast<std::size_t>(close - line);
        while (nb < ne && IsBlank(line[nb])) ++nb;
        while (ne > nb && IsBlank(line[ne - 1])) --ne;
        indexBytes_ += (ne - nb) + kEntryOverhead;
        if (indexBytes_ > kMaxIndexBytes) {
            full_ = true;
            return;
        }
        Section section;
        section.nameSize = static_cast<std::uint32_t>(ne - nb);
        section.name = Store(line + nb, ne - nb);
        sections_.push_back(std::move(section));
        current_ = static_cast<long>(sections_.size() - 1);
        return;
    }
    if (current_ < 0) return;

    const char* eq = FindByte(line + begin, line + size, '=');
    if (eq == nullptr) return;
    std::size_t ke = static_cast<std::size_t>(eq - line);
    while (ke > begin && IsBlank(line[ke - 1])) --ke;

    std::size_t vb = static_cast<std::size_t>(eq - line) + 1;
    std::size_t ve = size;
    while (vb < ve && IsBlank(line[vb])) ++vb;
    if (!cut) {
        while (ve > vb && IsBlank(line[ve - 1])) --ve;
        if (ve > vb) lastNonBlank = line[ve - 1];
    }
    if (ve > vb && (line[vb] == '"' || line[vb] == '\'') && lastNonBlank == line[vb] &&
        (cut || ve - vb >= 2)) {
        ++vb;
        if (!cut) --ve;
    }
    if (ve - vb > kMaxValue) ve = vb + kMaxValue;
    if (const void* nul = std::memchr(line + vb, '\0', ve - vb)) ve = static_cast<std::size_t>(static_cast<const char*>(nul) - line);

    indexBytes_ += (ke - begin) + (ve - vb) + kEntryOverhead;
    if (indexBytes_ > kMaxIndexBytes) {
        full_ = true;
        return;
    }
    Key key;
    key.nameSize = static_cast<std::uint32_t>(ke - begin);
    key.name = Store(line + begin, ke - begin);
    key.valueSize = static_cast<std::uint32_t>(ve - vb);
    key.value = Store(line + vb, ve - vb);
    sections_[static_cast<std::size_t>(current_)].keys.push_back(key);
}

std::uint32_t IniFile::Store(const char* p, std::size_t n)
{
    const auto at = static_cast<std::uint32_t>(arena_.size());
    arena_.append(p, n);
    return at;
}

const IniFile::Section* IniFile::FindSection(std::wstring_view section) const
{
    if (!sectionLookup_.built) {
        sectionLookup_.built = true;
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            sectionLookup_.first.emplace(FoldBytes(Bytes(sections_[i].name, sections_[i].nameSize)), i);
        }
        keyLookups_.resize(sections_.size());
    }
    std::string folded;
    if (!FoldQuery(section, unicode_, &folded)) return nullptr;
    const auto it = sectionLookup_.first.find(folded);
    return it == sectionLookup_.first.end() ? nullptr : &sections_[it->second];
}

const IniFile::Key* IniFile::FindKey(std::wstring_view section, std::wstring_view key) const
{
    const Section* s = FindSection(section);
    if (s == nullptr) return nullptr;
    Lookup& lookup = keyLookups_[static_cast<std::size_t>(s - sections_.data())];
    if (!lookup.built) {
        lookup.built = true;
        for (std::size_t i = 0; i < s->keys.size(); ++i) {
            lookup.first.emplace(FoldBytes(Bytes(s->keys[i].name, s->keys[i].nameSize)), i);
        }
    }
    std::string folded;
    if (!FoldQuery(key, unicode_, &folded)) return nullptr;
    const auto it = lookup.first.find(folded);
    return it == lookup.first.end() ? nullptr : &s->keys[it->second];
}

bool IniFile::Find(std::wstring_view section, std::wstring_view key, std::wstring* value) const
{
    const Key* k = FindKey(section, key);
    if (k == nullptr) return false;
    if (value != nullptr) *value = Text(Bytes(k->value, k->valueSize));
    return true;
}

std::wstring IniFile::GetString(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                                std::size_t capacity) const
{
    if (capacity == 0) return std::wstring();
    const Key* k = FindKey(section, key);
    if (k == nullptr) return std::wstring(def.substr(0, capacity - 1));
    std::wstring text = Text(Bytes(k->value, k->valueSize));
    if (text.size() >= capacity) text.resize(capacity - 1);
    return text;
}

std::int32_t IniFile::GetInt(std::wstring_view section, std::wstring_view key, std::int32_t def) const
{
    const Key* k = FindKey(section, key);
    if (k == nullptr || k->valueSize == 0) return def;
    return ParseInt(Text(Bytes(k->value, k->valueSize)));
}

std::vector<std::wstring> IniFile::ListKeys(std::wstring_view section) const
{
    std::vector<std::wstring> names;
    const Section* s = FindSection(section);
    if (s == nullptr) return names;
    names.reserve(s->keys.size());
    // A listing is a run of names each ended by a NUL, so an empty name cannot be listed; a
    // key line that starts with ';' is a comment to the listing, as the profile functions
    // treat it, so a setup commented out that way is not offered.
    for (const Key& k : s->keys) {
        if (k.nameSize != 0 && arena_[k.name] != ';') names.push_back(Text(Bytes(k.name, k.nameSize)));
    }
    return names;
}

bool IniFile::HasSection(std::wstring_view section) const { return FindSection(section) != nullptr; }
