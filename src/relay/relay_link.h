// The relay build's browsers: the dialog's four browser controls shown by a harness in another
// process (a real browser on the same machine), reached over one loopback TCP connection.
//
// The wire carries one JSON object per line, UTF-8, in both directions:
//   program -> harness: navigate, silent, place, call (a page function, answered by result)
//   harness -> program: event (252 completed navigation, 271 navigation error), action (the
//                       page's ExecuteOCXAction text), result (of a call)
// Everything runs on the dialog's thread: the socket reports to a message-only window, events
// and actions are dispatched from there, and a page-function call waits for its result on the
// socket itself, queueing whatever else arrives meanwhile for the window to dispatch afterwards,
// so that a call never re-enters a handler.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <oaidl.h>

#include <deque>
#include <string>
#include <vector>

#include "ui/browser_seam.h"
#include "ui/dialog.h"
#include "ui/web_callback_sink.h"

class CJsonNode;

namespace relay {

class RelayLink;

// The text a page function's result gives the program, from the result message's "type" and
// "value": the harness tells the script value's kind, the product's own conversion makes the text.
// False when the message is no successful result.
bool ResultText(const CJsonNode& message, std::wstring& text);

// The parameters of a browser event as the hosted control raises them (arguments last first).
class EventParams {
public:
    // NavigateComplete2(pDisp, URL) or NavigateError(pDisp, URL, Frame, StatusCode, Cancel),
    // from an event message.
    explicit EventParams(const CJsonNode& message);
    ~EventParams();
    EventParams(const EventParams&) = delete;
    EventParams& operator=(const EventParams&) = delete;
    DISPID Event() const { return event_; }
    DISPPARAMS& Params() { return params_; }

private:
    DISPID event_ = 0;
    VARIANT url_{};
    VARIANT frame_{};
    VARIANT status_{};
    VARIANT_BOOL cancel_ = VARIANT_FALSE;
    VARIANT args_[5]{};
    DISPPARAMS params_{};
};

// One browser control on the far side of the link.
class RelayBrowser final : public ui::IBrowser {
public:
    RelayBrowser(RelayLink& link, int wireId) : link_(link), wireId_(wireId) {}

    int WireId() const { return wireId_; }
    void Deliver(EventParams& event);

    // IBrowser
    void SetEventSink(ui::IBrowserEventSink* sink, int controlId) override;
    bool Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData) override;
    bool PutSilent(bool silent) override;
    bool CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                          std::wstring& result) override;
    void Place(const RECT& rect) override;
    bool Exists() const override;

private:
    RelayLink& link_;
    int wireId_;
    ui::IBrowserEventSink* sink_ = nullptr;
    int controlId_ = 0;
};

class RelayLink {
public:
    static constexpr DWORD kCallTimeoutMs = 15000;

    RelayLink();
    ~RelayLink();
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    // Connects to the harness on 127.0.0.1:port; call on the dialog's thread.
    bool Connect(int port);
    bool Connected() const { return socket_ != INVALID_SOCKET; }
    void Disconnect();

    void AddBrowser(RelayBrowser* browser) { browsers_.push_back(browser); }
    // Where the pages' actions go.
    void SetActionSink(IWebCallbackSink* sink) { actionSink_ = sink; }
    // The dialog told to close when the harness goes away (a dialog without its browser is of
    // no use to anyone). Its window is looked up when needed: it is made after the binding.
    void SetCloseTarget(const ui::CDialogBase* dialog) { closeTarget_ = dialog; }

    // Sends one message; false when it could not be sent whole.
    bool Send(const CJsonNode& message);
    // Sends a call and waits for its result; false on a failed call, a lost link or a time-out.
    bool Call(int wireId, const std::wstring& name, const std::vector<std::wstring>& arguments, std::wstring& result);

    // Dispatches what has arrived (from the window; exposed for tests).
    void Dispatch();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool ReadAvailable();
    bool WaitReadable(DWORD ms);
    void TakeLines();
    void Lost();

    SOCKET socket_ = INVALID_SOCKET;
    HWND window_ = nullptr;
    const ui::CDialogBase* closeTarget_ = nullptr;
    bool winsock_ = false;
    bool dispatching_ = false;
    long nextCall_ = 0;
    std::string input_;
    std::deque<CJsonNode*> pending_;  // owned
    std::vector<RelayBrowser*> browsers_;
    IWebCallbackSink* actionSink_ = nullptr;
};

}  // namespace relay
