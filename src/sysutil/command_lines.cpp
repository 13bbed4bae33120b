#include "sysutil/command_lines.h"

namespace sysutil {

namespace {

std::size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"\\/"); }

void FirstUnderscoreToPeriod(std::wstring& name)
{
    const std::size_t p = name.find(L'_');
    if (p != std::wstring::npos) name[p] = L'.';
}

// The interpreter is named by its full path; quoting it keeps a path with blanks from being
// read as a shorter program name.
std::wstring Interpreter(std::wstring_view interpreter)
{
    std::wstring line = L"\"";
    line += interpreter;
    line += L"\" /C ";
    return line;
}

}  // namespace

std::wstring QuotedCommandLine(std::wstring_view program, std::wstring_view arguments)
{
    std::wstring line = L"\"";
    line += program;
    line += L"\"";
    line += arguments;
    return line;
}

bool IsSafeForCommandLine(std::wstring_view text)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'"':
        case L'&':
        case L'|':
        case L'<':
        case L'>':
        case L'^':
        case L'%':
        case L'\r':
        case L'\n':
        case L'\0':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::wstring ShellLinkBaseName(std::wstring_view target)
{
    // Split the way the C runtime's path splitter does: a drive "X:", the folder up to the last
    // separator, the file name up to the last "." after it.
    std::wstring_view drive;
    std::wstring_view rest = target;
    if (rest.size() >= 2 && rest[1] == L':') {
        drive = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    const std::size_t sep = LastSeparator(rest);
    const std::wstring_view file = sep == std::wstring_view::npos ? rest : rest.substr(sep + 1);
    const std::size_t dot = file.find_last_of(L'.');
    std::wstring name(dot == std::wstring_view::npos ? file : file.substr(0, dot));
    if (name.empty()) return drive.empty() ? std::wstring() : std::wstring(1, drive[0]);
    FirstUnderscoreToPeriod(name);
    return name;
}

std::wstring CommandLinkName(std::wstring_view target)
{
    const std::size_t sep = LastSeparator(target);
    std::wstring name(sep == std::wstring_view::npos ? target : target.substr(sep + 1));
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.replace(dot, std::wstring::npos, L".lnk");
    FirstUnderscoreToPeriod(name);
    return name;
}

std::wstring WithTrailingBackslash(std::wstring_view path)
{
    std::wstring out(path);
    if (out.empty() || out.back() != L'\\') out += L'\\';
    return out;
}

std::wstring WithoutDoubleQuotes(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'"') out += c;
    return out;
}

std::wstring DeleteFolderCommand(std::wstring_view interpreter, std::wstring_view folder)
{
    std::wstring line = Interpreter(interpreter);
    line += L"RD /S /Q \"";
    line += folder;
    line += L"\" ";
    return line;
}

std::wstring FileLinkCommand(std::wstring_view interpreter, std::wstring_view folder, std::wstring_view name,
                             std::wstring_view target)
{
    // "/d": without it a folder on another drive than the current one would not become the
    // current folder, and the link would land wherever the process happened to be.
    std::wstring line = Interpreter(interpreter);
    line += L"cd /d \"";
    line += folder;
    line += L"\" && mklink \"";
    line += name;
    line += L"\" \"";
    line += target;
    line += L"\" ";
    return line;
}

int DiskSpaceAnswer(std::uint64_t availableBytes, std::uint32_t requiredMiB)
{
    const double freeMiB = static_cast<double>(availableBytes) / 1048576.0;
    return static_cast<double>(requiredMiB) <= freeMiB ? 1 : 0;
}

}  // namespace sysutil
