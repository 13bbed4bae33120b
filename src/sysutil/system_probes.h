// Small questions to the system and single shell calls.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

// Makes the embedded browser control render with the installed browser's newest engine, for
// this program's file name: machine-wide when allowed, else for the current user. True when one
// of the writes succeeded.
bool SetBrowserEmulation();

// False only when the system's own check fails; *flag tells whether this 32-bit program runs on
// a 64-bit system. Systems without the check count as 32-bit.
bool IsWow64(bool* flag);

// 9000, 10000 or 11000 for those browser versions; 8000 otherwise or when none can be read.
DWORD GetBrowserEmulationValue();

// The system's text for an error code in the system's language, on one line.
std::wstring GetSystemErrorText(DWORD code);

// Removes a file or a folder with everything in it, without any dialog; failures are not
// reported. A path longer than 259 characters is left alone rather than cut to a shorter one.
void DeletePathSilently(const std::wstring& path);

// Brings a window back to its normal or maximised state and gives it the keyboard focus.
void RestoreWindowState(HWND window);

// A VARIANT holding the bytes of text as a one-dimensional byte array (no terminator), as the
// browser control takes post data. The caller owns the variant (VariantClear).
HRESULT MakeByteArrayVariant(const std::string& text, VARIANT* variant);
