/*
 * Passes an address to the shell only after IsWebAddress accepts it, and separately asks WinINet
 * whether a host can be reached.
 */
#include "sysutil/web_address.h"

#include <windows.h>
#include <shellapi.h>
#include <wininet.h>

#include "logging/logger.h"

namespace Utils {

bool OpenWebAddress(const std::wstring& address, const wchar_t* caller)
{
    if (!sysutil::IsWebAddress(address)) {
        CLogger::Log(caller, __LINE__, false, L"Not a web address, not opened: %s", address);
        return false;
    }
    // ShellExecuteW answers a value above 32 on success.
    const HINSTANCE done = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The HINSTANCE is only a number in a handle's type; INT_PTR compares it at full pointer
    // width.
    return reinterpret_cast<INT_PTR>(done) > 32;
}

bool CheckConnection(const std::wstring& address)
{
    return InternetCheckConnectionW(address.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

}  // namespace Utils
