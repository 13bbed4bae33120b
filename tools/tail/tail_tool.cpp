/*
 * Appends a settings block to a Windows program file, and prints such settings back as text. Stamp
 * works in steps that depend on each other: ReadPeLayout finds where the sections end, a signature
 * is refused or cut off, whatever follows the sections is judged, and only then is the tail
 * converted, checked and attached. A step that refuses its input leaves a message in error and
 * returns false, and out is written only on success. CheckIniText and HasTailSections decide what
 * counts as a tail, and Show turns a parsed record into NAME=value lines with the help of ToUtf8.
 */
#include "tail_tool.h"

#include <cstring>
#include <map>

#include "config/ini_file.h"
#include "config/language_table.h"
#include "config/tail_parser.h"
#include "tail_text.h"

namespace tailtool {

namespace {

// Little-endian, whatever the host: bytes 78 56 34 12 give 0x12345678. The caller must have
// checked that all four bytes lie within b. The casts through unsigned char keep a byte from 0x80
// up from spreading its sign bit into the higher bytes.
std::uint32_t Read32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t Read16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Sections of the tail, any of which in the data after the last section means a tail is there.
const wchar_t* const kTailSections[] = {L"SKIN",         L"LANG",          L"BRAND_NAME", L"BRAND_BACKEND_NAME",
                                        L"SETUPS",       L"DEFAULTS",      L"LANGUAGES",  L"SETUP_HOST_URL",
                                        L"INSTALLER_HOST_URL", L"Curr_Ver", L"WEB",       L"BRAND_ID"};

}  // namespace

// Walks the headers from front to back and checks the bounds of each part before reading it. Parts
// of layout are filled before the last checks run, so its content counts only when the result is
// true.
bool ReadPeLayout(const std::string& b, PeLayout* layout, std::string* error)
{
    auto fail = [error](const char* why) {
        *error = why;
        return false;
    };
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return fail("not a PE file (no MZ header)");
    const std::size_t pe = Read32(b, 0x3C);
    if (pe > b.size() || b.size() - pe < 24 || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) {
        return fail("not a PE file (no PE signature)");
    }
    const std::size_t sections = Read16(b, pe + 6);
    const std::size_t optionalSize = Read16(b, pe + 20);
    const std::size_t opt = pe + 24;
    if (b.size() - opt < optionalSize || optionalSize < 2) return fail("not a PE file (truncated headers)");
    const std::uint16_t magic = Read16(b, opt);
    std::size_t dirs = 0, countAt = 0;
    // PE32 and PE32+ differ in the width of their address-size fields, so the directory count and
    // the directories lie 16 bytes further on in PE32+.
    if (magic == 0x10B) {
        countAt = opt + 92;
        dirs = opt + 96;
    } else if (magic == 0x20B) {
        countAt = opt + 108;
        dirs = opt + 112;
    } else {
        return fail("not a PE file (unknown optional header)");
    }
    // The certificate table is the fifth directory entry, and an entry is 8 bytes long. Testing
    // the end first also covers the reads of countAt and of opt + 60: a PE32 header passes only
    // with at least 96 + 40 = 136 bytes.
    if (dirs + 5 * 8 > opt + optionalSize || Read32(b, countAt) < 5) {
        return fail("not a PE file (no certificate table entry)");
    }
    // Unlike the other directory entries, this one holds a file offset rather than a virtual
    // address, so Stamp can use it on the bytes directly.
    layout->securityEntry = dirs + 4 * 8;
    layout->certOffset = Read32(b, layout->securityEntry);
    layout->certSize = Read32(b, layout->securityEntry + 4);

    const std::size_t table = opt + optionalSize;
    if (sections == 0 || table + sections * 40 > b.size()) return fail("not a PE file (bad section table)");
    // Starting from the header size gives an end even when no section has raw data.
    std::size_t end = Read32(b, opt + 60);  // SizeOfHeaders
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t s = table + i * 40;
        const std::size_t rawSize = Read32(b, s + 16);
        const std::size_t rawAt = Read32(b, s + 20);
        if (rawSize == 0) continue;
        // Compared by subtraction, so a large size cannot wrap the sum where std::size_t has 32
        // bits.
        if (rawAt > b.size() || rawSize > b.size() - rawAt) return fail("not a PE file (a section lies past the end)");
        // Sections may be stored in any order, so the furthest end counts and not that of the last
        // entry.
        if (rawAt + rawSize > end) end = rawAt + rawSize;
    }
    if (end > b.size()) return fail("not a PE file (headers past the end)");
    layout->sectionsEnd = end;
    return true;
}

bool Stamp(const std::string& program, const std::string& tailText, bool stripSignature, std::string* out,
           std::string* error)
{
    PeLayout layout;
    if (!ReadPeLayout(program, &layout, error)) return false;
    // Changes go to a copy and out is set at the very end, so program and out may be the same
    // string.
    std::string body = program;
    if (layout.certOffset != 0 || layout.certSize != 0) {
        if (!stripSignature) {
            *error = "the input is signed; its signature would not cover the tail. Use --strip-signature and sign "
                     "the output again";
            return false;
        }
        const std::size_t at = layout.certOffset;
        // The table has to run exactly to the end of the file: with sections up to 0x800 and 0x40
        // bytes of certificates, the file must be 0x840 bytes long.
        if (at < layout.sectionsEnd || at > body.size() || layout.certSize != body.size() - at) {
            *error = "the certificate table is not at the end of the file; cannot strip it";
            return false;
        }
        body.resize(at);
        // Otherwise the header would still announce a certificate table at an offset where other
        // bytes now lie.
        std::memset(&body[layout.securityEntry], 0, 8);
    }

    // What lies after the sections: nothing, zero padding, an earlier tail or something else.
    const std::string overlay = body.substr(layout.sectionsEnd);
    // Zero padding passes and is dropped by the resize below, so the block starts right at
    // sectionsEnd, where LoadTail looks for it.
    if (overlay.find_first_not_of('\0') != std::string::npos) {
        IniFile ini;
        ini.Parse(overlay);
        if (HasTailSections(ini)) {
            *error = "the input already has a tail";
            return false;
        }
        *error = "the input has " + std::to_string(overlay.size()) +
                 " bytes of other data after its last section (debug symbols or a payload?)";
        return false;
    }
    body.resize(layout.sectionsEnd);

    std::string tail;
    TextForm form = TextForm::Windows1252;
    if (!ToWindows1252(tailText, &tail, &form, error)) {
        *error = "the tail: " + *error;
        return false;
    }
    if (tail.compare(0, 3, "\xEF\xBB\xBF") == 0) tail.erase(0, 3);
    if (!CheckIniText(tail, error)) {
        *error = "the tail " + *error;
        return false;
    }
    {
        IniFile ini;
        ini.Parse(tail);
        if (!HasTailSections(ini)) {
            *error = "the tail has none of the tail's sections";
            return false;
        }
    }

    // The line end in front keeps the first line of the tail on a line of its own, whatever byte
    // the sections end with.
    std::string block = "\r\n";
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // CR LF, a lone CR and a lone LF each become one CR LF; skipping the LF of a pair keeps it
        // from counting twice.
        if (tail[i] == '\r') {
            if (i + 1 < tail.size() && tail[i + 1] == '\n') ++i;
            block += "\r\n";
        } else if (tail[i] == '\n') {
            block += "\r\n";
        } else {
            block.push_back(tail[i]);
        }
    }
    if (block.size() < 2 || block.compare(block.size() - 2, 2, "\r\n") != 0) block += "\r\n";
    // Zero bytes follow the block: a 2048-byte program and a 19-byte block make 2067, so five of
    // them bring the file to 2072. CheckIniText has kept NUL out of the tail, so the first NUL
    // after the block marks its end.
    body += block;
    while (body.size() % 8 != 0) body.push_back('\0');
    *out = std::move(body);
    return true;
}

bool HasTailSections(const IniFile& ini)
{
    for (const wchar_t* section : kTailSections) {
        if (ini.HasSection(section)) return true;
    }
    return false;
}

bool CheckIniText(const std::string& bytes, std::string* error)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up pass, as the accented letters of Windows-1252 lie there. The messages
        // start with a verb because callers put the subject in front.
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        *error = c == 0 ? "holds NUL bytes; it must be 8-bit INI text (or UTF-16 that starts with its byte-order mark)"
                        : "holds the control byte " + std::to_string(c) + " at offset " + std::to_string(i) +
                              "; it must be 8-bit INI text";
        return false;
    }
    return true;
}

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t u = static_cast<std::uint32_t>(text[i]);
        // Surrogate pairs are joined only where wchar_t has 16 bits; with a wider one, each
        // element is taken as a code point.
        if (sizeof(wchar_t) == 2 && u >= 0xD800 && u < 0xDC00 && i + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t u = c;
        std::size_t extra = 0;
        // Tested from the longest form down, because each comparison is only a lower bound: E2
        // would also pass the test for C0.
        if (c >= 0xF0) {
            u = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            u = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            u = c & 0x1F;
            extra = 1;
        }
        if (extra > 0 && i + extra >= text.size()) break;  // a sequence cut off at the end
        for (std::size_t k = 1; k <= extra; ++k) u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (sizeof(wchar_t) == 2 && u >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten DE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::string Show(const TailParserST& parser)
{
    const TailData& d = parser.Data();
    std::string out;
    auto text = [&out](const char* name, std::wstring_view value) {
        out += name;
        out += '=';
        out += ToUtf8(std::wstring(value));
        out += '\n';
    };
    auto number = [&out](const char* name, std::int32_t value) {
        out += name;
        out += '=';
        out += std::to_string(value);
        out += '\n';
    };
    // Names and order are written out by hand, so a field added to the record shows up only once
    // it gets a line here.
    number("BRAND_ID", d.BRAND_ID);
    number("SKIN", d.SKIN);
    number("langId", d.langId);
    text("TEST_DATA", d.TEST_DATA.view());
    text("SERIAL", d.SERIAL.view());
    text("COUNTRY", d.COUNTRY.view());
    text("BRAND_NAME", d.BRAND_NAME.view());
    text("BRAND_BACKEND_NAME", d.BRAND_BACKEND_NAME.view());
    text("BRAND_DISPLAY_NAME", d.BRAND_DISPLAY_NAME.view());
    text("SDL_NAME", d.SDL_NAME.view());
    text("SETUP_HOST_URL", d.SETUP_HOST_URL.view());
    text("SETUP_HOST_URL_DIRECT", d.SETUP_HOST_URL_DIRECT.view());
    text("INSTALLER_HOST_URL", d.INSTALLER_HOST_URL.view());
    text("INSTALLER_HOST_URL_AB_value1", d.INSTALLER_HOST_URL_AB_value1.view());
    text("INSTALLER_HOST_URL_AB_value2", d.INSTALLER_HOST_URL_AB_value2.view());
    text("INSTALLER_HOST_VER", d.INSTALLER_HOST_VER.view());
    text("LANG", d.LANG.view());
    text("REPORTING_URL", d.REPORTING_URL.view());
    text("ENV", d.ENV.view());
    text("NDL_HOST_URL", d.NDL_HOST_URL.view());
    number("elog", d.elog);
    number("ENABLE_QUICK_RING_TABLE", d.ENABLE_QUICK_RING_TABLE);
    number("ENABLE_QUICK_HISTORY_TABLE", d.ENABLE_QUICK_HISTORY_TABLE);
    number("ENABLE_QUICK_TOUR_TABLE", d.ENABLE_QUICK_TOUR_TABLE);
    number("IsBranded", d.IsBranded);
    number("SSL", d.SSL);
    number("SSL1", d.SSL1);
    text("BCPath", d.BCPath.view());
    text("IP_Main", d.IP_Main.view());
    text("IP_Cache", d.IP_Cache.view());
    text("IP1_Main", d.IP1_Main.view());
    text("IP1_Cache", d.IP1_Cache.view());
    text("S_IP", d.S_IP.view());
    text("TEST_URL_4_DEBUG", d.TEST_URL_4_DEBUG.view());
    number("Default_SKIN", d.Default_SKIN);
    number("Default_LANG", d.Default_LANG);
    text("Default_COUNTRY", d.Default_COUNTRY.view());
    text("Default_SETUP_HOST_URL", d.Default_SETUP_HOST_URL.view());
    text("Default_INSTALLER_HOST_URL", d.Default_INSTALLER_HOST_URL.view());
    text("ELASTIC_REPORTS_url", d.ELASTIC_REPORTS_url.view());
    text("ELASTIC_REPORTS_target", d.ELASTIC_REPORTS_target.view());
    text("PACKAGE_KEY", d.PACKAGE_KEY.view());
    for (const auto& [key, value] : d.setups) out += "SETUPS[" + ToUtf8(key) + "]=" + ToUtf8(value) + "\n";
    out += "languages=";
    for (std::size_t i = 0; i < d.languages.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(d.languages[i]);
    }
    out += '\n';
    return out;
}

}  // namespace tailtool
