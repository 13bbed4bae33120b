/*
 * Reads the program's log back from disk as two-byte characters. A LogTail notes the file's size
 * when made, and each query on it rereads the file from there, cuts the text at the time stamps
 * and searches the entries. Make the tail before the action under test, or its entries are missed.
 */
#include "support/log_reader.h"

#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <regex>

#include "support/win_test_util.h"

namespace testutil {

std::wstring LogFolderPath()
{
    wchar_t docs[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, docs);
    return std::wstring(docs) + L"\\VeskoInstallerLogs";
}

std::wstring LogFilePath() { return LogFolderPath() + L"\\Installer.log"; }

// The offset counts bytes, the result two-byte characters: 10 bytes read from byte 4 give 3
// characters. An odd last byte is dropped.
std::wstring ReadLog(size_t fromByte)
{
    const std::vector<char> bytes = ReadBytes(LogFilePath());
    if (bytes.size() <= fromByte) return {};
    std::wstring text((bytes.size() - fromByte) / 2, L'\0');
    std::memcpy(text.data(), bytes.data() + fromByte, text.size() * 2);
    return text;
}

std::vector<std::wstring> SplitEntries(const std::wstring& text)
{
    static const std::wregex start(LR"((^|\n)\[\d\d\.\d\d\.\d{4}\]\[\d\d:\d\d:\d\d\.\d{3}\]  ThID:)");
    std::vector<size_t> starts;
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), start); it != std::wsregex_iterator(); ++it) {
        // Group 1 is the line break before the stamp, if there is one; adding its length starts
        // the entry at its bracket, so a match at 40 gives 41.
        const size_t pos = static_cast<size_t>(it->position()) + (*it)[1].length();
        // The second line of an entry repeats the prefix: it belongs to the entry above.
        if (!starts.empty()) {
            const size_t lineEnd = text.find(L"\r\n", pos);
            const std::wstring line = text.substr(pos, lineEnd == std::wstring::npos ? std::wstring::npos : lineEnd - pos);
            if (line.find(L")       Framework Error Code: ") != std::wstring::npos) continue;
        }
        starts.push_back(pos);
    }
    std::vector<std::wstring> entries;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        entries.push_back(text.substr(starts[i], end - starts[i]));
    }
    return entries;
}

LogTail::LogTail()
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // With no log file yet the tail starts at 0 and covers all that is written later.
    start_ = GetFileAttributesExW(LogFilePath().c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

std::wstring LogTail::Text() const { return ReadLog(start_); }

bool LogHasEntry(const LogTail& tail, const std::wstring& function, const std::wstring& message)
{
    for (const std::wstring& e : tail.Entries()) {
        const size_t data = e.find(L" data: ");
        if (data == std::wstring::npos) continue;
        // A function not found gives npos, the largest size_t, so the comparison fails. The spaces
        // keep Run from matching LogWriter::Run.
        if (e.find(L" " + function + L" ") < data && e.find(L" " + message + L"\r\n", data) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

namespace {
// The message of an entry: what follows its " data: " and the run's category, up to the end of
// its first line.
bool EntryParts(const std::wstring& entry, std::wstring& head, std::wstring& message)
{
    const size_t data = entry.find(L" data: ");
    if (data == std::wstring::npos) return false;
    head = entry.substr(0, data);
    // 7 is the length of " data: ", so this finds the space after the category: " data:
    // [Installer] Done" gives Done.
    const size_t category = entry.find(L' ', data + 7);
    if (category == std::wstring::npos) return false;
    const size_t start = category + 1;
    const size_t end = entry.find(L"\r\n", start);
    message = entry.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    return true;
}
}  // namespace

size_t LogCount(const LogTail& tail, const std::wstring& function, const std::wstring& message, bool prefixOnly)
{
    size_t count = 0;
    std::wstring head, text;
    for (const std::wstring& e : tail.Entries()) {
        if (!EntryParts(e, head, text) || head.find(L" " + function + L" ") == std::wstring::npos) continue;
        // rfind from position 0 matches only at the beginning.
        if (prefixOnly ? text.rfind(message, 0) == 0 : text == message) ++count;
    }
    return count;
}

}  // namespace testutil
