// The window seam bound to a real window.
#pragma once

#include "ui/window_seam.h"

namespace ui {

// Implements the window seam by forwarding calls to a single HWND, which Bind supplies. The handle
// is borrowed: nothing here creates or destroys the window. It starts out null, and the forwarding
// methods are written to cope with that state, so the object can exist before its window does.
class HwndWindow : public IWindow {
public:
    // Replaces the handle without touching the old window. Bind null once the window is destroyed,
    // because the methods test only for null and not for a dead handle.
    void Bind(HWND window) { window_ = window; }
    HWND Handle() const override { return window_; }

    bool Post(UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) override;
    bool KillTimer(UINT_PTR id) override;
    void Show(int command) override;
    bool IsVisible() const override;
    RECT ClientRect() const override;
    RECT CalcWindowRect(const RECT& client) const override;
    POINT ClientToScreen(POINT point) const override;
    void Move(const RECT& windowRect) override;
    void Center() override;
    SIZE FullScreenSize() const override;
    void SetTitle(const std::wstring& title) override;
    std::wstring Title() const override;
    void RestoreWindowState() override;
    bool IsKeyDown(int virtualKey) const override;
    void ShowControl(int controlId, bool show) override;
    void SetIcon(HICON icon, bool big) override;
    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
    bool BrowseForFolder(const std::wstring& title, std::wstring& folder) override;

private:
    HWND window_ = nullptr;
};

}  // namespace ui
