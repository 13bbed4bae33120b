// A hash of a whole file, read through a handle the caller holds.
#pragma once

#include <windows.h>

#include "base/sha256.h"

namespace base {

// Feeds the file from its start to its end to hash. False when a read fails (GetLastError says
// why) or, between two reads, *stop has become nonzero.
bool HashFileFromStart(HANDLE file, BlockHash& hash, const volatile LONG* stop = nullptr);

}  // namespace base
