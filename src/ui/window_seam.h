// The window seam of a dialog: everything a dialog asks of its own window goes through this
// interface, so that a dialog runs on a real window or, in tests, on a message queue with a
// virtual clock.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// What receives the messages of a window: the dialog behind it.
class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // The dialog's chance to swallow an input message before it reaches any window.
    virtual bool PreTranslate(MSG& message) = 0;
    // Runs the handler mapped to the message; false when none is mapped. wantsDefault tells that
    // the system's default processing should follow.
    virtual bool Deliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, bool& wantsDefault) = 0;
};

class IWindow {
public:
    virtual ~IWindow() = default;

    virtual HWND Handle() const = 0;
    virtual bool Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Arms (or re-arms) a timer; returns the id, 0 on failure.
    virtual UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) = 0;
    virtual bool KillTimer(UINT_PTR id) = 0;

    virtual void Show(int command) = 0;
    virtual bool IsVisible() const = 0;
    // Client area in client coordinates (left and top 0).
    virtual RECT ClientRect() const = 0;
    // The window rectangle that has the given client rectangle (the frame added around it).
    virtual RECT CalcWindowRect(const RECT& client) const = 0;
    virtual POINT ClientToScreen(POINT point) const = 0;
    // Moves and sizes the window (screen coordinates).
    virtual void Move(const RECT& windowRect) = 0;
    virtual void Center() = 0;
    // The work size of the primary screen for a full-screen window.
    virtual SIZE FullScreenSize() const = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    virtual std::wstring Title() const = 0;
    // Restores (or keeps maximised) and shows the window, and gives it the focus.
    virtual void RestoreWindowState() = 0;
    virtual bool IsKeyDown(int virtualKey) const = 0;
    virtual void ShowControl(int controlId, bool show) = 0;
    virtual void SetIcon(HICON icon, bool big) = 0;
    virtual int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) = 0;
    // The folder browser; true with the chosen folder, false when cancelled.
    virtual bool BrowseForFolder(const std::wstring& title, std::wstring& folder) = 0;
};

}  // namespace ui
