// The WebBrowser control hosted in a dialog without a framework: the control's window class
// (CExplorer1) and the client site the dialog gives it (COleControlSiteImpl), whose
// document-host handler gives each page a script object and turns off the browser's borders.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "base/win_handles.h"
#include "ui/browser_seam.h"
#include "ui/web_callback_sink.h"

namespace ui {

// Dispatch ids of the control's automation calls.
constexpr DISPID kDispNavigate = 104;
constexpr DISPID kDispDocument = 203;
constexpr DISPID kDispSilent = 551;

// The status of a NavigateError event as text: a string as it is, otherwise its integer value.
std::wstring NavigationStatusText(const VARIANT& status);

// OLE on the calling thread from Start to the end of the object: the WebBrowser controls are OLE
// objects and need it on the thread that hosts them.
class OleSession {
public:
    OleSession() = default;
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    ~OleSession()
    {
        if (started_) OleUninitialize();
    }
    bool Start()
    {
        if (!started_) started_ = SUCCEEDED(OleInitialize(nullptr));
        return started_;
    }

private:
    bool started_ = false;
};

}  // namespace ui

class COleControlSiteImpl : public IOleClientSite,
                            public IOleInPlaceSite,
                            public IOleInPlaceFrame,
                            public IDocHostUIHandler {
public:
    // A new site with one reference (the caller's); null when out of memory.
    static COleControlSiteImpl* CreateInstance(HWND container, IWebCallbackSink* callbackSink);

    void SetInPlaceObject(IOleInPlaceObject* object) { inPlace_ = object; }
    void SetPosition(const RECT& rect) { position_ = rect; }
    void SetEventSink(ui::IBrowserEventSink* sink, int controlId)
    {
        events_.sink = sink;
        events_.controlId = controlId;
    }
    IDispatch* EventDispatch() { return &events_; }
    IOleInPlaceActiveObject* ActiveObject() const { return activeObject_.Get(); }
    // Drops the references to the control that the site holds.
    void Detach();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow (of both the in-place site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT rect) override;
    // IOleInPlaceUIWindow, IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget**) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** dispatch) override;
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject**) override { return S_FALSE; }

private:
    // DWebBrowserEvents2 of the control, counted with the site.
    struct XEventSink : public IDispatch {
        COleControlSiteImpl* site = nullptr;
        ui::IBrowserEventSink* sink = nullptr;
        int controlId = 0;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return site->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return site->Release(); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                         UINT*) override;
    };

    COleControlSiteImpl(HWND container, IWebCallbackSink* callbackSink);
    virtual ~COleControlSiteImpl() = default;

    LONG references_ = 1;
    HWND container_;
    IWebCallbackSink* callbackSink_;
    RECT position_{};
    base::ComPtr<IOleInPlaceObject> inPlace_;
    base::ComPtr<IOleInPlaceActiveObject> activeObject_;
    XEventSink events_;
};

class CExplorer1 : public ui::IBrowser {
public:
    CExplorer1() = default;
    ~CExplorer1() override { Destroy(); }
    CExplorer1(const CExplorer1&) = delete;
    CExplorer1& operator=(const CExplorer1&) = delete;

    // Creates the control as a child of parent at rect, with the given control id; callbackSink
    // receives the script actions of its pages.
    bool Create(HWND parent, const RECT& rect, int controlId, IWebCallbackSink* callbackSink);
    // Creates the control in place of the dialog's placeholder with that id (its position and
    // place in the stacking order), and removes the placeholder.
    bool CreateInPlaceOf(HWND dialog, int controlId, IWebCallbackSink* callbackSink);
    void Destroy();
    HWND ControlWindow() const;
    // The control's in-place object, for the keyboard accelerators of the page.
    IOleInPlaceActiveObject* ActiveObject() const { return site_ ? site_->ActiveObject() : nullptr; }

    // Automation calls of the control.
    bool NavigateTo(const std::wstring& url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                    VARIANT* headers);
    base::ComPtr<IDispatch> get_Document();
    bool put_Silent(bool silent);

    // IBrowser
    void SetEventSink(ui::IBrowserEventSink* sink, int controlId) override;
    bool Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData) override;
    bool PutSilent(bool silent) override { return put_Silent(silent); }
    bool CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& arguments,
                          std::wstring& result) override;
    void Place(const RECT& rect) override;
    bool Exists() const override;

private:
    COleControlSiteImpl* site_ = nullptr;
    base::ComPtr<IOleObject> object_;
    base::ComPtr<IOleInPlaceObject> inPlace_;
    base::ComPtr<IDispatch> control_;
    base::ComPtr<IConnectionPoint> events_;
    DWORD cookie_ = 0;
    ui::IBrowserEventSink* pendingSink_ = nullptr;
    int pendingId_ = 0;
};
