// The browser seam of a dialog: one WebBrowser control as the dialog uses it. The product binds
// it to the hosted control; tests bind it to a scripted page.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

namespace ui {

// Dispatch ids of the browser events the dialogs react to.
constexpr DISPID kEventNavigateComplete2 = 252;
constexpr DISPID kEventNavigateError = 271;
constexpr DISPID kEventThirdPartyUrlBlocked = 285;

// Where a browser's events go: the dialog, told which of its controls raised the event.
class IBrowserEventSink {
public:
    virtual ~IBrowserEventSink() = default;
    virtual void OnBrowserEvent(int controlId, DISPID event, DISPPARAMS& params) = 0;
};

class IBrowser {
public:
    virtual ~IBrowser() = default;

    // Sends the browser's events to sink with this control id (null stops them).
    virtual void SetEventSink(IBrowserEventSink* sink, int controlId) = 0;
    // Navigates without flags or target frame; empty headers and a null postData mean none.
    virtual bool Navigate(const std::wstring& url, const std::wstring& headers = std::wstring(),
                          const VARIANT* postData = nullptr) = 0;
    virtual bool PutSilent(bool silent) = 0;
    // Calls a function of the page's script with string arguments (given in script order);
    // true when it was called and returned, and then result holds its value as text. On failure
    // result is left as it was.
    virtual bool CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                                  std::wstring& result) = 0;
    // Places the control in the dialog's client area.
    virtual void Place(const RECT& rect) = 0;
    // Whether the control exists as a window.
    virtual bool Exists() const = 0;
};

}  // namespace ui
