// The run modes of the program, chosen by the first command-line argument.
#pragma once

namespace app {

enum class RunMode { Install, Update, UpdateBlocked, Uninstall, SelfDelete };

struct RunModeInfo {
    RunMode mode;
    int loggerCategory;
    // Formats taking the program's file name; startedLine is null where a mode writes none.
    const wchar_t* startedLine;
    const wchar_t* finishedLine;
};

// The mode for the argument vector, or null for an argument that names no mode (the
// comparison is exact and case-sensitive). No argument means the installer.
const RunModeInfo* FindRunMode(int argc, const wchar_t* const* argv);

inline constexpr const wchar_t* kProgramFileName = L"Quenlo.exe";

}  // namespace app
