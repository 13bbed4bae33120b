#include "archive/extract_files_win.h"

#include <minizip/iowin32.h>

#include "archive/entry_name.h"
#include "base/code_page.h"

namespace Utils {

namespace {

size_t LastSeparator(const std::wstring& path)
{
    const size_t backslash = path.rfind(L'\\');
    return backslash != std::wstring::npos ? backslash : path.rfind(L'/');
}

}  // namespace

bool EnsureFolder(const std::wstring& path)
{
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = LastSeparator(path);
    if (cut == std::wstring::npos) return true;
    if (cut > 0 && !EnsureFolder(path.substr(0, cut))) return false;
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool EnsureParentFolder(const std::wstring& filePath)
{
    const size_t cut = LastSeparator(filePath);
    if (cut == std::wstring::npos) return false;
    return EnsureFolder(filePath.substr(0, cut));
}

bool ApplyEntryTime(const std::wstring& filePath, uint32_t dosDateTime)
{
    base::FileHandle file(CreateFileW(filePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ApplyEntryTime(file.get(), dosDateTime);
}

bool ApplyEntryTime(HANDLE file, uint32_t dosDateTime)
{
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16), static_cast<WORD>(dosDateTime & 0xFFFF),
                               &local) ||
        !LocalFileTimeToFileTime(&local, &utc)) {
        return false;
    }
    // No last-access time: it stays as it is.
    return SetFileTime(file, &utc, nullptr, &utc) != FALSE;
}

}  // namespace Utils

namespace archive {

bool Win32ExtractFiles::EntryNameToWide(const std::string& name, std::wstring* wide)
{
    return base::WidenText(name, CP_ACP, *wide);
}

PathKind Win32ExtractFiles::Probe(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

uint64_t Win32ExtractFiles::FreeBytes(const std::wstring& folder)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
    return available.QuadPart;
}

namespace {

// True when the path is read-only and that attribute could be cleared.
bool ClearReadOnly(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

bool Win32ExtractFiles::EnsureFolder(const std::wstring& path)
{
    const std::wstring key = WithoutTrailingSeparators(path);
    if (folders_.count(key)) return true;
    if (!Utils::EnsureFolder(path)) return false;
    folders_.insert(key);
    return true;
}

bool Win32ExtractFiles::EnsureParentFolder(const std::wstring& filePath)
{
    const size_t backslash = filePath.rfind(L'\\');
    const size_t cut = backslash != std::wstring::npos ? backslash : filePath.rfind(L'/');
    if (cut == std::wstring::npos) return false;
    return EnsureFolder(filePath.substr(0, cut));
}

bool Win32ExtractFiles::CreateOutput(const std::wstring& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        output_.reset(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output_ || GetLastError() != ERROR_ACCESS_DENIED || !ClearReadOnly(path)) break;
    }
    return output_.valid();
}

bool Win32ExtractFiles::RemoveFile(const std::wstring& path)
{
    if (DeleteFileW(path.c_str())) return true;
    return GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnly(path) && DeleteFileW(path.c_str());
}

bool Win32ExtractFiles::WriteOutput(const void* data, unsigned size)
{
    DWORD written = 0;
    return output_ && WriteFile(output_.get(), data, size, &written, nullptr) && written == size;
}

}  // namespace archive

bool archive::CUnzipper::Open(const wchar_t* archivePath)
{
    Close();
    if (!archivePath || !*archivePath) return false;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(archivePath, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    return OpenWith(&io, full);
}
