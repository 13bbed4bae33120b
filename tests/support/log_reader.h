// Reading back the program's log file in tests.
#pragma once

#include <string>
#include <vector>

namespace testutil {

std::wstring LogFolderPath();
std::wstring LogFilePath();
// The log's text from a byte offset on.
std::wstring ReadLog(size_t fromByte);
// Splits log text into entries; an entry starts with its time stamp at the start of a line.
std::vector<std::wstring> SplitEntries(const std::wstring& text);

// What has been appended to the log since this object was made.
class LogTail {
public:
    LogTail();
    std::wstring Text() const;
    std::vector<std::wstring> Entries() const { return SplitEntries(Text()); }

private:
    size_t start_;
};

// Whether an entry appended since tail was made comes from function and says exactly message.
bool LogHasEntry(const LogTail& tail, const std::wstring& function, const std::wstring& message);

// How many entries written by function carry message (the whole message, or its beginning when
// prefixOnly).
size_t LogCount(const LogTail& tail, const std::wstring& function, const std::wstring& message, bool prefixOnly = false);

}  // namespace testutil
