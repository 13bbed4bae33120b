// Which entry names of an archive may be written below a destination folder.
//
// An archive comes from the network, so its names are outside input: a name must not be able to
// write outside the destination, into a device, into an alternate data stream, or under a
// different name than the one it shows (Windows drops trailing dots and blanks). Names are
// checked after the slashes were turned into backslashes, as wide text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace archive {

enum class NameProblem {
    None,
    Empty,
    Absolute,            // starts with a separator: root of the drive, UNC, "\\?\", "\\.\"
    Colon,               // drive letter ("C:x", "C:\x") or alternate data stream ("a.txt:s")
    ParentFolder,        // a ".." component
    TrailingDotOrBlank,  // "a.", "a ", "." and the like
    DeviceName,          // CON, NUL, COM1, LPT1, CONIN$... with or without extension
    BadCharacter,        // control characters and < > " | ? *
};

NameProblem CheckEntryName(std::wstring_view name);

// The longest path the 260-character buffers of the file API hold (the terminator is the 260th).
constexpr size_t kMaxPathChars = 259;

// folder + name with exactly one separator between them when the folder has none at its end.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// Whether a file of this name could be the one a lookup of some name ending in ".old" finds: by
// its own name, or by a short name Windows may make from it (spaces left out, other characters
// mapped to the OEM code page). Errs on the side of yes.
bool MayAnswerToOldName(std::wstring_view name);

// Every slash becomes a backslash.
void ToBackslashes(std::wstring& path);
void ToBackslashes(std::string& path);

}  // namespace archive
