/*
 * Stands in for the browser control in dialog tests. Calls from the dialog are recorded and, if a
 * journal is set, also noted in the fake window's record, so one sequence shows the order across
 * both. In the other direction, a test raises navigation events, which are packed as automation
 * arguments and handed to the sink synchronously.
 */
#include "ui/fake_browser.h"

#include <algorithm>
#include <cstdio>

namespace fakes {

namespace {
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}
}  // namespace

void FakeBrowser::Note(const std::string& what)
{
    if (journal) journal->Note(name + " " + what);
}

bool FakeBrowser::Navigate(const std::wstring& url, const std::wstring& headers, const VARIANT* postData)
{
    // Recorded even when navigateAnswer makes the call fail. Only the presence of post data is
    // kept, since the variant belongs to the caller.
    navigations.push_back(Navigation{url, headers, postData != nullptr});
    Note("navigate " + Narrow(url));
    return navigateAnswer;
}

bool FakeBrowser::PutSilent(bool s)
{
    ++silentCalls;
    silent = s;
    Note(s ? "silent" : "not silent");
    return true;
}

void FakeBrowser::Place(const RECT& rect)
{
    places.push_back(rect);
    char text[96];
    std::snprintf(text, sizeof text, "place %ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
    Note(text);
}

bool FakeBrowser::CallPageFunction(const std::wstring& function, const std::vector<std::wstring>& arguments,
                                   std::wstring& result)
{
    calls.push_back(Call{function, arguments});
    Note("call " + Narrow(function));
    auto it = functions_.find(function);
    // A call to a missing function stays on record, and result is left untouched.
    if (it == functions_.end()) return false;
    result = it->second;
    return true;
}

// Takes the arguments in script order and reverses the caller's vector in place: {pDisp, URL} goes
// out as {URL, pDisp}. Without a sink the event is dropped.
void FakeBrowser::Raise(DISPID event, std::vector<VARIANT>& arguments)
{
    // DISPPARAMS holds the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    if (sink) sink->OnBrowserEvent(controlId, event, params);
}

void FakeBrowser::CompleteNavigation(const std::wstring& url)
{
    BSTR text = SysAllocString(url.c_str());
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = text;
    VARIANT disp;
    VariantInit(&disp);
    disp.vt = VT_DISPATCH;
    disp.pdispVal = nullptr;
    // NavigateComplete2(pDisp, URL): the address comes by reference.
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    // Points at a local whose string is freed after Raise, so a handler must copy the address if
    // it wants to keep it.
    byRef.pvarVal = &address;
    std::vector<VARIANT> args{disp, byRef};
    Raise(ui::kEventNavigateComplete2, args);
    SysFreeString(text);
}

void FakeBrowser::FailNavigation(VARIANT statusCode, const std::wstring& url)
{
    // NavigateError(pDisp, URL, Frame, StatusCode, Cancel): all but pDisp by reference.
    BSTR text = SysAllocString(url.c_str());
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = text;
    VARIANT frame;
    VariantInit(&frame);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT a0, a1, a2, a3, a4;
    VariantInit(&a0);
    a0.vt = VT_DISPATCH;
    a0.pdispVal = nullptr;
    VariantInit(&a1);
    a1.vt = VT_BYREF | VT_VARIANT;
    a1.pvarVal = &address;
    VariantInit(&a2);
    a2.vt = VT_BYREF | VT_VARIANT;
    a2.pvarVal = &frame;
    VariantInit(&a3);
    a3.vt = VT_BYREF | VT_VARIANT;
    // Refers to this function's own copy of the variant; a string inside it still belongs to the
    // test and is not freed here.
    a3.pvarVal = &statusCode;
    VariantInit(&a4);
    a4.vt = VT_BYREF | VT_BOOL;
    // A handler may write to the flag, but the value is not read back.
    a4.pboolVal = &cancel;
    std::vector<VARIANT> args{a0, a1, a2, a3, a4};
    Raise(ui::kEventNavigateError, args);
    SysFreeString(text);
}

void FakeBrowser::BlockThirdPartyUrl()
{
    std::vector<VARIANT> args;
    Raise(ui::kEventThirdPartyUrlBlocked, args);
}

}  // namespace fakes
