/*
 * Decides from the text alone, without asking the file system, whether an archive entry's name may
 * be used as a path, and offers small path helpers beside that. CheckEntryName first judges the
 * name as a whole, then cuts it at either slash and passes each piece to CheckComponent; the first
 * problem found is the answer. Nothing here keeps state, so calls may come in any order and from
 * several threads.
 */
#include "archive/entry_name.h"

namespace archive {

namespace {

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Only text is folded: upper must be given in capitals already, or it never matches.
bool EqualsUpper(std::wstring_view text, std::wstring_view upper)
{
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (Upper(text[i]) != upper[i]) return false;
    }
    return true;
}

// Windows opens the device for these names whatever extension follows, and ignores blanks
// before the extension ("nul .txt").
bool IsDeviceName(std::wstring_view component)
{
    // Cut at the first dot, not the last: "nul.tar.gz" gives "nul". Without a dot, find returns
    // npos and the whole component is the stem.
    std::wstring_view stem = component.substr(0, component.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    static constexpr std::wstring_view kPlain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (std::wstring_view name : kPlain) {
        if (EqualsUpper(stem, name)) return true;
    }
    if (stem.size() == 4 && (EqualsUpper(stem.substr(0, 3), L"COM") || EqualsUpper(stem.substr(0, 3), L"LPT"))) {
        const wchar_t digit = stem[3];
        // The superscript digits 1, 2 and 3 are device numbers as well.
        return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    }
    return false;
}

bool IsBadCharacter(wchar_t c)
{
    return c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

NameProblem CheckComponent(std::wstring_view component)
{
    // An empty component ("a\\b", or the end of a folder entry "a\") stays where it is.
    if (component.empty()) return NameProblem::None;
    // Must come before the trailing dot test, which would otherwise report ".." as
    // TrailingDotOrBlank.
    if (component == L"..") return NameProblem::ParentFolder;
    const wchar_t last = component.back();
    if (last == L'.' || last == L' ') return NameProblem::TrailingDotOrBlank;
    if (IsDeviceName(component)) return NameProblem::DeviceName;
    return NameProblem::None;
}

}  // namespace

NameProblem CheckEntryName(std::wstring_view name)
{
    if (name.empty()) return NameProblem::Empty;
    if (name.front() == L'\\' || name.front() == L'/') return NameProblem::Absolute;
    for (wchar_t c : name) {
        if (c == L':') return NameProblem::Colon;
        if (IsBadCharacter(c)) return NameProblem::BadCharacter;
    }
    size_t start = 0;
    // start may equal the size: after "a\" it is 2, and substr gives the empty last component.
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos) end = name.size();
        const NameProblem problem = CheckComponent(name.substr(start, end - start));
        if (problem != NameProblem::None) return problem;
        start = end + 1;
    }
    return NameProblem::None;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder adds no separator, since "\name" would mean the root of the drive.
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L'\\' + name;
}

bool MayAnswerToOldName(std::wstring_view name)
{
    static constexpr std::wstring_view kOld = L"OLD";
    size_t matched = 0;
    for (wchar_t c : name) {
        if (c >= 0x80) return true;
        if (c == L' ') continue;
        // On a mismatch an O still counts as a new beginning: "foold" goes 0, 1, 1, 2, 3 and
        // matches.
        matched = Upper(c) == kOld[matched] ? matched + 1 : (Upper(c) == kOld[0] ? 1 : 0);
        if (matched == kOld.size()) return true;
    }
    return false;
}

void ToBackslashes(std::wstring& path)
{
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
}

void ToBackslashes(std::string& path)
{
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
}

}  // namespace archive
