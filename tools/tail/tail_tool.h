// The work of the quenlo-tail command, on bytes and records, without any file access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile;
class TailParserST;

namespace tailtool {

// Where the parts of a program file lie.
struct PeLayout {
    std::size_t sectionsEnd = 0;       // end of the last section's raw data (or of the headers)
    std::size_t securityEntry = 0;     // file offset of the certificate-table directory entry
    std::uint32_t certOffset = 0;      // the certificate table, when the file is signed
    std::uint32_t certSize = 0;
};

// False with a message when the bytes are not a PE file this tool can stamp.
bool ReadPeLayout(const std::string& file, PeLayout* layout, std::string* error);

// The program file with the tail block appended after its last section: an empty line, the
// tail with CR LF line ends (UTF-8 text converted to Windows-1252), zero bytes up to a multiple
// of 8. A signed input is refused unless stripSignature, which drops the certificate table and
// clears its directory entry.
bool Stamp(const std::string& program, const std::string& tail, bool stripSignature, std::string* out,
           std::string* error);

// False with a message when the bytes are no 8-bit INI text: NUL bytes (UTF-16 text, say) or
// other control bytes (binary data) anywhere in them.
bool CheckIniText(const std::string& bytes, std::string* error);

// True when the INI text has any of the sections a tail has.
bool HasTailSections(const IniFile& ini);

// Every field the full read fills, one NAME=value line each in the record's order, then the
// SETUPS entries and the language list. UTF-8.
std::string Show(const TailParserST& parser);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace tailtool
