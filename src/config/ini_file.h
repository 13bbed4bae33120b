// Reader of the tail's INI text, with the lookup rules of the system's profile functions,
// over the raw bytes of a file: the program file with its appended block or a tail.ini.
//
// The file is read once, in chunks, into an index of sections and keys; lookups then go to
// the index. Everything that is not INI text (the executable part of the program file) is
// skipped. Memory stays bounded whatever the file holds: only the first kMaxLine bytes of a
// line are looked at, a value keeps at most kMaxValue bytes, and indexing stops once the
// index has grown to kMaxIndexBytes.
//
// Text is widened from Windows-1252, the same way on every machine and on both builds. A text
// that starts with a byte-order mark is read in the encoding the mark names (UTF-8, UTF-16 in
// either byte order), every character as written, as the profile functions read such a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"

class IniFile {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    static constexpr std::size_t kMaxValue = 4096;
    static constexpr std::size_t kMaxIndexBytes = 16 * 1024 * 1024;

    IniFile() = default;

    // Reads a whole file; false (and an empty index) when it cannot be opened or read.
    bool Load(const std::wstring& path);
    // Indexes a text held in memory.
    void Parse(std::string_view bytes);

    // Incremental form of Parse: any split of the bytes into pieces gives the same index.
    void Feed(const char* data, std::size_t size);
    void Finish();

    // The value of a key as the profile functions give it: blanks trimmed, one pair of
    // enclosing quotes removed, cut at an embedded NUL. False when the key is absent.
    bool Find(std::wstring_view section, std::wstring_view key, std::wstring* value) const;

    // The value cut to capacity - 1 characters, or the default when the key is absent.
    std::wstring GetString(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                           std::size_t capacity) const;

    template <std::size_t N>
    void ReadText(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                  base::FixedText<N>& out) const
    {
        out = GetString(section, key, def, N);
    }

    // A decimal number with an optional sign; reading stops at the first other character,
    // text without digits reads as 0, a number out of range is clamped. An absent key or an
    // empty value gives the default.
    std::int32_t GetInt(std::wstring_view section, std::wstring_view key, std::int32_t def) const;

    // Key names of the first section of that name, in file order.
    std::vector<std::wstring> ListKeys(std::wstring_view section) const;
    bool HasSection(std::wstring_view section) const;

    // True when indexing stopped early because the index reached its bound.
    bool truncated() const { return full_; }

    // Leading decimal number of a text as GetInt reads it; 0 when there are no digits.
    static std::int32_t ParseInt(std::wstring_view text);
    // Windows-1252 bytes as text.
    static std::wstring Widen(std::string_view bytes);

private:
    // Names and values live in one arena of raw bytes; an entry holds offsets into it.
    struct Key {
        std::uint32_t name, nameSize;
        std::uint32_t value, valueSize;  // trimmed and unquoted
    };
    struct Section {
        std::uint32_t name, nameSize;
        std::vector<Key> keys;
    };
    // Lookup maps of folded names, made on first use: a program file holds many sections and
    // keys made of stray bytes that nobody ever asks for.
    struct Lookup {
        bool built = false;
        std::map<std::string, std::size_t> first;
    };

    void FeedBytes(const char* data, std::size_t size);
    void FeedUtf16(const char* data, std::size_t size);
    void TakeMark();
    // Bytes of the index as text: Windows-1252, or UTF-8 for a text with a mark.
    std::wstring Text(std::string_view bytes) const;
    void EndLine();
    void HandleLine(const char* line, std::size_t size, bool cut, char lastNonBlank);
    std::uint32_t Store(const char* p, std::size_t n);
    const Key* FindKey(std::wstring_view section, std::wstring_view key) const;
    const Section* FindSection(std::wstring_view section) const;
    std::string_view Bytes(std::uint32_t at, std::uint32_t n) const { return std::string_view(arena_).substr(at, n); }

    std::string arena_;
    std::vector<Section> sections_;
    mutable Lookup sectionLookup_;
    mutable std::vector<Lookup> keyLookups_;  // one per section
    long current_ = -1;                       // section the next key lines belong to
    std::size_t indexBytes_ = 0;
    bool full_ = false;

    // The line being assembled by Feed.
    std::string line_;
    bool lineCut_ = false;
    char lastNonBlank_ = 0;
    bool firstLine_ = true;

    // The first two bytes, held until they tell whether the text is UTF-16; UTF-16 is turned
    // into UTF-8 before it is split into lines, and a code unit or a pair may span two pieces.
    enum class Utf16 : std::uint8_t { Undecided, No, LittleEndian, BigEndian };
    Utf16 utf16_ = Utf16::Undecided;
    bool unicode_ = false;  // the index holds UTF-8
    char head_[2] = {};
    std::uint8_t headSize_ = 0;
    int oddByte_ = -1;
    char16_t highSurrogate_ = 0;
};
