/*
 * Connects a dialog window to a C++ object and runs a modal loop over it. CreateFromTemplate hands
 * the object to DialogProc, which stores the pointer in the window at WM_INITDIALOG; later
 * messages find it there and pass to Deliver, which searches the message maps from the derived
 * class to the base. EndModalLoop and the destruction of the window both set loopEnded_, which
 * RunModalLoop tests before each wait.
 */
#include "ui/dialog.h"

#include <iterator>

namespace ui {

namespace {

// Messages whose answer a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
    case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON: case WM_INITDIALOG:
        return true;
    default:
        return false;
    }
}

}  // namespace

// constinit refuses to build unless the table is constant data, so it is filled before any
// constructor of a global object runs.
constinit const MessageMapEntry CDialogBase::messageEntries[] = {
    OnMessage<&CDialogBase::OnCloseMessage>(WM_CLOSE),
};
const MessageMap CDialogBase::messageMap{nullptr, messageEntries, std::size(messageEntries)};

CDialogBase::~CDialogBase()
{
    if (HWND window = realWindow_.Handle()) {
        // Cleared first, so the messages DestroyWindow sends find no object and no handler runs on
        // a dialog that is already being destroyed.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        DestroyWindow(window);
    }
}

bool CDialogBase::CreateFromTemplate(HWND parent, HMODULE module)
{
    // Reset because the end of an earlier window leaves it true, and a second run would then stop
    // at once.
    loopEnded_ = false;
    HWND window = CreateDialogParamW(module ? module : GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialogBase*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->realWindow_.Bind(window);
        self->window_ = &self->realWindow_;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CDialogBase*>(GetWindowLongPtrW(window, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the pointer; they
    // get default processing.
    if (self == nullptr) return FALSE;
    // The last message a window receives. The handle is dropped here, but window_ is cleared only
    // if it still points to the real window, not to an attached one.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->realWindow_.Bind(nullptr);
        if (self->window_ == &self->realWindow_) self->window_ = nullptr;
        self->loopEnded_ = true;
        return FALSE;
    }
    LRESULT result = 0;
    bool wantsDefault = false;
    if (!self->Deliver(message, wParam, lParam, result, wantsDefault) || wantsDefault) return FALSE;
    if (ReturnsDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

bool CDialogBase::Deliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, bool& wantsDefault)
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (std::size_t i = 0; i < map->count; ++i) {
            const MessageMapEntry& entry = map->entries[i];
            if (entry.message != message) continue;
            // Only the control id is compared; the notification code in the high word is ignored,
            // so the handler runs for each notification of that control.
            if (message == WM_COMMAND && entry.commandId != LOWORD(wParam)) continue;
            // Handlers can run inside one another (a move inside a handler sends WM_SIZE at once).
            const bool outer = defaultRequested_;
            defaultRequested_ = false;
            result = (this->*entry.handler)(wParam, lParam);
            wantsDefault = defaultRequested_;
            defaultRequested_ = outer;
            return true;
        }
    }
    return false;
}

BOOL CDialogBase::PreTranslateMessage(MSG*) { return FALSE; }

void CDialogBase::RunModalLoop()
{
    HWND window = realWindow_.Handle();
    while (!loopEnded_ && window != nullptr && IsWindow(window)) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Someone asked the thread to quit: leave the request for the outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got == -1) break;
        // The dialog sees a message first, then IsDialogMessageW handles keys such as Tab and
        // Enter. It dispatches what it processes itself, so such a message must not be dispatched
        // again below.
        if (PreTranslateMessage(&message)) continue;
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
}

void CDialogBase::EndModalLoop(int result)
{
    modalResult_ = result;
    loopEnded_ = true;
    // Wake the loop if it is waiting for a message.
    if (window_ != nullptr) window_->Post(WM_NULL, 0, 0);
}

LRESULT CDialogBase::OnCloseMessage(WPARAM, LPARAM)
{
    // Only ends the loop; RunModalLoop destroys the window after leaving it.
    EndModalLoop(IDCANCEL);
    return 0;
}

}  // namespace ui
