// The extraction engine for the corpus script: extracts each archive into its folder as the
// installer does (a complete extraction deletes the archive) and prints a first line with the
// ANSI code page the names without the UTF-8 flag are read in, then "ok" or "failed" per archive.
//   extract_archives DEST ARCHIVE [DEST ARCHIVE ...]
// Exit code 0 when every archive was extracted.
#include <windows.h>

#include <cstdio>

#include "archive/install_async.h"

int wmain(int argc, wchar_t** argv)
{
    std::printf("code page %u\n", GetACP());
    int failures = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const bool ok = VSInstall::RunExtraction(argv[i], argv[i + 1], nullptr, 1) == 0;
        std::printf("%s %ls\n", ok ? "ok" : "failed", argv[i + 1]);
        if (!ok) ++failures;
    }
    return argc < 3 || failures ? 1 : 0;
}
