/*
 * Hosts the WebBrowser control inside a window and drives it through IDispatch calls by number.
 * COleControlSiteImpl is the container's side: the control asks it for the window, the rectangle,
 * the frame and the object for page scripts, and its nested sink forwards browser events with the
 * control id. CExplorer1 holds the control itself: Create makes the site, activates the control in
 * it and connects the events, and Destroy takes this apart again. Until Create has succeeded,
 * NavigateTo and put_Silent return false and get_Document gives null.
 */
#include "ui/explorer.h"

#include <exdispid.h>
#include <new>

#include "base/format.h"
#include "logging/logger.h"
#include "ui/page_function.h"
#include "ui/script_catcher.h"

namespace ui {

std::wstring NavigationStatusText(const VARIANT& status)
{
    const VARIANT* value = &status;
    // Event arguments can arrive as a reference to another variant; one such level is unwrapped
    // before the type is looked at.
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr) value = value->pvarVal;
    if (value->vt == VT_BSTR) {
        // A null BSTR stands for an empty string, and SysStringLen gives its stored length without
        // searching for a null.
        return value->bstrVal ? std::wstring(value->bstrVal, SysStringLen(value->bstrVal)) : std::wstring();
    }
    if (value->vt == (VT_BYREF | VT_I4) && value->plVal != nullptr) return base::Format(L"%d", static_cast<int>(*value->plVal));
    // Other types are read as a 32-bit integer: a VT_I4 holding 404 gives "404".
    return base::Format(L"%d", static_cast<int>(value->lVal));
}

}  // namespace ui

// ---- COleControlSiteImpl

COleControlSiteImpl* COleControlSiteImpl::CreateInstance(HWND container, IWebCallbackSink* callbackSink)
{
    // Gives null instead of throwing when memory runs out; CExplorer1::Create tests for that.
    return new (std::nothrow) COleControlSiteImpl(container, callbackSink);
}

COleControlSiteImpl::COleControlSiteImpl(HWND container, IWebCallbackSink* callbackSink)
    : container_(container), callbackSink_(callbackSink)
{
    events_.site = this;
}

void COleControlSiteImpl::Detach()
{
    // The control holds the site and the site holds the control, so these references must go for
    // either to be freed. The site may live on while others still hold it; with sink null, later
    // events are dropped.
    inPlace_.Reset();
    activeObject_.Reset();
    events_.sink = nullptr;
}

HRESULT COleControlSiteImpl::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // COM requires the same pointer for each IUnknown request on an object. The class reaches
    // IUnknown through several bases, so the IOleClientSite one is used throughout.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
        *object = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
        *object = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IID_IDocHostUIHandler)) {
        *object = static_cast<IDocHostUIHandler*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG COleControlSiteImpl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG COleControlSiteImpl::Release()
{
    // The count is kept in a local because no member may be touched after delete.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT COleControlSiteImpl::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT COleControlSiteImpl::GetContainer(IOleContainer** container)
{
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleControlSiteImpl::GetWindow(HWND* window)
{
    if (window == nullptr) return E_POINTER;
    *window = container_;
    return S_OK;
}

HRESULT COleControlSiteImpl::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                              LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame pointer goes out with a reference of its own, which the caller releases.
        AddRef();
    }
    // A null document window tells the control that the frame window is also its document window.
    if (document) *document = nullptr;
    if (position) *position = position_;
    if (clip) *clip = position_;
    if (info) {
        info->fMDIApp = FALSE;
        info->hwndFrame = container_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT COleControlSiteImpl::OnPosRectChange(LPCRECT rect)
{
    if (rect == nullptr) return E_POINTER;
    position_ = *rect;
    // The rectangle the control asks for is granted unchanged and confirmed through
    // SetObjectRects. During activation inPlace_ is not set yet, so only position_ is updated.
    if (inPlace_) inPlace_->SetObjectRects(rect, rect);
    return S_OK;
}

HRESULT COleControlSiteImpl::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR)
{
    activeObject_ = object;
    return S_OK;
}

HRESULT COleControlSiteImpl::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (info != nullptr) info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER;
    return S_OK;
}

HRESULT COleControlSiteImpl::GetExternal(IDispatch** dispatch)
{
    if (dispatch == nullptr) return E_POINTER;
    *dispatch = nullptr;
    // Page scripts reach this object as window.external. Each call makes a new one and gives it
    // the callback sink passed to Create.
    CMorvathScriptCatcher* object = CMorvathScriptCatcher::CreateInstance();
    if (object == nullptr) {
        CLogger::Log(L"COleControlSiteImpl::XDocHostUIHandler::GetExternal", __LINE__, false,
                     L"Can't create IDispatch object for the web document");
        return E_NOTIMPL;
    }
    object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch));
    object->SetSink(callbackSink_);
    return S_OK;
}

HRESULT COleControlSiteImpl::XEventSink::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // DWebBrowserEvents2 is a pure dispatch interface without methods of its own in the table, so
    // the IDispatch pointer serves for it too.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleControlSiteImpl::XEventSink::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT COleControlSiteImpl::XEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                                EXCEPINFO*, UINT*)
{
    // Without a sink, before one is set or after Detach, the event still counts as handled.
    if (sink == nullptr) return S_OK;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // OnBrowserEvent takes a reference, so a null params is replaced by an empty argument list.
    sink->OnBrowserEvent(controlId, id, params ? *params : none);
    return S_OK;
}

// ---- CExplorer1

bool CExplorer1::Create(HWND parent, const RECT& rect, int controlId, IWebCallbackSink* callbackSink)
{
    // A second Create replaces the first control instead of leaking it.
    Destroy();
    site_ = COleControlSiteImpl::CreateInstance(parent, callbackSink);
    if (site_ == nullptr) return false;
    // Needed before activation: the control calls GetWindowContext from inside DoVerb and takes
    // its rectangle from there.
    site_->SetPosition(rect);
    // Hands over a sink that was set before the site existed, so it is in place when the events
    // are connected below.
    site_->SetEventSink(pendingSink_, pendingId_);

    HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(object_.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    if (SUCCEEDED(hr)) {
        OleSetContainedObject(object_.Get(), TRUE);
        RECT position = rect;
        hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, parent,
                             &position);
    }
    // Each step runs only if those before it succeeded, so hr keeps the first failure for the test
    // below.
    if (SUCCEEDED(hr)) hr = object_.As(&inPlace_);
    if (SUCCEEDED(hr)) hr = object_.As(&control_);
    if (FAILED(hr)) {
        CLogger::Log(L"CExplorer1::Create", __LINE__, false, L"WebBrowser control %d not created: 0x%08x", controlId,
                     static_cast<unsigned>(hr));
        // Destroy tests each pointer, so it can also clean up a half-built control.
        Destroy();
        return false;
    }
    site_->SetInPlaceObject(inPlace_.Get());
    inPlace_->SetObjectRects(&rect, &rect);
    // Gives the control's window the dialog id, so GetDlgItem can find it.
    if (HWND window = ControlWindow()) SetWindowLongPtrW(window, GWLP_ID, controlId);

    base::ComPtr<IConnectionPointContainer> points;
    // Events are not a condition for success: if the connection fails, Create still returns true
    // and the control works without reporting any.
    if (SUCCEEDED(object_.As(&points)) && SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_))) {
        if (FAILED(events_->Advise(site_->EventDispatch(), &cookie_))) {
            // Emptied so that Destroy does not call Unadvise with a cookie that was never issued.
            events_.Reset();
            cookie_ = 0;
        }
    }
    return true;
}

bool CExplorer1::CreateInPlaceOf(HWND dialog, int controlId, IWebCallbackSink* callbackSink)
{
    HWND placeholder = GetDlgItem(dialog, controlId);
    RECT rect{};
    if (placeholder != nullptr) {
        GetWindowRect(placeholder, &rect);
        // The two points are the rectangle's corners, converted from screen to the dialog's client
        // coordinates. Without a placeholder the rectangle stays empty and Place can set it later.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    }
    // On failure the placeholder is still there, as it is destroyed only after the control exists.
    if (!Create(dialog, rect, controlId, callbackSink)) return false;
    if (placeholder != nullptr) {
        // The control takes the placeholder's place in the stacking order.
        if (HWND window = ControlWindow()) {
            SetWindowPos(window, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        DestroyWindow(placeholder);
    }
    return true;
}

void CExplorer1::Destroy()
{
    // Events are disconnected first, so closing the control cannot call into the dialog any more.
    if (events_) {
        events_->Unadvise(cookie_);
        events_.Reset();
        cookie_ = 0;
    }
    if (inPlace_) inPlace_->InPlaceDeactivate();
    if (object_) {
        object_->Close(OLECLOSE_NOSAVE);
        // Makes the control let go of the site before the site's own reference is released below.
        object_->SetClientSite(nullptr);
    }
    control_.Reset();
    inPlace_.Reset();
    object_.Reset();
    if (site_ != nullptr) {
        site_->Detach();
        site_->Release();
        site_ = nullptr;
    }
}

HWND CExplorer1::ControlWindow() const
{
    HWND window = nullptr;
    if (inPlace_) inPlace_->GetWindow(&window);
    return window;
}

void CExplorer1::SetEventSink(ui::IBrowserEventSink* sink, int controlId)
{
    // Remembered even when a site exists, because Destroy discards the site and the next Create
    // needs the sink again.
    pendingSink_ = sink;
    pendingId_ = controlId;
    if (site_ != nullptr) site_->SetEventSink(sink, controlId);
}

bool CExplorer1::NavigateTo(const std::wstring& url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                            VARIANT* headers)
{
    if (!control_) return false;
    // An absent optional argument goes as an empty variant by reference.
    VARIANT empty[4];
    VARIANT* given[4] = {flags, targetFrame, postData, headers};
    VARIANT args[5];
    for (int i = 0; i < 4; ++i) {
        VariantInit(&empty[i]);
        // IDispatch takes arguments in reverse: flags (i = 0) goes to args[3], targetFrame to
        // args[2], postData to args[1], headers (i = 3) to args[0], and the address, the first
        // parameter, to args[4].
        VARIANT& arg = args[3 - i];  // last first
        VariantInit(&arg);
        arg.vt = VT_BYREF | VT_VARIANT;
        arg.pvarVal = given[i] ? given[i] : &empty[i];
    }
    VariantInit(&args[4]);
    args[4].vt = VT_BSTR;
    args[4].bstrVal = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    DISPPARAMS params{args, nullptr, 5, 0};
    const HRESULT hr = control_->Invoke(ui::kDispNavigate, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                        nullptr, nullptr, nullptr);
    // Only this string belongs to the call. The other four arguments point to variants of the
    // caller or to empty, so they are not cleared here.
    SysFreeString(args[4].bstrVal);
    if (FAILED(hr)) {
        CLogger::Log(L"CExplorer1::Navigate", __LINE__, false, L"Navigate to %s failed: 0x%08x", url,
                     static_cast<unsigned>(hr));
    }
    return SUCCEEDED(hr);
}

base::ComPtr<IDispatch> CExplorer1::get_Document()
{
    base::ComPtr<IDispatch> document;
    if (!control_) return document;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(control_->Invoke(ui::kDispDocument, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                   &value, nullptr, nullptr)) &&
        value.vt == VT_DISPATCH) {
        document = value.pdispVal;
    }
    // Gives up the variant's own reference, so document must hold one of its own by now.
    VariantClear(&value);
    return document;
}

bool CExplorer1::put_Silent(bool silent)
{
    if (!control_) return false;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = silent ? VARIANT_TRUE : VARIANT_FALSE;
    // A property put must pass its value as the named argument DISPID_PROPERTYPUT, hence one
    // argument and one name.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return SUCCEEDED(control_->Invoke(ui::kDispSilent, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                      nullptr, nullptr, nullptr));
}

bool CExplorer1::Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData)
{
    VARIANT headerValue;
    VariantInit(&headerValue);
    if (!headers.empty()) {
        headerValue.vt = VT_BSTR;
        headerValue.bstrVal = SysAllocStringLen(headers.data(), static_cast<UINT>(headers.size()));
    }
    VARIANT post;
    VariantInit(&post);
    // Copies the data, the byte array included, because NavigateTo takes a variant that is not
    // const. The caller's own stays untouched and remains the caller's to clear.
    if (postData != nullptr) VariantCopy(&post, const_cast<VARIANT*>(postData));
    const bool ok = NavigateTo(url, nullptr, nullptr, postData ? &post : nullptr, headers.empty() ? nullptr : &headerValue);
    // Both variants were passed by reference, so they may be cleared only after NavigateTo
    // returns.
    VariantClear(&post);
    VariantClear(&headerValue);
    return ok;
}

bool CExplorer1::CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                                  std::wstring& result)
{
    // Fetched anew for each call, since a navigation can replace the document.
    base::ComPtr<IDispatch> document = get_Document();
    return ui::CallScriptFunction(document.Get(), name, arguments, result);
}

void CExplorer1::Place(const RECT& rect)
{
    // The site must remember the rectangle too, as it reports it in GetWindowContext;
    // SetObjectRects is what moves the control.
    if (site_) site_->SetPosition(rect);
    if (inPlace_) inPlace_->SetObjectRects(&rect, &rect);
}

bool CExplorer1::Exists() const
{
    HWND window = ControlWindow();
    // The handle alone does not prove it: the window may already have been destroyed along with
    // its parent.
    return window != nullptr && IsWindow(window);
}
