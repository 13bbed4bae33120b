/*
 * Carries out a dialog's window operations by calling Win32 on the one handle the object holds.
 * Methods that need a real window test the handle first, so with no window bound they do nothing
 * or return zero, false or an empty value. The message box and the folder browser pass the handle
 * on as owner even when it is null, and then run without an owner. The key state and the
 * full-screen size do not depend on the handle.
 */
#include "ui/hwnd_window.h"

#include <shlobj.h>

#include "sysutil/system_probes.h"

namespace ui {

// True means that the message was queued, not that it has been handled.
bool HwndWindow::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    return window_ != nullptr && PostMessageW(window_, message, wParam, lParam) != FALSE;
}

UINT_PTR HwndWindow::SetTimer(UINT_PTR id, UINT milliseconds)
{
    // With no callback given, the timer arrives as WM_TIMER in the window's own message queue.
    return window_ ? ::SetTimer(window_, id, milliseconds, nullptr) : 0;
}

bool HwndWindow::KillTimer(UINT_PTR id) { return window_ && ::KillTimer(window_, id) != FALSE; }

void HwndWindow::Show(int command)
{
    if (window_) ShowWindow(window_, command);
}

bool HwndWindow::IsVisible() const { return window_ && IsWindowVisible(window_); }

RECT HwndWindow::ClientRect() const
{
    RECT r{};
    if (window_) GetClientRect(window_, &r);
    return r;
}

RECT HwndWindow::CalcWindowRect(const RECT& client) const
{
    RECT r = client;
    if (window_) {
        // The frame depends on the current styles and on whether there is a menu, so they are read
        // on each call. The rectangle grows outwards: a client area starting at 0,0 gets a
        // negative left and top under a captioned frame.
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
        AdjustWindowRectEx(&r, style, GetMenu(window_) != nullptr, exStyle);
    }
    return r;
}

POINT HwndWindow::ClientToScreen(POINT point) const
{
    if (window_) ::ClientToScreen(window_, &point);
    return point;
}

void HwndWindow::Move(const RECT& r)
{
    // MoveWindow takes a width and a height, not edges: left 100 and right 500 give 400.
    if (window_) MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void HwndWindow::Center()
{
    if (!window_) return;
    RECT r{};
    GetWindowRect(window_, &r);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Half of the spare space goes on each side: a work area from 0 to 1920 and a width of 800
    // give x = 560.
    int x = work.left + (work.right - work.left - w) / 2;
    int y = work.top + (work.bottom - work.top - h) / 2;
    // A window larger than the work area gives a negative margin; a width of 2000 in 1920 gives
    // -40. Pinning to the left and top edges keeps the caption in reach.
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE HwndWindow::FullScreenSize() const
{
    return SIZE{GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
}

void HwndWindow::SetTitle(const std::wstring& title)
{
    if (window_) SetWindowTextW(window_, title.c_str());
}

std::wstring HwndWindow::Title() const
{
    if (!window_) return std::wstring();
    const int length = GetWindowTextLengthW(window_);
    // One extra character leaves room for the terminator. The reported length can exceed the real
    // one, so the string is then cut to the count actually copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window_, text.data(), length + 1)));
    return text;
}

void HwndWindow::RestoreWindowState() { ::RestoreWindowState(window_); }

// The high bit marks a pressed key and makes the SHORT negative. The state is that of the thread's
// last retrieved input message.
bool HwndWindow::IsKeyDown(int virtualKey) const { return GetKeyState(virtualKey) < 0; }

void HwndWindow::ShowControl(int controlId, bool show)
{
    if (HWND control = window_ ? GetDlgItem(window_, controlId) : nullptr) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void HwndWindow::SetIcon(HICON icon, bool big)
{
    if (window_) SendMessageW(window_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

int HwndWindow::ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type)
{
    return MessageBoxW(window_, text.c_str(), caption.c_str(), type);
}

bool HwndWindow::BrowseForFolder(const std::wstring& title, std::wstring& folder)
{
    BROWSEINFOW info{};
    info.hwndOwner = window_;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == nullptr) return false;
    wchar_t path[MAX_PATH] = L"";
    // An item with no file system path fails here, and the caller's folder stays as it was.
    const bool ok = SHGetPathFromIDListW(list, path) != FALSE;
    CoTaskMemFree(list);
    if (ok) folder = path;
    return ok;
}

}  // namespace ui
