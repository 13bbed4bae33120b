// Every setting the program reads from the tail, as the tools and docs/tail.md describe it.
#pragma once

#include <cstddef>

namespace tailtool {

enum class KeyKind { Text, Int, List, Map };

// What a brand gets when it leaves a setting out.
enum class Fallback {
    None,     // empty text, or a number that means "not set"
    Address,  // a built-in server address or host: the brand's users would talk to it
    Value,    // a built-in value of another kind
};

struct TailKey {
    const char* section;
    const char* key;          // "*" for every key of the section
    KeyKind kind;
    std::size_t capacity;     // Text, List and Map values: the field's size, its terminator included
    const char* absent;       // what the program takes when the key is absent (UTF-8)
    bool full;                // read by the full read (installer, uninstaller, blocked update)
    bool update;              // read by the update read (MODE_UPDATE)
    Fallback fallback;
    const char* shownAs;      // the name quenlo-tail show prints it under; null when show does not
};

extern const TailKey kTailKeys[];
extern const std::size_t kTailKeyCount;

// Sections the shipped block holds that the program does not read.
extern const char* const kUnreadSections[];
extern const std::size_t kUnreadSectionCount;

}  // namespace tailtool
