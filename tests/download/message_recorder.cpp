/*
 * Creates a message-only window and keeps, in arrival order, the messages in its number range that
 * reach it. WaitFor and PumpFor sleep until input arrives and then call Drain, whose dispatching
 * runs Procedure, which appends to messages_ and calls the callback. Nothing is recorded unless
 * the thread that made the recorder pumps.
 */
#include "download/message_recorder.h"

namespace testutil {
namespace {
const wchar_t kClassName[] = L"QuenloTestMessageRecorder";
}

MessageRecorder::MessageRecorder(UINT first, UINT last) : first_(first), last_(last)
{
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc);
    }();
    (void)registered;
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation find no pointer here yet, so Procedure hands them to
    // DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageRecorder::~MessageRecorder()
{
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK MessageRecorder::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MessageRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message >= self->first_ && message <= self->last_) {
        self->messages_.push_back({message, wParam, lParam});
        // The callback's reference points into messages_ and holds only until the next message is
        // recorded.
        if (self->callback_) self->callback_(self->messages_.back());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool MessageRecorder::Seen(UINT message, size_t from) const
{
    for (size_t i = from; i < messages_.size(); ++i) {
        if (messages_[i].message == message) return true;
    }
    return false;
}

bool MessageRecorder::WaitFor(UINT message, DWORD timeoutMs, size_t from)
{
    const DWORD start = GetTickCount();
    while (!Seen(message, from)) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_ALLINPUT);
        Drain();
    }
    return true;
}

void MessageRecorder::PumpFor(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (DWORD spent = 0; spent < milliseconds; spent = GetTickCount() - start) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - spent, QS_ALLINPUT);
        Drain();
    }
}

void MessageRecorder::Drain()
{
    MSG msg;
    // The null window takes messages for every window of this thread, not just the recorder's.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace testutil
