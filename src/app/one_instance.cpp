#include "app/one_instance.h"

#include <cwchar>

namespace {

constexpr int kTitleCapacity = 1024;

BOOL CALLBACK RestoreIfTitleHolds(HWND window, LPARAM param)
{
    const std::wstring& text = *reinterpret_cast<const std::wstring*>(param);
    wchar_t title[kTitleCapacity] = {};
    GetWindowTextW(window, title, kTitleCapacity);
    if (std::wcsstr(title, text.c_str()) == nullptr) return TRUE;
    if (IsWindowEnabled(window)) PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    return FALSE;
}

}  // namespace

bool OneInstanceST::Check(const std::wstring& text)
{
    static OneInstanceST instance;
    if (instance.checked_) return instance.first_;
    instance.checked_ = true;

    // A new mutex does not reset the last-error code on every system: clear it first, so that
    // an older error is not taken for "already exists".
    SetLastError(ERROR_SUCCESS);
    instance.mutex_.reset(CreateMutexW(nullptr, TRUE, app::kInstanceMutexName));
    // Access denied and the like count as a running instance: two guards that cannot see each
    // other must not both let their dialog run.
    instance.first_ = instance.mutex_.valid() && GetLastError() == ERROR_SUCCESS;
    if (!instance.first_) app::RestoreWindowWithTitle(text);
    return instance.first_;
}

namespace app {

void RestoreWindowWithTitle(const std::wstring& text)
{
    EnumWindows(RestoreIfTitleHolds, reinterpret_cast<LPARAM>(&text));
}

void EndAsSecondInstance() { ExitProcess(1); }

}  // namespace app
