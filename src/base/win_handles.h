// The Windows handle kinds that the program owns.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include "base/unique_handle.h"

namespace base {

// For handles whose empty value is null; UniqueHandle calls Close only on a value other than
// Invalid().
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CloseHandle(h); }
};

// CreateFile and FindFirstFile-style calls report failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Type = HANDLE;
    // Null counts as an owned handle here, so a call that reports failure as null belongs with
    // KernelHandle.
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};

// A search handle must be closed with FindClose, and its own traits type keeps it from being moved
// into a FileHandle.
struct FindHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { FindClose(h); }
};

struct RegKeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { RegCloseKey(h); }
};

struct ModuleTraits {
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    // Gives back one load reference, so the owner must hold one.
    static void Close(Type h) { FreeLibrary(h); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using Module = UniqueHandle<ModuleTraits>;

using Microsoft::WRL::ComPtr;

}  // namespace base
