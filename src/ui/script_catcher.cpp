/*
 * Implements the COM object through which page script hands a text to its host. Script first asks
 * for the id of a method name and then invokes that id; Invoke takes the string argument and
 * passes it to the sink. The object's lifetime is its reference count, and each living object also
 * holds one count on a module-wide lock.
 */
#include "ui/script_catcher.h"

#include <new>
#include <string>

const IID IID_IMorvathScriptCatcher = {0x387586BF, 0x6AD8, 0x4425, {0x94, 0xA1, 0x79, 0xB6, 0xEE, 0x84, 0xDF, 0x28}};

namespace ui {

namespace {
LONG moduleLocks = 0;
}

void LockModule() { InterlockedIncrement(&moduleLocks); }
void UnlockModule() { InterlockedDecrement(&moduleLocks); }
// Exchanging 0 for 0 changes nothing, so this is an atomic read of the counter.
long ModuleLockCount() { return InterlockedCompareExchange(&moduleLocks, 0, 0); }

}  // namespace ui

CMorvathScriptCatcher* CMorvathScriptCatcher::CreateInstance() { return new (std::nothrow) CMorvathScriptCatcher(); }

CMorvathScriptCatcher::CMorvathScriptCatcher() { ui::LockModule(); }

CMorvathScriptCatcher::~CMorvathScriptCatcher() { ui::UnlockModule(); }

HRESULT CMorvathScriptCatcher::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // One pointer answers all three interfaces, since they form a single inheritance chain.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IMorvathScriptCatcher)) {
        *object = static_cast<IMorvathScriptCatcher*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMorvathScriptCatcher::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CMorvathScriptCatcher::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CMorvathScriptCatcher::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CMorvathScriptCatcher::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    // The object has no type information; nothing in the program asks for it.
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CMorvathScriptCatcher::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (names == nullptr || ids == nullptr) return S_OK;
    for (UINT i = 0; i < count; ++i) {
        // The comparison is exact, including case.
        if (names[i] != nullptr && std::wstring(names[i]) == L"ExecuteOCXAction") {
            ids[i] = kExecuteOcxActionId;
            break;
        }
    }
    return S_OK;
}

HRESULT CMorvathScriptCatcher::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (id != kExecuteOcxActionId || params == nullptr || params->cArgs < 1 || params->rgvarg == nullptr) return S_OK;
    // Automation passes arguments last first, so element 0 is the last argument of the call, and
    // the only one when script passes a single text.
    const VARIANT& argument = params->rgvarg[0];
    if (argument.vt != VT_BSTR) return S_OK;
    // A copy: the dialog may keep the text after the script's string is gone.
    const std::wstring action = argument.bstrVal ? std::wstring(argument.bstrVal, SysStringLen(argument.bstrVal))
                                                 : std::wstring();
    // The sink is a borrowed pointer: clear it with SetSink(nullptr) before its owner goes away.
    // Without a sink the action is dropped and the script still sees success.
    if (sink_ != nullptr) sink_->ExecuteAction(action);
    return S_OK;
}
