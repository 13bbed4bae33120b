/*
 * Turns browser operations into JSON lines on a loopback socket, and turns the lines that come
 * back into browser events, page actions and call results. Outgoing requests are built as node
 * trees, written by RelayLink::Send and then deleted by whoever built them. Incoming bytes collect
 * in input_, TakeLines cuts them into nodes owned by pending_, and Dispatch hands these out in
 * order of arrival. A page-function call reads the same socket and queue, takes out its own result
 * and leaves the rest for Dispatch. Connect must succeed before anything can be sent, and a lost
 * link also asks the dialog to close.
 */
#include "relay/relay_link.h"

#include <ws2tcpip.h>

#include <new>

#include "base/code_page.h"
#include "json/json_node.h"
#include "logging/logger.h"
#include "ui/page_function.h"

namespace relay {

namespace {

// Both messages go only to the link's own window: kMsgSocket is posted by Winsock, kMsgDispatch by
// Call for messages it left queued.
constexpr UINT kMsgSocket = WM_APP + 1;
constexpr UINT kMsgDispatch = WM_APP + 2;
constexpr wchar_t kWindowClass[] = L"QuenloRelayLink";
// A line longer than this is no message of the harness: the link is dropped rather than grown.
constexpr size_t kMaxLine = 4 * 1024 * 1024;

// The returned node still belongs to the object, so it must not be used after that object is
// deleted. A missing name and a node that is no object both give null.
const CJsonNode* Member(const CJsonNode& node, const wchar_t* name)
{
    if (node.GetKind() != JSON_OBJECT) return nullptr;
    const JsonMembers& members = node.GetMembers();
    auto found = members.find(name);
    return found == members.end() ? nullptr : found->second;
}

std::wstring Text(const CJsonNode& node, const wchar_t* name)
{
    const CJsonNode* value = Member(node, name);
    return value && value->GetKind() == JSON_STRING ? value->GetString() : std::wstring();
}

double Number(const CJsonNode& node, const wchar_t* name, double def)
{
    const CJsonNode* value = Member(node, name);
    return value && value->GetKind() == JSON_NUMBER ? value->GetNumber() : def;
}

std::string Utf8(const std::wstring& text) { return base::NarrowText(text, CP_UTF8); }

std::wstring Wide(const std::string& text) { return base::WidenText(text, CP_UTF8); }

// The caller owns the returned node and deletes it after sending. The members come by value, so
// adding op and browser leaves the caller's map unchanged.
CJsonNode* Message(const wchar_t* op, int wireId, JsonMembers members)
{
    members[L"op"] = new CJsonNode(op);
    members[L"browser"] = new CJsonNode(wireId);
    return new CJsonNode(members);
}

// The bytes of the post data the report channels hand over: a byte array, possibly by reference.
std::string PostBytes(const VARIANT* data)
{
    if (data == nullptr) return std::string();
    if (data->vt == (VT_BYREF | VT_VARIANT) && data->pvarVal != nullptr) data = data->pvarVal;
    if (data->vt != (VT_ARRAY | VT_UI1) || data->parray == nullptr) return std::string();
    SAFEARRAY* array = data->parray;
    // These starting values describe an empty range, so a failed bounds query ends in an empty
    // string.
    LONG low = 0;
    LONG high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    void* bytes = nullptr;
    if (high < low || FAILED(SafeArrayAccessData(array, &bytes))) return std::string();
    // Both bounds are inclusive, hence the + 1: bounds 0 and 4 cover five bytes.
    std::string out(static_cast<const char*>(bytes), static_cast<size_t>(high - low + 1));
    SafeArrayUnaccessData(array);
    return out;
}

std::wstring Hex(const std::string& bytes)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a signed char of 0xAF would be negative and index outside the
    // digits. Here it gives 10 and 15, so "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The Unix path of a local file, which the harness's browser can open; empty for addresses
// that are no drive path or outside Wine.
std::wstring UnixPath(const std::wstring& url)
{
    const bool drivePath = url.size() > 2 && url[1] == L':' && (url[2] == L'\\' || url[2] == L'/');
    if (!drivePath) return std::wstring();
    using Translate = char*(CDECL*)(const wchar_t*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Only Wine's kernel32 exports this function, so on Windows the lookup gives null and the path
    // stays empty.
    auto translate = kernel ? reinterpret_cast<Translate>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name"))) : nullptr;
    if (translate == nullptr) return std::wstring();
    char* path = translate(url.c_str());
    if (path == nullptr) return std::wstring();
    std::wstring out = Wide(path);
    // Wine allocates the returned path on the process heap, so it has to go back there and not
    // through free or delete.
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

void ByReference(VARIANT& outer, VARIANT* inner)
{
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = inner;
}

}  // namespace

// Rebuilds the script value as a VARIANT of the kind named by "type", so that ui::ScriptResultText
// can convert it. When "ok" is not the boolean true, text is left untouched. A "value" that does
// not fit its type falls back to an empty string, false or 0.
bool ResultText(const CJsonNode& message, std::wstring& text)
{
    const CJsonNode* ok = Member(message, L"ok");
    if (ok == nullptr || ok->GetKind() != JSON_BOOL || !ok->GetBool()) return false;
    // The script value as the script engine hands it back, then the product's conversion.
    const std::wstring type = Text(message, L"type");
    const CJsonNode* value = Member(message, L"value");
    VARIANT v;
    VariantInit(&v);
    if (type == L"string") {
        const std::wstring s = value && value->GetKind() == JSON_STRING ? value->GetString() : std::wstring();
        v.vt = VT_BSTR;
        // Allocating by length keeps any null characters inside the string.
        v.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    } else if (type == L"bool") {
        v.vt = VT_BOOL;
        v.boolVal = value && value->GetKind() == JSON_BOOL && value->GetBool() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == L"int") {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(Number(message, L"value", 0));
    } else if (type == L"double") {
        v.vt = VT_R8;
        v.dblVal = Number(message, L"value", 0);
    } else if (type == L"null") {
        v.vt = VT_NULL;
    } else if (type == L"none") {
        v.vt = VT_EMPTY;
    } else {
        // An object: the engine's object has no number behind it that the conversion could read.
        v.vt = VT_ERROR;
        v.scode = DISP_E_TYPEMISMATCH;
    }
    text = ui::ScriptResultText(v);
    // Frees the BSTR of the string case; the other kinds hold nothing to release.
    VariantClear(&v);
    return true;
}

// ---- EventParams

EventParams::EventParams(const CJsonNode& message)
{
    event_ = static_cast<DISPID>(Number(message, L"event", 0));
    const std::wstring url = Text(message, L"url");
    url_.vt = VT_BSTR;
    url_.bstrVal = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    frame_.vt = VT_BSTR;
    frame_.bstrVal = SysAllocString(L"");
    const CJsonNode* status = Member(message, L"status");
    // The status can arrive as text or as a number, and the handler gets the matching variant
    // type.
    if (status && status->GetKind() == JSON_STRING) {
        status_.vt = VT_BSTR;
        status_.bstrVal = SysAllocStringLen(status->GetString().data(), static_cast<UINT>(status->GetString().size()));
    } else {
        status_.vt = VT_I4;
        // Going through 64 bits lets an error code above the LONG range wrap to its signed form:
        // 2148270085 becomes -2146697211. Converting the double straight to LONG would be
        // undefined for such a value.
        status_.lVal = static_cast<LONG>(static_cast<long long>(Number(message, L"status", 0)));
    }
    // The control's own event has no browser object to give here: a null dispatch stands for it.
    if (event_ == ui::kEventNavigateError) {
        // The array starts zeroed, so setting the type alone makes this a null dispatch pointer.
        // Arguments run last first, which puts the first parameter at the highest index.
        args_[4].vt = VT_DISPATCH;
        ByReference(args_[3], &url_);
        ByReference(args_[2], &frame_);
        ByReference(args_[1], &status_);
        args_[0].vt = VT_BYREF | VT_BOOL;
        args_[0].pboolVal = &cancel_;
        params_.cArgs = 5;
    } else {
        args_[1].vt = VT_DISPATCH;
        ByReference(args_[0], &url_);
        params_.cArgs = 2;
    }
    params_.rgvarg = args_;
}

// Only the three values that own strings are cleared. The entries of args_ refer to them or to
// cancel_, or hold a null pointer, so they own nothing.
EventParams::~EventParams()
{
    VariantClear(&url_);
    VariantClear(&frame_);
    VariantClear(&status_);
}

// ---- RelayBrowser

void RelayBrowser::SetEventSink(ui::IBrowserEventSink* sink, int controlId)
{
    sink_ = sink;
    controlId_ = controlId;
}

void RelayBrowser::Deliver(EventParams& event)
{
    if (sink_ != nullptr) sink_->OnBrowserEvent(controlId_, event.Event(), event.Params());
}

// Sends the address with its headers and adds two optional members: "post", the body as hex
// because JSON text can't carry raw bytes, and "file", when the address is a drive path that Wine
// can translate. True means only that the line was sent; how the navigation ended comes back later
// as an event.
bool RelayBrowser::Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData)
{
    JsonMembers m;
    m[L"url"] = new CJsonNode(url);
    m[L"headers"] = new CJsonNode(headers);
    if (postData != nullptr) m[L"post"] = new CJsonNode(Hex(PostBytes(postData)));
    const std::wstring file = UnixPath(url);
    if (!file.empty()) m[L"file"] = new CJsonNode(file);
    CJsonNode* message = Message(L"navigate", wireId_, m);
    const bool sent = link_.Send(*message);
    delete message;
    return sent;
}

bool RelayBrowser::PutSilent(bool silent)
{
    JsonMembers m;
    m[L"value"] = new CJsonNode(silent);
    CJsonNode* message = Message(L"silent", wireId_, m);
    const bool sent = link_.Send(*message);
    delete message;
    return sent;
}

bool RelayBrowser::CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                                    std::wstring& result)
{
    return link_.Call(wireId_, name, arguments, result);
}

void RelayBrowser::Place(const RECT& rect)
{
    JsonMembers m;
    JsonItems r;
    for (LONG v : {rect.left, rect.top, rect.right, rect.bottom}) r.push_back(new CJsonNode(static_cast<int>(v)));
    m[L"rect"] = new CJsonNode(r);
    CJsonNode* message = Message(L"place", wireId_, m);
    link_.Send(*message);
    delete message;
}

bool RelayBrowser::Exists() const { return link_.Connected(); }

// ---- RelayLink

RelayLink::RelayLink() = default;

// Order matters: the socket is closed while Winsock is still running, and WSACleanup comes last.
// Disconnect is used instead of Lost so that tearing down the link does not post a close to the
// dialog. DestroyWindow works only on the thread that created the window, the one that called
// Connect.
RelayLink::~RelayLink()
{
    Disconnect();
    for (CJsonNode* node : pending_) delete node;
    if (window_ != nullptr) DestroyWindow(window_);
    if (winsock_) WSACleanup();
}

// Winsock and the window are set up once and kept when a later step fails, so another attempt
// reuses them. socket_ is set only after every step has succeeded, so Connected() never reports a
// half-made link.
bool RelayLink::Connect(int port)
{
    if (port <= 0 || port > 65535) return false;
    if (!winsock_) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
        winsock_ = true;
    }
    if (window_ == nullptr) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        // The result is not checked because registration fails when the class already exists, and
        // the window can then still be created from it.
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        if (window_ == nullptr) return false;
        // Messages sent during creation arrive before this pointer is set; WindowProc finds null
        // and passes them to the default handler.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // The harness shows the program's local files: it is on this machine, and nowhere else.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return false;
    }
    BOOL noDelay = TRUE;
    // Sends short lines at once instead of letting TCP hold them back to merge with later ones.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    // This also makes the socket non-blocking, so it comes after the blocking connect. Send and
    // ReadAvailable rely on it when they test for WSAEWOULDBLOCK.
    if (WSAAsyncSelect(s, window_, kMsgSocket, FD_READ | FD_CLOSE) != 0) {
        closesocket(s);
        return false;
    }
    socket_ = s;
    return true;
}

void RelayLink::Disconnect()
{
    if (socket_ == INVALID_SOCKET) return;
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

// Acts once per connection: the first call clears socket_, so a second one, as on the FD_CLOSE
// path, returns at once. The close is posted rather than sent, so the code now running returns
// before the dialog handles it.
void RelayLink::Lost()
{
    if (socket_ == INVALID_SOCKET) return;
    Disconnect();
    CLogger::Log(L"RelayLink::Lost", __LINE__, false, L"Relay: the harness closed the connection");
    HWND window = closeTarget_ != nullptr ? closeTarget_->Handle() : nullptr;
    if (window != nullptr && IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
}

// Loops because the non-blocking socket may take only part of the line. A full send buffer is
// waited on for up to 5 seconds at a time. After any other failure the link is given up, since the
// rest of a half-sent line would run into the next message.
bool RelayLink::Send(const CJsonNode& message)
{
    if (socket_ == INVALID_SOCKET) return false;
    std::string line = Utf8(message.ToText());
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        const int n = send(socket_, line.data() + done, static_cast<int>(line.size() - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket_, &writable);
            timeval wait{5, 0};
            if (select(0, nullptr, &writable, nullptr, &wait) == 1) continue;
        }
        Lost();
        return false;
    }
    return true;
}

// A connection closed by the peer also counts as readable, and the following recv then reports the
// end. The time is split into seconds and microseconds: 1500 ms becomes 1 and 500000.
bool RelayLink::WaitReadable(DWORD ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

// Reads until the socket has nothing more and queues the complete lines. False means the link is
// gone, yet lines that arrived before the end are in pending_ and can still be dispatched.
bool RelayLink::ReadAvailable()
{
    char buffer[16384];
    for (;;) {
        const int n = recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0) {
            input_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) break;
        TakeLines();
        Lost();
        return false;
    }
    TakeLines();
    // Checked after the complete lines are removed, so only an unfinished line counts towards the
    // limit, not a burst of many short messages.
    if (input_.size() > kMaxLine) {
        input_.clear();
        Lost();
        return false;
    }
    return true;
}

// Cuts at the newline byte before decoding. No multi-byte UTF-8 character contains that byte, so a
// character split between two reads is whole again by the time its line is complete. With two full
// lines and the start of a third, two nodes are queued and the start stays in input_.
void RelayLink::TakeLines()
{
    size_t start = 0;
    for (size_t end; (end = input_.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::wstring text = Wide(input_.substr(start, end - start));
        CJsonNode* node = CJsonNode::ParseDocument(text.c_str());
        if (node == nullptr || node->GetKind() != JSON_OBJECT) {
            CLogger::Log(L"RelayLink::TakeLines", __LINE__, false, L"Relay: ignored a line that is no message");
            delete node;
            continue;
        }
        pending_.push_back(node);
    }
    input_.erase(0, start);
}

// Blocks without running a message loop, so no window message is handled while it waits. It
// matches the answer by id and leaves every other message queued in its order.
bool RelayLink::Call(int wireId, const std::wstring& name, const std::vector<std::wstring>& arguments,
                     std::wstring& result)
{
    if (socket_ == INVALID_SOCKET) return false;
    const long id = ++nextCall_;
    JsonMembers m;
    m[L"id"] = new CJsonNode(id);
    m[L"name"] = new CJsonNode(name);
    JsonItems args;
    for (const std::wstring& a : arguments) args.push_back(new CJsonNode(a));
    m[L"args"] = new CJsonNode(args);
    CJsonNode* message = Message(L"call", wireId, m);
    const bool sent = Send(*message);
    delete message;
    if (!sent) return false;

    const DWORD started = GetTickCount();
    bool answered = false;
    bool ok = false;
    // Counts the queue entries already checked. It stays valid between reads because new messages
    // are only added at the back.
    size_t seen = 0;
    while (!answered) {
        // Everything else that arrives while the page works waits for the window to dispatch it.
        for (; seen < pending_.size(); ++seen) {
            CJsonNode* node = pending_[seen];
            // Ids start at 1, so a result without an id reads as -1 and matches no call. A late
            // answer to an earlier call has a smaller id and is passed over too.
            if (Text(*node, L"op") != L"result" || Number(*node, L"id", -1) != id) continue;
            ok = ResultText(*node, result);
            delete node;
            pending_.erase(pending_.begin() + static_cast<long>(seen));
            answered = true;
            break;
        }
        if (answered) break;
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to
        // zero.
        const DWORD elapsed = GetTickCount() - started;
        if (socket_ == INVALID_SOCKET || elapsed >= kCallTimeoutMs) break;
        if (WaitReadable(kCallTimeoutMs - elapsed) && !ReadAvailable()) break;
    }
    if (!answered) {
        CLogger::Log(L"RelayLink::Call", __LINE__, false, L"Relay: no answer for the page function %s", name);
    }
    // The bytes behind these messages have already been read, so no new socket message can be
    // counted on to get them dispatched.
    if (!pending_.empty() && window_ != nullptr) PostMessageW(window_, kMsgDispatch, 0, 0);
    return answered && ok;
}

void RelayLink::Dispatch()
{
    // A handler that runs a modal loop (a message box) must not start a second round here.
    if (dispatching_) return;
    dispatching_ = true;
    while (!pending_.empty()) {
        CJsonNode* node = pending_.front();
        // Taken out of the queue before any handler runs, because a handler may make a
        // page-function call that reads into pending_ and erases from it.
        pending_.pop_front();
        const std::wstring op = Text(*node, L"op");
        const int wireId = static_cast<int>(Number(*node, L"browser", 0));
        if (op == L"event") {
            EventParams event(*node);
            for (RelayBrowser* browser : browsers_) {
                if (browser->WireId() == wireId) browser->Deliver(event);
            }
        } else if (op == L"action") {
            // As the script object does: only a text reaches the dialog.
            const CJsonNode* text = Member(*node, L"text");
            if (actionSink_ != nullptr && text != nullptr && text->GetKind() == JSON_STRING) {
                actionSink_->ExecuteAction(text->GetString());
            }
        }
        // A result nobody waits for any more (its call timed out) is dropped.
        delete node;
    }
    dispatching_ = false;
}

LRESULT CALLBACK RelayLink::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* link = reinterpret_cast<RelayLink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (link != nullptr && message == kMsgSocket) {
        // Notifications for a socket closed meanwhile can still be in the message queue; comparing
        // the handle drops them.
        if (static_cast<SOCKET>(wParam) == link->socket_) {
            // The last data may arrive together with the close, so it is read and dispatched
            // before the loss is recorded.
            if (WSAGETSELECTEVENT(lParam) == FD_CLOSE) {
                link->ReadAvailable();
                link->Dispatch();
                link->Lost();
            } else if (link->ReadAvailable()) {
                link->Dispatch();
            } else {
                // The link is gone, but messages received before that still reach their handlers.
                link->Dispatch();
            }
        }
        return 0;
    }
    if (link != nullptr && message == kMsgDispatch) {
        link->Dispatch();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace relay
