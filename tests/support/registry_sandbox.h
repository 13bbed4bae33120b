// Test fixture: keys of the test's own under HKCU\Software that stand in for HKEY_CURRENT_USER
// and HKEY_LOCAL_MACHINE of this process, so that code using fixed paths under those roots can
// be run without touching the real ones. Removed with everything below them at the end.
#pragma once

#include <windows.h>

#include <string>

#include "base/format.h"
#include "logging/logger.h"

namespace testutil {

class RegistrySandbox {
public:
    // machineVolatile: the machine stand-in only takes volatile keys, so that every ordinary
    // write below it fails the way a write to a closed key does.
    explicit RegistrySandbox(bool machineVolatile = false)
    {
        static LONG counter = 0;
        name_ = base::Format(L"QuenloTest_%u_%u_%ld", GetCurrentProcessId(), GetTickCount(),
                             InterlockedIncrement(&counter));
        path_ = L"Software\\" + name_;
        // The logger finds its folder through the user's registry: let it do so before the
        // user's root moves.
        CLogger::Log(L"RegistrySandbox", __LINE__, false, L"registry sandbox %s", name_);
        RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\CU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cu_,
                        nullptr);
        RegCreateKeyExW(HKEY_CURRENT_USER, (path_ + L"\\LM").c_str(), 0, nullptr,
                        machineVolatile ? REG_OPTION_VOLATILE : 0, KEY_ALL_ACCESS, nullptr, &lm_, nullptr);
    }
    ~RegistrySandbox()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (cu_) RegCloseKey(cu_);
        if (lm_) RegCloseKey(lm_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    bool RedirectUser() { return cu_ && RegOverridePredefKey(HKEY_CURRENT_USER, cu_) == ERROR_SUCCESS; }
    bool RedirectMachine() { return lm_ && RegOverridePredefKey(HKEY_LOCAL_MACHINE, lm_) == ERROR_SUCCESS; }

    HKEY user() const { return cu_; }
    HKEY machine() const { return lm_; }
    const std::wstring& name() const { return name_; }
    // Paths of the stand-ins below the real HKEY_CURRENT_USER.
    std::wstring UserPath() const { return path_ + L"\\CU"; }
    std::wstring MachinePath() const { return path_ + L"\\LM"; }

private:
    std::wstring name_, path_;
    HKEY cu_ = nullptr;
    HKEY lm_ = nullptr;
};

// A string value below a stand-in (or any open key); empty when absent.
inline bool ReadSandboxString(HKEY root, const std::wstring& sub, const wchar_t* name, std::wstring& out)
{
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (RegGetValueW(root, sub.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return false;
    out = buf;
    return true;
}

inline bool ReadSandboxDword(HKEY root, const std::wstring& sub, const wchar_t* name, DWORD& out)
{
    DWORD size = sizeof out;
    return RegGetValueW(root, sub.c_str(), name, RRF_RT_REG_DWORD, nullptr, &out, &size) == ERROR_SUCCESS;
}

}  // namespace testutil
