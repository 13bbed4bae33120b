/*
 * Calls a function of a page's script through late-bound automation and turns what it returns into
 * text. The call goes from the document to its script object, looks up the function's id by name,
 * packs the strings into variants and invokes it. Only a successful call reaches the text
 * conversion, so a failure at any step leaves the caller's result alone.
 */
#include "ui/page_function.h"

#include <mshtml.h>

#include "base/format.h"
#include "base/win_handles.h"

namespace ui {

std::wstring ScriptResultText(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BSTR:
        // Taking the length from the BSTR keeps embedded null characters; a null BSTR counts as an
        // empty string.
        return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
    case VT_BOOL:
        // VARIANT_TRUE is -1, so true becomes "-1" and not "1".
        return base::Format(L"%d", static_cast<int>(value.boolVal));
    case VT_EMPTY:
    case VT_NULL:
        return L"0";
    case VT_I4:
    case VT_INT:
        return base::Format(L"%d", static_cast<int>(value.lVal));
    case VT_R8:
    case VT_R4: {
        // Script numbers that are not whole come as doubles: whole part, as text-to-integer would give.
        const double number = value.vt == VT_R8 ? value.dblVal : value.fltVal;
        // Casting a double outside the int range is undefined, so the range is tested first. NaN
        // fails both comparisons and gives "0" too.
        if (!(number > -2147483648.0 && number < 2147483648.0)) return L"0";
        // The cast drops the fraction towards zero: 2.9 gives "2" and -2.9 gives "-2".
        return base::Format(L"%d", static_cast<int>(number));
    }
    default: {
        // Other numbers: their 32-bit integer value, not whatever bytes share the variant's storage.
        VARIANT converted;
        VariantInit(&converted);
        // Converting into a separate variant leaves the caller's value unchanged. The VT_I4 result
        // owns no memory and needs no clearing.
        if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4))) return L"0";
        return base::Format(L"%d", static_cast<int>(converted.lVal));
    }
    }
}

bool CallScriptFunction(IDispatch* document, const std::wstring& name, const std::vector<std::wstring>& arguments,
                        std::wstring& result)
{
    if (document == nullptr) return false;
    base::ComPtr<IHTMLDocument2> html;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.GetAddressOf()))) || !html) {
        return false;
    }
    base::ComPtr<IDispatch> script;
    if (FAILED(html->get_Script(script.GetAddressOf())) || !script) return false;

    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    if (FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return false;

    // DISPPARAMS takes the arguments last first, so that the function sees them in array order.
    std::vector<VARIANT> list(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        // With three arguments, the first goes to list[2] and the last to list[0].
        VARIANT& v = list[arguments.size() - 1 - i];
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(arguments[i].data(), static_cast<UINT>(arguments[i].size()));
    }
    DISPPARAMS params{list.empty() ? nullptr : list.data(), nullptr, static_cast<UINT>(list.size()), 0};
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    const HRESULT hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &value, &exception, &argumentError);
    // The argument strings belong to this function, so they are freed whether or not the call
    // succeeded.
    for (VARIANT& v : list) VariantClear(&v);
    // SysFreeString accepts null, so the exception texts need no check when none were filled in.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    if (FAILED(hr)) {
        VariantClear(&value);
        return false;
    }
    result = ScriptResultText(value);
    VariantClear(&value);
    return true;
}

}  // namespace ui
