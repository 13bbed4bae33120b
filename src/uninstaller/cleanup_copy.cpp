#include "uninstaller/cleanup_copy.h"

#include <ntsecapi.h>
#include <sddl.h>

namespace uninstaller {

namespace {

// The elevated uninstaller starts the copy: a process of the user without elevation must not
// be able to put another file in its place between the copy and the start.
constexpr const wchar_t* kCopyFolderSecurity = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

bool MakeCopyFolder(const std::wstring& parent, const std::uint8_t (&random)[kCopyFolderRandomBytes],
                    std::wstring& folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kCopyFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    const std::wstring path = parent + CopyFolderName(random);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    if (!made) return false;
    folder = path;
    return true;
}

bool MakeCopyFolder(const std::wstring& parent, std::wstring& folder)
{
    std::uint8_t random[kCopyFolderRandomBytes];
    if (!RtlGenRandom(random, sizeof random)) return false;
    return MakeCopyFolder(parent, random, folder);
}

base::FileHandle HoldCopy(const wchar_t* path)
{
    return base::FileHandle(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

}  // namespace uninstaller
