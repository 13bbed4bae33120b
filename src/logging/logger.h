// The program's diagnostic trace: one shared log file, appended to by every thread and every
// process of the program.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/format.h"

class CLogger {
public:
    // Creates the logger when needed, then (again on every call) opens the cross-process mutex,
    // applies the category of the run, creates the log folder and writes the opening banner.
    static void InitializeLogger(int category);
    // Writes the closing banner and destroys the logger; a later Log starts a new one.
    static void DeleteLogger();

    // Appends one entry. With appendLastError the calling thread's last-error code is decoded
    // into a second line. The caller's last-error code is unchanged afterwards.
    template <class... Args>
    static void Log(const wchar_t* function, int line, bool appendLastError, std::wstring_view format,
                    const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            LogArgs(function, line, appendLastError, format, nullptr, 0);
        } else {
            const base::FormatArg list[] = {base::FormatArg(args)...};
            LogArgs(function, line, appendLastError, format, list, sizeof...(Args));
        }
    }

    static void LogArgs(const wchar_t* function, int line, bool appendLastError, std::wstring_view format,
                        const base::FormatArg* args, std::size_t count);

    // Longest message kept in an entry; the rest is cut.
    static constexpr std::size_t kMessageCapacity = 2048;
};
