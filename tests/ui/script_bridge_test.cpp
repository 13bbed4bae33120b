/*
 * Checks both directions between a web page's script and the program. The ScriptCatcher tests
 * drive the object that receives a script's calls through IDispatch and passes string arguments on
 * to a sink. The CallScriptFunction tests go the other way: the call takes a document, asks it for
 * its script object, looks a function up by name, invokes it and turns the answer into text.
 * FakeDocument and FakeScript play the page there. They live on the stack and only count their
 * references, so a count that is back at 1 shows that the call released what it took.
 */
#include <gtest/gtest.h>
#include <mshtml.h>

#include <map>
#include <string>
#include <vector>

#include "ui/page_function.h"
#include "ui/script_catcher.h"

namespace {

struct RecordingSink : IWebCallbackSink {
    std::vector<std::wstring> actions;
    void ExecuteAction(const std::wstring& action) override { actions.push_back(action); }
};

// The returned VARIANT owns the new string. Copying the struct copies only the pointer, so
// VariantClear must run on exactly one of the copies.
VARIANT Bstr(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Int(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

TEST(ScriptCatcher, CountsReferencesAndHoldsTheModuleWhileItLives)
{
    // The lock count belongs to the whole module, so the test compares with the value found at the
    // start instead of with fixed numbers.
    const long locks = ui::ModuleLockCount();
    CMorvathScriptCatcher* object = CMorvathScriptCatcher::CreateInstance();
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(locks + 1, ui::ModuleLockCount());

    // A new object starts with no references: this query makes it 1 and the three in the loop make
    // it 4, which is why the first Release below returns 3.
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    for (REFIID iid : {IID_IUnknown, IID_IDispatch, IID_IMorvathScriptCatcher}) {
        void* same = nullptr;
        EXPECT_EQ(S_OK, object->QueryInterface(iid, &same));
        // All three interfaces must come back as the same pointer. COM requires this at least for
        // IUnknown, whose address is an object's identity.
        EXPECT_EQ(static_cast<void*>(dispatch), same);
    }
    EXPECT_EQ(3u, dispatch->Release());
    for (REFIID iid : {IID_IOleObject, IID_IHTMLDocument2, IID_IPersist}) {
        // A non-null start value shows that a refused query clears the caller's pointer.
        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(iid, &other));
        EXPECT_EQ(nullptr, other);
    }
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IDispatch, nullptr));

    UINT count = 5;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(E_POINTER, dispatch->GetTypeInfoCount(nullptr));

    EXPECT_EQ(2u, dispatch->Release());
    EXPECT_EQ(1u, dispatch->Release());
    EXPECT_EQ(locks + 1, ui::ModuleLockCount());
    // The last Release ends the object and gives its module lock back, so neither pointer may be
    // used after it.
    EXPECT_EQ(0u, dispatch->Release());
    EXPECT_EQ(locks, ui::ModuleLockCount());
}

TEST(ScriptCatcher, OnlyTheExactMethodNameGetsAnId)
{
    CMorvathScriptCatcher* object = CMorvathScriptCatcher::CreateInstance();
    // CreateInstance hands out an object without references. This AddRef makes the Release at the
    // end the one that destroys it.
    object->AddRef();
    struct Case {
        std::vector<const wchar_t*> names;
        std::vector<DISPID> ids;  // after the call; -7 is what was there before
    };
    const std::vector<Case> cases = {
        {{L"ExecuteOCXAction"}, {299}},
        {{L"executeOCXAction"}, {-7}},
        {{L"ExecuteOCXActionX"}, {-7}},
        {{L"Other", L"ExecuteOCXAction", L"ExecuteOCXAction"}, {-7, 299, -7}},  // the first match ends the search
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<LPOLESTR> names;
        for (const wchar_t* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
        std::vector<DISPID> ids(c.names.size(), -7);
        // The call returns S_OK even when no name matches, so only the unchanged -7 tells a caller
        // that there is no id.
        EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()));
        EXPECT_EQ(c.ids, ids);
    }
    // A null name array with a count of 1 must be tolerated and must leave the id as it was.
    DISPID id = -7;
    EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id));
    EXPECT_EQ(-7, id);
    object->Release();
}

TEST(ScriptCatcher, InvokeHandsAStringArgumentOfMethod299ToTheSink)
{
    RecordingSink sink;
    CMorvathScriptCatcher* object = CMorvathScriptCatcher::CreateInstance();
    object->AddRef();
    object->SetSink(&sink);

    struct Case {
        DISPID id;
        std::vector<VARIANT> args;  // as DISPPARAMS holds them: last script argument first
        std::vector<std::wstring> reached;
    };
    std::vector<Case> cases;
    cases.push_back({299, {Bstr(L"goToInstall")}, {L"goToInstall"}});
    cases.push_back({299, {Bstr(L"")}, {L""}});
    cases.push_back({299, {Int(5)}, {}});
    cases.push_back({298, {Bstr(L"goToInstall")}, {}});
    cases.push_back({299, {}, {}});
    // Script arguments arrive reversed, so this row stands for a call with (first, second). The
    // sink gets element 0 of the array, which is "second".
    cases.push_back({299, {Bstr(L"second"), Bstr(L"first")}, {L"second"}});
    for (Case& c : cases) {
        sink.actions.clear();
        // Without arguments the array pointer is null and the count 0, so Invoke must check the
        // count before it reads an element.
        DISPPARAMS params{c.args.empty() ? nullptr : c.args.data(), nullptr, static_cast<UINT>(c.args.size()), 0};
        VARIANT result = Int(77);
        EXPECT_EQ(S_OK, object->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
        EXPECT_EQ(c.reached, sink.actions);
        EXPECT_EQ(VT_I4, result.vt);  // no result is written
        EXPECT_EQ(77, result.lVal);
        for (VARIANT& v : c.args) VariantClear(&v);
    }
    // The list is emptied once for the two calls that follow, and the final check covers both: one
    // has no DISPPARAMS while the sink is set, the other has a valid string after the sink is
    // taken away.
    sink.actions.clear();
    EXPECT_EQ(S_OK, object->Invoke(299, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
    object->SetSink(nullptr);
    VARIANT arg = Bstr(L"Quit");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(S_OK, object->Invoke(299, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    VariantClear(&arg);
    EXPECT_TRUE(sink.actions.empty());
    object->Release();
}

// A page's script object: named functions with fixed answers, and what they were called with.
class FakeScript : public IDispatch {
public:
    struct Function {
        DISPID id;
        VARIANT value;
        bool throws;
    };
    std::map<std::wstring, Function> functions;
    std::vector<std::wstring> lastArguments;  // in DISPPARAMS order
    // The start value 99 differs from the expected 0, so a test can tell that Invoke really wrote
    // it.
    UINT lastNamed = 99;
    WORD lastFlags = 0;
    LCID lookupLocale = 0;
    // The object starts with the test's own reference. Release never deletes it, because the tests
    // create it on the stack.
    LONG references = 1;

    void Define(const std::wstring& name, VARIANT value, bool throws = false)
    {
        // Since C++17 the right side is evaluated first, so the size is read before the new name
        // is inserted: the first function gets id 1, the second 2. The VARIANT is stored as a
        // plain copy and never freed here.
        functions[name] = Function{static_cast<DISPID>(functions.size() + 1), value, throws};
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        lookupLocale = locale;
        // Only a lookup of one single name is accepted, so a caller that also asks for parameter
        // names fails.
        if (count != 1) return E_INVALIDARG;
        auto it = functions.find(names[0]);
        if (it == functions.end()) return DISP_E_UNKNOWNNAME;
        ids[0] = it->second.id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) override
    {
        lastFlags = flags;
        lastNamed = params->cNamedArgs;
        lastArguments.clear();
        for (UINT i = 0; i < params->cArgs; ++i) {
            EXPECT_EQ(VT_BSTR, params->rgvarg[i].vt);
            lastArguments.push_back(params->rgvarg[i].bstrVal);
        }
        for (auto& [name, f] : functions) {
            if (f.id != id) continue;
            if (f.throws) {
                // A caller has to pass an EXCEPINFO for a function that throws, and must free this
                // description afterwards.
                exception->bstrDescription = SysAllocString(L"TypeError");
                return DISP_E_EXCEPTION;
            }
            // The caller gets a copy of its own. VariantCopy clears the destination first, so the
            // result must be an initialized VARIANT.
            return VariantCopy(result, &f.value);
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Stands for the page's HTML document: IDispatch followed by the first method of IHTMLDocument2
// (get_Script), the only one the call uses, in the same vtable slot.
class FakeDocument : public IDispatch {
public:
    explicit FakeDocument(IDispatch* script, bool isHtml = true) : script_(script), isHtml_(isHtml) {}
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            (isHtml_ && IsEqualIID(iid, IID_IHTMLDocument2))) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // This must stay the first new virtual method. IUnknown and IDispatch fill seven slots, and
    // get_Script is the eighth in IHTMLDocument2. QueryInterface hands out this object under that
    // interface, so a call to a later method of it would run past the vtable.
    virtual HRESULT STDMETHODCALLTYPE get_Script(IDispatch** script)
    {
        *script = script_;
        if (!script_) return E_FAIL;
        // The caller receives a reference of its own and has to release it.
        script_->AddRef();
        return S_OK;
    }

private:
    IDispatch* script_;
    bool isHtml_;
};

TEST(CallScriptFunction, ArgumentsArriveInArrayOrderAsAMethodCall)
{
    FakeScript script;
    // An empty VARIANT is the answer of a function that returns nothing; it becomes the text "0"
    // below.
    script.Define(L"SetInstallPath", VARIANT{});
    FakeDocument document(&script);
    std::wstring result = L"before";
    EXPECT_TRUE(ui::CallScriptFunction(&document, L"SetInstallPath", {L"a", L"b", L"c"}, result));
    // DISPPARAMS holds the last argument first, so the script sees a, b, c.
    EXPECT_EQ((std::vector<std::wstring>{L"c", L"b", L"a"}), script.lastArguments);
    EXPECT_EQ(0u, script.lastNamed);
    EXPECT_EQ(DISPATCH_METHOD, script.lastFlags);
    EXPECT_EQ(static_cast<LCID>(LOCALE_SYSTEM_DEFAULT), script.lookupLocale);
    EXPECT_EQ(L"0", result);
    EXPECT_TRUE(ui::CallScriptFunction(&document, L"SetInstallPath", {}, result));
    EXPECT_TRUE(script.lastArguments.empty());
    EXPECT_EQ(1, script.references);
    EXPECT_EQ(1, document.references);
}

TEST(CallScriptFunction, ResultsBecomeText)
{
    struct Case {
        VARIANT value;
        const wchar_t* text;
    };
    VARIANT yes{}, no{}, empty{}, null{}, real{}, small{};
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    empty.vt = VT_EMPTY;
    null.vt = VT_NULL;
    real.vt = VT_R8;
    // With 750.75, rounding would give 751, so the expected "750" shows that the fraction is cut
    // off.
    real.dblVal = 750.75;
    small.vt = VT_I2;
    small.iVal = -12;
    const Case cases[] = {
        {yes, L"-1"}, {no, L"0"}, {empty, L"0"}, {null, L"0"}, {Bstr(L"750"), L"750"}, {Bstr(L"{\"a\":1}"), L"{\"a\":1}"},
        {Int(42), L"42"}, {Int(-5), L"-5"}, {real, L"750"}, {small, L"-12"},
    };
    for (const Case& c : cases) {
        FakeScript script;
        script.Define(L"f", c.value);
        FakeDocument document(&script);
        std::wstring result = L"before";
        EXPECT_TRUE(ui::CallScriptFunction(&document, L"f", {}, result));
        EXPECT_EQ(c.text, result) << c.value.vt;
        // The cases are const, so a copy is cleared. It shares the string with the original, which
        // is therefore freed here and must not be read again; FakeScript frees nothing itself.
        VARIANT copy = c.value;
        VariantClear(&copy);
    }
}

TEST(CallScriptFunction, FailuresLeaveTheResultAlone)
{
    FakeScript script;
    script.Define(L"throws", Int(1), true);
    FakeDocument document(&script);
    FakeDocument notHtml(&script, false);
    FakeDocument noScript(nullptr);
    struct Case {
        const char* what;
        IDispatch* document;
        const wchar_t* function;
    };
    // Each row gets one stage further than the one before: no document, no IHTMLDocument2, no
    // script object, no such name, and finally an Invoke that fails.
    const Case cases[] = {
        {"no document", nullptr, L"throws"},
        {"not an HTML document", &notHtml, L"throws"},
        {"no script", &noScript, L"throws"},
        {"missing function", &document, L"getPageWidth"},
        {"function throws", &document, L"throws"},
    };
    for (const Case& c : cases) {
        std::wstring result = L"kept";
        EXPECT_FALSE(ui::CallScriptFunction(c.document, c.function, {L"x"}, result)) << c.what;
        EXPECT_EQ(L"kept", result) << c.what;
    }
    EXPECT_EQ(1, script.references);
    EXPECT_EQ(1, document.references);
    EXPECT_EQ(1, notHtml.references);
    EXPECT_EQ(1, noScript.references);
}

}  // namespace
