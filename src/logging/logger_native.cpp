// The logger of the native build, where portable modules run without the Windows file and
// mutex: entries are composed exactly as on Windows and kept in memory for the tests.
#include <mutex>

#include "logging/log_entry.h"
#include "logging/logger.h"
#include "logging/native_log.h"

namespace {

struct NativeLog {
    // Recursive because LogArgs calls InitializeLogger while already holding it.
    std::recursive_mutex lock;
    bool exists = false;
    std::wstring category = logging::kDefaultCategory;
    std::vector<std::wstring> entries;
};

NativeLog& Store()
{
    // Built on first use, so code that logs during static initialisation still finds a complete
    // store.
    static NativeLog log;
    return log;
}

void Append(NativeLog& log, const wchar_t* function, int line, std::wstring_view message)
{
    // A fixed time and thread id 0 make the composed text the same on every run.
    const std::wstring prefix = logging::EntryPrefix({1, 1, 2000, 0, 0, 0, 0}, 0, function ? function : L"", line);
    log.entries.push_back(logging::EntryLine(prefix, log.category, message));
}

}  // namespace

void CLogger::InitializeLogger(int category)
{
    NativeLog& log = Store();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    log.exists = true;
    // A null text leaves the category from an earlier call in place.
    if (const wchar_t* text = logging::CategoryText(category)) log.category = text;
    Append(log, L"CLogger::InitializeLogger", 49, logging::OpeningBanner(log.category));
}

void CLogger::DeleteLogger()
{
    NativeLog& log = Store();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    // Without a logger there is nothing to close, so a second call adds no second banner.
    if (!log.exists) return;
    Append(log, L"CLogger::DeleteLogger", 59, logging::ClosingBanner(log.category));
    log.exists = false;
    // The entries stay for TakeNativeLogEntries; only the category goes back to its default for
    // the next logger.
    log.category = logging::kDefaultCategory;
}

void CLogger::LogArgs(const wchar_t* function, int line, bool, std::wstring_view format, const base::FormatArg* args,
                      std::size_t count)
{
    wchar_t message[kMessageCapacity];
    base::FormatBufferArgs(message, kMessageCapacity, format, args, count);
    NativeLog& log = Store();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    // The opening banner therefore precedes the first message, and 0 keeps the current category.
    if (!log.exists) InitializeLogger(0);
    Append(log, function, line, message);
}

namespace logging {

std::vector<std::wstring> TakeNativeLogEntries()
{
    NativeLog& log = Store();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    std::vector<std::wstring> taken;
    // Swapping under the lock empties the store, so no entry is returned twice.
    taken.swap(log.entries);
    return taken;
}

}  // namespace logging
