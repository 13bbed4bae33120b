// The installed and the pending client version, as the updater's start report carries them.
#pragma once

#include <string>
#include <string_view>

#include "json/json_node.h"

// The characters between the first marker in text and the next endMarker after it; empty when
// either is missing.
std::wstring extractBetween(std::wstring_view marker, std::wstring_view text, std::wstring_view endMarker);

struct ClientVersionFields {
    std::wstring CurrentVersion;
    std::wstring CurrentBin;
    std::wstring UpdateVersion;
    std::wstring UpdateBin;
};

namespace reporting {

// Cuts a "ver=...;bin=...;" record; "clientupdate=" stands in for a missing bin.
void ReadVersionRecord(std::wstring_view record, std::wstring& version, std::wstring& bin);
// "CurrentVersion": "...", "CurrentBin": "...", ... without braces.
std::wstring ClientVersionText(const ClientVersionFields& fields);
// The four fields as string members (replacing members of the same names).
void AddClientVersionMembers(const ClientVersionFields& fields, JsonMembers& json);

}  // namespace reporting

#ifdef _WIN32
struct TailData;
namespace reporting {
// The four values from the SDL key of the installation that data names (its back-end name).
ClientVersionFields ReadClientVersion(const TailData* data);
}  // namespace reporting

// Reads Curr_Ver and Upd_Ver of the installation's SDL key and adds the four values: the text
// for the form report, the members to the EventData object.
void addClientVersionRecord(std::wstring& text, JsonMembers& eventData);
#endif
