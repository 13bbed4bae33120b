// The download engine's rules that need no system call: how a Content-Length text reads, which
// Internet session an attempt uses, how a file error is classified in the error trace.
#pragma once

#include <cstdint>
#include <string_view>

namespace download_rules {

// Reads a Content-Length header the way the C library's atoi reads text: leading blanks, an
// optional sign, then digits up to the first other character; no digits read as 0, and a value
// beyond the int range saturates to INT_MAX / INT_MIN.
int ParseContentLength(std::wstring_view text);

struct SessionChoice {
    const wchar_t* agent;
    bool systemProxy;  // true: the system's proxy settings; false: a direct connection
};

// Attempts count from 1; odd attempts use the proxy-aware session, even ones the direct one.
SessionChoice SessionForAttempt(int attempt);

// Cause codes of a local-file failure as the error trace reports them ("ErrCode = %d"): the
// classic file-exception causes (0 none, 1 generic, 2 file not found, 3 bad path, 4 too many
// open files, 5 access denied, 6 invalid file, 7 remove current folder, 8 folder full, 9 bad
// seek, 10 hardware I/O, 11 sharing violation, 12 lock violation, 13 disk full, 14 end of file).
int FileErrorCause(std::uint32_t systemError);

// Texts the trace takes from the system are cut to this many characters.
constexpr std::size_t kMessageTextLimit = 255;

}  // namespace download_rules
