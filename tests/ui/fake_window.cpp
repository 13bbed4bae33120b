/*
 * Replaces a real window with a queue, a set of timers and a clock that moves only when a test
 * advances it. Posted messages wait for Advance, while sent messages and size changes are
 * delivered within the call; all of them pass through Dispatch, which records them and hands them
 * to the target. Calls that change the window are noted as text in the order they happen.
 * Everything runs on the caller's stack, so handlers may post, set timers or move the window while
 * a delivery is under way.
 */
#include "ui/fake_window.h"

#include <cstdio>

namespace fakes {

namespace {
std::string Text(const char* format, long a = 0, long b = 0, long c = 0, long d = 0)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}
}  // namespace

LRESULT FakeWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the target runs, so a message sent from inside a handler is listed after the
    // one that caused it.
    deliveries_.push_back(Delivery{now_, message, wParam, lParam});
    LRESULT result = 0;
    bool wantsDefault = false;
    if (target_) target_->Deliver(message, wParam, lParam, result, wantsDefault);
    if (wantsDefault) defaultProcessed.push_back(message);
    return result;
}

void FakeWindow::DeliverPosted()
{
    // Messages posted while delivering go to the end of the queue, as in a real one.
    while (!posted_.empty()) {
        // Copied and removed before delivery, because a handler may post and so reallocate the
        // vector.
        const Delivery next = posted_.front();
        posted_.erase(posted_.begin());
        MSG msg{nullptr, next.message, next.wParam, next.lParam, now_, {}};
        // A swallowed message is neither dispatched nor recorded.
        if (target_ && target_->PreTranslate(msg)) continue;
        Dispatch(next.message, next.wParam, next.lParam);
    }
}

// With a 100 ms timer set at time 0, Advance(250) fires it at 100 and 200, leaves it due at 300
// and ends with the clock at 250.
void FakeWindow::Advance(DWORD ms)
{
    const DWORD end = now_ + ms;
    DeliverPosted();
    for (;;) {
        // The search starts afresh after each firing, since a handler may have set or killed
        // timers.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > end) continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == timers_.end()) break;
        now_ = next->second.due;
        // A window timer that is late fires once; its next period starts now.
        next->second.due = now_ + next->second.interval;
        // A new number puts the timer behind others due at the same moment. The timer is rearmed
        // before Dispatch because its handler may kill it, after which next is no longer valid.
        next->second.order = ++armed_;
        Dispatch(WM_TIMER, next->first, 0);
        DeliverPosted();
    }
    now_ = end;
}

LRESULT FakeWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(message, wParam, lParam); }

bool FakeWindow::Input(UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{nullptr, message, wParam, lParam, now_, {}};
    if (target_ && target_->PreTranslate(msg)) return false;
    Dispatch(message, wParam, lParam);
    return true;
}

UINT FakeWindow::TimerInterval(UINT_PTR id) const
{
    auto it = timers_.find(id);
    // Zero stands for a timer that is not armed.
    return it == timers_.end() ? 0 : it->second.interval;
}

std::vector<UINT> FakeWindow::DeliveredMessages() const
{
    std::vector<UINT> list;
    for (const Delivery& d : deliveries_) list.push_back(d.message);
    return list;
}

bool FakeWindow::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The time kept here is that of posting; Dispatch stamps the record with the time of delivery.
    posted_.push_back(Delivery{now_, message, wParam, lParam});
    return true;
}

UINT_PTR FakeWindow::SetTimer(UINT_PTR id, UINT milliseconds)
{
    if (id == 0) return 0;
    // Setting an id that is already armed replaces its interval and restarts its period from now.
    timers_[id] = Timer{milliseconds, now_ + milliseconds, ++armed_};
    operations_.push_back(Text("settimer %ld %ld", static_cast<long>(id), static_cast<long>(milliseconds)));
    return id;
}

bool FakeWindow::KillTimer(UINT_PTR id)
{
    // Noted even if no such timer exists; only the return value tells the difference.
    operations_.push_back(Text("killtimer %ld", static_cast<long>(id)));
    return timers_.erase(id) != 0;
}

void FakeWindow::Show(int command)
{
    visible = command != SW_HIDE;
    operations_.push_back(Text("show %ld", command));
}

RECT FakeWindow::CalcWindowRect(const RECT& c) const
{
    // With the default frame, a client area of 0,0,500,300 gives -3,-26,503,303.
    return RECT{c.left - frame.left, c.top - frame.top, c.right + frame.right, c.bottom + frame.bottom};
}

// Takes the outer rectangle and works back to the client area: with the default frame, 0,0,750,590
// leaves a client of 744 by 561 with its origin at 3,26. A rectangle smaller than the frame gives
// a client size of zero, not a negative one.
void FakeWindow::Move(const RECT& r)
{
    operations_.push_back(Text("move %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom));
    const RECT old = client;
    clientOrigin = POINT{r.left + frame.left, r.top + frame.top};
    client = RECT{0, 0, (r.right - r.left) - frame.left - frame.right, (r.bottom - r.top) - frame.top - frame.bottom};
    if (client.right < 0) client.right = 0;
    if (client.bottom < 0) client.bottom = 0;
    // A real move sends WM_SIZE at once when the size changed.
    if (client.right != old.right || client.bottom != old.bottom) {
        // Sent after client and clientOrigin are updated, so the handler already reads the new
        // geometry.
        Dispatch(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
}

void FakeWindow::Center()
{
    operations_.push_back("center");
    const long w = client.right + frame.left + frame.right;
    const long h = client.bottom + frame.top + frame.bottom;
    // Centres the outer window, then steps in by the frame. By default that is 506 by 329 on 1280
    // by 1000, giving a client origin of 390,361. The size stays the same, so no WM_SIZE follows.
    clientOrigin = POINT{(fullScreen.cx - w) / 2 + frame.left, (fullScreen.cy - h) / 2 + frame.top};
}

void FakeWindow::RestoreWindowState()
{
    visible = true;
    operations_.push_back("restore");
}

void FakeWindow::ShowControl(int controlId, bool show)
{
    controlsShown[controlId] = show;
    operations_.push_back(Text(show ? "control %ld show" : "control %ld hide", controlId));
}

void FakeWindow::SetIcon(HICON icon, bool big)
{
    icons[big] = icon;
    operations_.push_back(big ? "seticon big" : "seticon small");
}

bool FakeWindow::IsKeyDown(int virtualKey) const
{
    auto it = keys_.find(virtualKey);
    // A key that no test has set counts as up.
    return it != keys_.end() && it->second;
}

int FakeWindow::ShowMessageBox(const std::wstring& text, const std::wstring&, UINT type)
{
    messageBoxes.push_back(text);
    messageBoxTypes.push_back(type);
    return messageBoxAnswer;
}

bool FakeWindow::BrowseForFolder(const std::wstring&, std::wstring& folder)
{
    // On cancel the caller's folder keeps its value.
    if (folderAnswer.empty()) return false;
    folder = folderAnswer;
    return true;
}

}  // namespace fakes
