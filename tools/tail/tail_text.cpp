/*
 * Brings the raw bytes of a tail file into the one 8-bit form the INI reader takes, and notes on
 * which line each section and key stands. LoadTail drives the work: bytes that start with "MZ" are
 * checked by ReadPeLayout and parsed whole, while other input is converted by ToWindows1252,
 * screened by CheckIniText and then parsed. The conversion runs in stages, UTF-16 to UTF-8 and
 * UTF-8 to Windows-1252, so one decoder serves both. The line index is built last, from the text
 * kept in TailInput, so that messages can point at a setting.
 */
#include "tail_text.h"

#include <cstdio>

#include "base/utf8.h"
#include "tail_tool.h"

namespace tailtool {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// One UTF-8 sequence at bytes[at]: its code point and length, or false when it is no UTF-8
// (a stray continuation byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF).
bool DecodeOne(std::string_view bytes, std::size_t at, char32_t* cp, std::size_t* length)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *cp = lead;
        *length = 1;
        return true;
    }
    // least is the smallest code point that needs n bytes, which is how an overlong form shows: C0
    // 80 decodes to 0, below 0x80, and is refused at the end.
    std::size_t n = 0;
    char32_t value = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    // Callers keep at below the size, so the subtraction cannot wrap.
    if (bytes.size() - at < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return false;
        value = value << 6 | (byte(at + k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
    *cp = value;
    *length = n;
    return true;
}

// The Windows-1252 byte of a code point, as the program's reader widens it back.
bool Windows1252Byte(char32_t cp, char* out)
{
    if (cp < 0x80) {
        *out = static_cast<char>(cp);
        return true;
    }
    // The search asks the reader's own Widen, so no second table has to be kept in step with it.
    // When no byte widens to cp, the result is false and out is left alone.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        const std::wstring wide = IniFile::Widen(std::string_view(&byte, 1));
        if (wide.size() == 1 && static_cast<char32_t>(wide[0]) == cp) {
            *out = byte;
            return true;
        }
    }
    return false;
}

// Counts only '\n', so CR LF is one line end and a lone CR is none.
std::size_t LineAt(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
    return line;
}

std::string CodePointName(char32_t cp)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

bool IsUtf16Marked(std::string_view bytes) { return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF"; }

// UTF-16 text with its mark (as Windows Notepad saves "Unicode") as UTF-8 with the UTF-8 mark.
bool Utf16ToUtf8(std::string_view bytes, std::string* out, std::string* error)
{
    const bool bigEndian = bytes[0] == '\xFE';
    if (bytes.size() % 2 != 0) {
        *error = "the text starts with a UTF-16 byte-order mark but ends inside a character (an odd number of bytes)";
        return false;
    }
    // Joins two bytes by the mark's order: 41 01 is U+0141 in little-endian text and U+4101 in
    // big-endian.
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    *out = kUtf8Mark;
    std::size_t line = 1;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        char32_t cp = unitAt(i);
        // Both halves must be whole and in order: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600. The extra step of i skips the second half.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            *error = "line " + std::to_string(line) +
                     ": the text starts with a UTF-16 byte-order mark but is no UTF-16 (an unpaired surrogate " +
                     CodePointName(cp) + ")";
            return false;
        }
        line += cp == '\n' ? 1 : 0;
        base::AppendUtf8(*out, cp);
    }
    return true;
}


std::string Folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool LooksLikeUtf8(std::string_view bytes)
{
    bool multiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        std::size_t n = 0;
        if (!DecodeOne(bytes, i, &cp, &n)) return false;
        multiByte = multiByte || n > 1;
        i += n;
    }
    // Plain ASCII reads the same in both encodings, so it yields false and stays classed as
    // Windows-1252.
    return multiByte;
}

bool ToWindows1252(const std::string& bytes, std::string* out, TextForm* form, std::string* error)
{
    std::string fromUtf16;
    if (IsUtf16Marked(bytes) && !Utf16ToUtf8(bytes, &fromUtf16, error)) return false;
    // Utf16ToUtf8 writes a UTF-8 mark first, so fromUtf16 is non-empty whenever it ran, even for a
    // file that is only a mark.
    const std::string_view source = fromUtf16.empty() ? std::string_view(bytes) : std::string_view(fromUtf16);
    const bool marked = source.substr(0, 3) == kUtf8Mark;
    const std::string_view text = source.substr(marked ? 3 : 0);
    *form = !fromUtf16.empty() ? TextForm::MarkedUtf16
            : marked           ? TextForm::MarkedUtf8
            : LooksLikeUtf8(text) ? TextForm::Utf8
                                  : TextForm::Windows1252;
    if (*form == TextForm::Windows1252) {
        *out = bytes;
        return true;
    }
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t n = 0;
        // Unmarked text was decoded whole before it was classed as Utf8, so the message can speak
        // of a mark.
        if (!DecodeOne(text, i, &cp, &n)) {
            *error = "line " + std::to_string(LineAt(text, i)) +
                     ": the text starts with a UTF-8 byte-order mark but is no UTF-8 (byte " +
                     std::to_string(static_cast<unsigned char>(text[i])) + ")";
            return false;
        }
        char byte = 0;
        if (!Windows1252Byte(cp, &byte)) {
            *error = "line " + std::to_string(LineAt(text, i)) + ": the character " + CodePointName(cp) + " \"" +
                     std::string(text.substr(i, n)) +
                     "\" has no Windows-1252 form, which a stamped tail is written in";
            return false;
        }
        converted.push_back(byte);
        i += n;
    }
    *out = std::move(converted);
    return true;
}

LineIndex::LineIndex(std::string_view text)
{
    std::string section;
    // Stays false until the first section, and turns false again in a repeated one, so keys there
    // are not indexed.
    bool firstOfItsName = false;
    std::size_t line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        std::string_view row = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line == 1 && row.substr(0, 3) == kUtf8Mark) row.remove_prefix(3);
        if (!row.empty() && row.front() == '[') {
            const std::size_t close = row.rfind(']');
            if (close == std::string_view::npos || close == 0) continue;
            section = Folded(Trimmed(row.substr(1, close - 1)));
            firstOfItsName = sections_.emplace(section, line).second;
            continue;
        }
        const std::size_t equals = row.find('=');
        if (!firstOfItsName || equals == std::string_view::npos) continue;
        const std::string_view key = Trimmed(row.substr(0, equals));
        // emplace keeps the first line of a repeated key. The '\n' between section and key cannot
        // occur in either, as both are cut from single rows, so two different pairs cannot share
        // an entry.
        keys_.emplace(section + '\n' + Folded(key), line);
        exactKeys_.emplace(section + '\n' + std::string(key), line);
    }
}

std::size_t LineIndex::Section(std::string_view section) const
{
    const auto it = sections_.find(Folded(section));
    return it == sections_.end() ? 0 : it->second;
}

std::size_t LineIndex::Key(std::string_view section, std::string_view key) const
{
    const auto exact = exactKeys_.find(Folded(section) + '\n' + std::string(key));
    if (exact != exactKeys_.end()) return exact->second;
    const auto it = keys_.find(Folded(section) + '\n' + Folded(key));
    return it == keys_.end() ? 0 : it->second;
}

bool LoadTail(const std::string& bytes, TailInput* tail, std::string* error)
{
    if (bytes.compare(0, 2, "MZ") == 0) {
        PeLayout layout;
        if (!ReadPeLayout(bytes, &layout, error)) return false;
        tail->program = true;
        tail->ini.Parse(bytes);
        // Lines count from the first line of the tail that was stamped (after the block's empty line).
        std::string_view block = std::string_view(bytes).substr(layout.sectionsEnd);
        if (block.substr(0, 2) == "\r\n") block.remove_prefix(2);
        // The first NUL starts the padding Stamp adds, so the text ends before it; without a NUL
        // the whole rest is taken.
        tail->text = std::string(block.substr(0, block.find('\0')));
    } else {
        std::string text;
        if (!ToWindows1252(bytes, &text, &tail->form, error)) return false;
        // Checked after the conversion, because the raw bytes of UTF-16 text hold NULs that the
        // check would refuse.
        if (!CheckIniText(text, error)) {
            *error = "the file " + *error;
            return false;
        }
        // Parsed first, since the move below gives text away.
        tail->ini.Parse(text);
        tail->text = std::move(text);
    }
    // Both branches have set the text by now. LineIndex copies the names it stores, so it keeps no
    // view into the text.
    tail->lines = LineIndex(tail->text);
    return true;
}

}  // namespace tailtool
