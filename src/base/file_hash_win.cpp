#include "base/file_hash_win.h"

#include <memory>
#include <new>

namespace base {

namespace {
// Small: three hashing workers run beside the extraction of the program archive, the time of
// the installation's highest memory, and reads from the system's cache cost little each.
constexpr DWORD kBlock = 64 << 10;
}  // namespace

bool HashFileFromStart(HANDLE file, BlockHash& hash, const volatile LONG* stop)
{
    const std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kBlock]);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    for (;;) {
        if (stop != nullptr && *stop) return false;
        DWORD read = 0;
        if (!ReadFile(file, block.get(), kBlock, &read, nullptr)) return false;
        if (read == 0) return true;
        hash.Add(block.get(), read);
    }
}

}  // namespace base
