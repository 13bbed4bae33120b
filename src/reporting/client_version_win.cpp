/*
 * Reads the Curr_Ver and Upd_Ver records of an installation, splits each into version and bin, and
 * passes the result on as report text and JSON members. A record that can't be read leaves its two
 * fields empty.
 */
#include <windows.h>

#include <memory>

#include "config/registry.h"
#include "config/tail_parser.h"
#include "reporting/client_version.h"

namespace reporting {

ClientVersionFields ReadClientVersion(const TailData* data)
{
    ClientVersionFields f;
    std::unique_ptr<wchar_t[]> record;
    if (data != nullptr && Utils::ReadStateString(data, kSdlKeyFormat, L"Curr_Ver", &record) && record)
        ReadVersionRecord(record.get(), f.CurrentVersion, f.CurrentBin);
    // Drops the first record so that it can't be taken for the second.
    record.reset();
    if (data != nullptr && Utils::ReadStateString(data, kSdlKeyFormat, L"Upd_Ver", &record) && record)
        ReadVersionRecord(record.get(), f.UpdateVersion, f.UpdateBin);
    return f;
}

}  // namespace reporting

void addClientVersionRecord(std::wstring& text, JsonMembers& eventData)
{
    TailParserST* tail = TailParserST::GetInstance();
    // Without a tail the fields stay empty, but the text and all four members are still written.
    const ClientVersionFields f = reporting::ReadClientVersion(tail ? &tail->Data() : nullptr);
    text = reporting::ClientVersionText(f);
    reporting::AddClientVersionMembers(f, eventData);
}
