// The program's small dialog layer: a dialog made modeless from a template and run by its own
// modal loop, with a message map per class that falls back to the base class's map.
//
// A dialog runs on either binding of the window seam: Create() makes the real window from the
// template; Attach() puts the dialog on another IWindow (a test's fake) and Initialize() then
// runs the initial set-up the way WM_INITDIALOG would.
#pragma once

#include <windows.h>

#include <cstddef>

#include "ui/hwnd_window.h"
#include "ui/window_seam.h"

namespace ui {

class CDialogBase;

using MessageHandler = LRESULT (CDialogBase::*)(WPARAM, LPARAM);

struct MessageMapEntry {
    UINT message;
    UINT commandId;  // for WM_COMMAND: the control id it is sent for (low word of wParam)
    MessageHandler handler;
};

// One class's table; base is the table of the base class, searched when this one has no entry.
struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;
    std::size_t count;
};

// The handler is a template argument so that the tables are constant data: the compiler folds
// the conversion to the base class's member type only for a constant, not for a parameter.
template <auto handler>
constexpr MessageMapEntry OnMessage(UINT message)
{
    return MessageMapEntry{message, 0, static_cast<MessageHandler>(handler)};
}

template <auto handler>
constexpr MessageMapEntry OnCommand(UINT controlId)
{
    return MessageMapEntry{WM_COMMAND, controlId, static_cast<MessageHandler>(handler)};
}

class CDialogBase : public IMessageTarget {
public:
    explicit CDialogBase(UINT templateId) : templateId_(templateId) {}
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Creates the window from the template (in the program's own module unless another is given),
    // modeless; the initial set-up runs inside. False when the window could not be made.
    bool CreateFromTemplate(HWND parent = nullptr, HMODULE module = nullptr);
    // Puts the dialog on another binding of the window seam (not owned).
    void Attach(IWindow* window) { window_ = window; }
    // The initial set-up on an attached window.
    BOOL Initialize() { return OnInitDialog(); }

    IWindow& Window() { return *window_; }
    const IWindow& Window() const { return *window_; }
    HWND Handle() const { return window_ ? window_->Handle() : nullptr; }

    // Runs the message loop of the real window until EndModalLoop; then destroys the window.
    void RunModalLoop();
    void EndModalLoop(int result);
    bool ModalLoopEnded() const { return loopEnded_; }
    int ModalResult() const { return modalResult_; }

    bool PreTranslate(MSG& message) override { return PreTranslateMessage(&message) != FALSE; }
    bool Deliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, bool& wantsDefault) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // True swallows the message.
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual const MessageMap* GetMessageMap() const { return &messageMap; }
    // The message being handled also goes to the system's default processing.
    void UseDefaultProcessing() { defaultRequested_ = true; }

    LRESULT OnCloseMessage(WPARAM, LPARAM);

    static const MessageMap messageMap;

private:
    static const MessageMapEntry messageEntries[];

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    HwndWindow realWindow_;
    IWindow* window_ = nullptr;
    bool loopEnded_ = false;
    bool defaultRequested_ = false;
    int modalResult_ = 0;
};

}  // namespace ui
