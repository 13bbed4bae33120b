// The text work of the file-system helpers: shortcut names, the command lines handed to the
// command interpreter and the guard that keeps outside text from changing what they do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sysutil {

// False when the text holds a character that the command interpreter would read as syntax
// even inside double quotes, or that ends or splits the quoted text: a double quote, & | < > ^,
// %, a line break or a null. Such a text must never become part of a command line.
bool IsSafeForCommandLine(std::wstring_view text);

// The name of a shortcut made by the shell-link object: the target's file name without its
// extension, its first "_" made a "."; for a target without a file name the drive letter
// ("" when there is none). ".lnk" is not included.
std::wstring ShellLinkBaseName(std::wstring_view target);

// The name of a link made through the command interpreter: the target's last path element,
// the part from its last "." on replaced by ".lnk", then its first "_" made a ".".
std::wstring CommandLinkName(std::wstring_view target);

// A program's command line: its path in double quotes, then the arguments as given (each
// already preceded by its blank).
std::wstring QuotedCommandLine(std::wstring_view program, std::wstring_view arguments);

std::wstring WithTrailingBackslash(std::wstring_view path);
std::wstring WithoutDoubleQuotes(std::wstring_view text);

// interpreter /C RD /S /Q "folder" (the folder as given, normally ending in a backslash).
std::wstring DeleteFolderCommand(std::wstring_view interpreter, std::wstring_view folder);
// interpreter /C cd /d "folder" && mklink "name" "target"
std::wstring FileLinkCommand(std::wstring_view interpreter, std::wstring_view folder, std::wstring_view name,
                             std::wstring_view target);

// 1 when requiredMiB fit into the available bytes, else 0.
int DiskSpaceAnswer(std::uint64_t availableBytes, std::uint32_t requiredMiB);

}  // namespace sysutil
