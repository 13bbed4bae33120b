// The object a page finds as window.external: one method, ExecuteOCXAction(text), which hands
// the text to the hosting dialog.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "ui/web_callback_sink.h"

// The script object's dual interface: IDispatch with nothing added.
struct IMorvathScriptCatcher : public IDispatch {};
__CRT_UUID_DECL(IMorvathScriptCatcher, 0x387586bf, 0x6ad8, 0x4425, 0x94, 0xa1, 0x79, 0xb6, 0xee, 0x84, 0xdf, 0x28)
extern const IID IID_IMorvathScriptCatcher;

namespace ui {

// The lock that the program's COM objects hold on the module while they exist.
void LockModule();
void UnlockModule();
long ModuleLockCount();

}  // namespace ui

class CMorvathScriptCatcher : public IMorvathScriptCatcher {
public:
    static constexpr DISPID kExecuteOcxActionId = 299;

    // A new object with count 0; the creator's first QueryInterface takes the first reference.
    // Null when out of memory.
    static CMorvathScriptCatcher* CreateInstance();

    void SetSink(IWebCallbackSink* sink) { sink_ = sink; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

private:
    CMorvathScriptCatcher();
    virtual ~CMorvathScriptCatcher();

    LONG references_ = 0;
    IWebCallbackSink* sink_ = nullptr;
};
