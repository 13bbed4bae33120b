// How the tools take a tail in: the 8-bit text the program reads, where each setting's line is,
// and UTF-8 text turned into the Windows-1252 text the program widens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "config/ini_file.h"

namespace tailtool {

// How a tail file is written. The program reads an unmarked one as Windows-1252 and a marked one
// in the encoding its mark names.
enum class TextForm : std::uint8_t { Windows1252, Utf8, MarkedUtf8, MarkedUtf16 };

// The Windows-1252 form of a text saved as UTF-8 (with or without a byte-order mark) or as UTF-16
// with its mark (either byte order). A text that is no UTF-8, or has no character outside ASCII,
// is taken as Windows-1252 already and comes back as it is. False with a message naming the line
// and the character when a character has no Windows-1252 form, or when a marked text is not what
// its mark says.
bool ToWindows1252(const std::string& bytes, std::string* out, TextForm* form, std::string* error);

// True when the bytes hold at least one multi-byte UTF-8 sequence and nothing that is no UTF-8.
bool LooksLikeUtf8(std::string_view bytes);

// The line (counting from 1) of each section and key of an INI text, found by the reader's
// rules: names compare without regard to ASCII case, the first section of a name and the first
// key of a name in it count; a key written exactly as asked for (SETUPS keys are case-sensitive)
// is found first.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);
    // 0 when the text has no such line.
    std::size_t Section(std::string_view section) const;
    std::size_t Key(std::string_view section, std::string_view key) const;

private:
    std::map<std::string, std::size_t> sections_;
    std::map<std::string, std::size_t> keys_;       // "section\nkey", both folded
    std::map<std::string, std::size_t> exactKeys_;  // the key as written: SETUPS keys are exact
};

// A tail file as every command takes it.
struct TailInput {
    IniFile ini;           // what the program reads
    std::string text;      // the tail's 8-bit text; for a program file the block after its sections
    bool program = false;  // a program file, read whole
    TextForm form = TextForm::Windows1252;
    LineIndex lines;       // of text
};

// A program file (it starts with "MZ") has to be a PE file and is read whole, as the program reads
// itself; anything else has to be INI text, in Windows-1252 or in UTF-8 that converts to it.
// False with a message otherwise.
bool LoadTail(const std::string& bytes, TailInput* tail, std::string* error);

}  // namespace tailtool
