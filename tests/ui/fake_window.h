// The window seam bound to a message queue with a virtual clock. A test posts, advances the
// clock, and reads which messages reached the dialog and what was done to the window, in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/window_seam.h"

namespace fakes {

class FakeWindow : public ui::IWindow {
public:
    struct Delivery {
        DWORD time;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    explicit FakeWindow(ui::IMessageTarget* target = nullptr) : target_(target) {}
    void SetTarget(ui::IMessageTarget* target) { target_ = target; }

    // Delivers the posted messages, then lets ms pass: due timers fire (each followed by what
    // their handlers posted) until the clock reaches now + ms.
    void Advance(DWORD ms);
    void Pump() { Advance(0); }
    // Delivers a message at once, as SendMessage would.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // An input message from the user: the dialog may swallow it; true when it reached the window.
    bool Input(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetKeyDown(int virtualKey, bool down) { keys_[virtualKey] = down; }

    DWORD Now() const { return now_; }
    bool TimerArmed(UINT_PTR id) const { return timers_.count(id) != 0; }
    UINT TimerInterval(UINT_PTR id) const;
    size_t PendingPosts() const { return posted_.size(); }
    // Messages delivered (posted, sent, timers), in order; WM_TIMER carries its id in wParam.
    const std::vector<Delivery>& Deliveries() const { return deliveries_; }
    std::vector<UINT> DeliveredMessages() const;
    // What was done to the window, one short text per call ("show 0", "move 0 0 750 590", ...).
    const std::vector<std::string>& Operations() const { return operations_; }
    void ClearRecords() { deliveries_.clear(); operations_.clear(); }
    // Lets other fakes write into the same record, so that one sequence shows the order.
    void Note(const std::string& text) { operations_.push_back(text); }

    // The frame that CalcWindowRect adds around a client rectangle.
    RECT frame{3, 26, 3, 3};
    SIZE fullScreen{1280, 1000};
    POINT clientOrigin{100, 100};
    RECT client{0, 0, 500, 300};
    bool visible = false;
    std::wstring title;
    std::map<int, bool> controlsShown;
    std::map<bool, HICON> icons;
    int messageBoxAnswer = IDOK;
    std::vector<std::wstring> messageBoxes;
    std::vector<UINT> messageBoxTypes;
    // The messages whose handler asked for the system's default processing as well, in order.
    std::vector<UINT> defaultProcessed;
    std::wstring folderAnswer;  // empty: the folder browser is cancelled

    // IWindow
    HWND Handle() const override { return nullptr; }
    bool Post(UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) override;
    bool KillTimer(UINT_PTR id) override;
    void Show(int command) override;
    bool IsVisible() const override { return visible; }
    RECT ClientRect() const override { return client; }
    RECT CalcWindowRect(const RECT& c) const override;
    POINT ClientToScreen(POINT p) const override { return POINT{p.x + clientOrigin.x, p.y + clientOrigin.y}; }
    void Move(const RECT& windowRect) override;
    void Center() override;
    SIZE FullScreenSize() const override { return fullScreen; }
    void SetTitle(const std::wstring& t) override { title = t; }
    std::wstring Title() const override { return title; }
    void RestoreWindowState() override;
    bool IsKeyDown(int virtualKey) const override;
    void ShowControl(int controlId, bool show) override;
    void SetIcon(HICON icon, bool big) override;
    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
    bool BrowseForFolder(const std::wstring& title, std::wstring& folder) override;

private:
    struct Timer {
        UINT interval;
        DWORD due;
        unsigned long long order;  // ties fire in the order they were armed
    };
    void DeliverPosted();
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    ui::IMessageTarget* target_;
    DWORD now_ = 0;
    unsigned long long armed_ = 0;
    std::vector<Delivery> posted_;
    std::map<UINT_PTR, Timer> timers_;
    std::map<int, bool> keys_;
    std::vector<Delivery> deliveries_;
    std::vector<std::string> operations_;
};

}  // namespace fakes
