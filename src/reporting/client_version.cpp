/*
 * Cuts version and bin values out of semicolon-separated records and writes them in two forms: a
 * fragment of JSON text and members of a JSON object. ReadVersionRecord takes a record apart
 * through extractBetween, and the other two functions write out a filled ClientVersionFields.
 */
#include "reporting/client_version.h"

#include "base/format.h"

std::wstring extractBetween(std::wstring_view marker, std::wstring_view text, std::wstring_view endMarker)
{
    if (text.empty()) return std::wstring();
    const std::size_t at = text.find(marker);
    if (at == std::wstring_view::npos) return std::wstring();
    const std::size_t start = at + marker.size();
    if (start >= text.size()) return std::wstring();
    // The end marker is required: "ver=1.2;" gives "1.2", but "ver=1.2" at the end of the text
    // gives an empty string.
    const std::size_t end = text.find(endMarker, start);
    if (end == std::wstring_view::npos) return std::wstring();
    return std::wstring(text.substr(start, end - start));
}

namespace reporting {

void ReadVersionRecord(std::wstring_view record, std::wstring& version, std::wstring& bin)
{
    version = extractBetween(L"ver=", record, L";");
    bin = extractBetween(L"bin=", record, L";");
    // An empty value counts as missing too, so "bin=;clientupdate=7;" gives "7".
    if (bin.empty()) bin = extractBetween(L"clientupdate=", record, L";");
}

std::wstring ClientVersionText(const ClientVersionFields& f)
{
    return base::Format(L"\"CurrentVersion\": \"%s\", \"CurrentBin\": \"%s\", \"UpdateVersion\": \"%s\", "
                        L"\"UpdateBin\": \"%s\"",
                        f.CurrentVersion, f.CurrentBin, f.UpdateVersion, f.UpdateBin);
}

void AddClientVersionMembers(const ClientVersionFields& f, JsonMembers& json)
{
    const struct {
        const wchar_t* name;
        const std::wstring& value;
    } members[] = {{L"CurrentVersion", f.CurrentVersion},
                   {L"CurrentBin", f.CurrentBin},
                   {L"UpdateVersion", f.UpdateVersion},
                   {L"UpdateBin", f.UpdateBin}};
    for (const auto& m : members) {
        // A new name starts as a null pointer, for which delete does nothing; an existing node is
        // freed before its pointer is replaced.
        CJsonNode*& slot = json[m.name];
        delete slot;
        slot = new CJsonNode(m.value);
    }
}

}  // namespace reporting
