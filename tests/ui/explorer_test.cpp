/*
 * Checks the site object that hosts a browser control, the text made from a navigation status, and
 * the real control inside a dialog. The site tests talk to the object directly through its COM
 * interfaces and need no dialog. The hosted tests run in a child process: in the parent, SetUp
 * starts the child and checks its outcome, and then the test body and TearDown return at once.
 * Recording sinks collect what comes back from the code under test, and each test compares the
 * records afterwards.
 */
#include "ui/explorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "support/win_test_util.h"
#include "ui/dialog.h"
#include "ui/fresh_process.h"
#include "ui/script_catcher.h"

namespace {

// Keeps the actions in call order, so comparing the whole vector catches a lost, a repeated and a
// misrouted call alike.
struct RecordingSink : IWebCallbackSink {
    std::vector<std::wstring> actions;
    void ExecuteAction(const std::wstring& action) override { actions.push_back(action); }
};

// Keeps the control id and the event number but not the parameters, which are only lent for the
// length of the call.
struct RecordingEvents : ui::IBrowserEventSink {
    std::vector<std::pair<int, DISPID>> events;
    void OnBrowserEvent(int controlId, DISPID event, DISPPARAMS&) override { events.emplace_back(controlId, event); }
};

class SiteTest : public testing::Test {
protected:
    void SetUp() override
    {
        site_ = COleControlSiteImpl::CreateInstance(nullptr, &sink_);
        ASSERT_NE(nullptr, site_);
        // This adds a second reference beside the one from CreateInstance; TearDown gives both
        // back.
        ASSERT_EQ(S_OK, site_->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler_)));
    }
    void TearDown() override
    {
        handler_->Release();
        // A count of zero shows that nothing still holds the site, so a test must release every
        // interface it obtained before it ends.
        EXPECT_EQ(0u, site_->Release());
    }
    RecordingSink sink_;
    COleControlSiteImpl* site_ = nullptr;
    IDocHostUIHandler* handler_ = nullptr;
};

TEST_F(SiteTest, DocumentHostAnswers)
{
    POINT point{};
    MSG message{};
    LPOLESTR keyPath = nullptr;
    IDropTarget* drop = nullptr;
    LPWSTR translated = nullptr;
    IDataObject* filtered = nullptr;
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    };
    // The handler calls run while this table is being built, from top to bottom; the loop below
    // only compares. S_FALSE is the answer by which a host leaves the matter to the browser.
    const Case cases[] = {
        {"ShowContextMenu", handler_->ShowContextMenu(0, &point, nullptr, nullptr), S_FALSE},
        {"ShowUI", handler_->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE},
        {"HideUI", handler_->HideUI(), S_OK},
        {"UpdateUI", handler_->UpdateUI(), S_OK},
        {"EnableModeless", handler_->EnableModeless(TRUE), S_OK},
        {"OnDocWindowActivate", handler_->OnDocWindowActivate(TRUE), S_OK},
        {"OnFrameWindowActivate", handler_->OnFrameWindowActivate(TRUE), S_OK},
        {"ResizeBorder", handler_->ResizeBorder(nullptr, nullptr, TRUE), S_OK},
        {"TranslateAccelerator", handler_->TranslateAccelerator(&message, nullptr, 0), S_FALSE},
        {"GetOptionKeyPath", handler_->GetOptionKeyPath(&keyPath, 0), S_FALSE},
        {"GetDropTarget", handler_->GetDropTarget(nullptr, &drop), S_FALSE},
        {"TranslateUrl", handler_->TranslateUrl(0, const_cast<LPWSTR>(L"http://127.0.0.1/"), &translated), S_FALSE},
        {"FilterDataObject", handler_->FilterDataObject(nullptr, &filtered), S_FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;

    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    // An arbitrary mark in a field that GetHostInfo has to leave alone: the call may set the
    // flags, but the size and this 7 must come back unchanged.
    info.dwDoubleClick = 7;
    EXPECT_EQ(S_OK, handler_->GetHostInfo(&info));
    EXPECT_EQ(0x00200004u, info.dwFlags);
    EXPECT_EQ(sizeof info, info.cbSize);
    EXPECT_EQ(7u, info.dwDoubleClick);
    EXPECT_EQ(nullptr, info.pchHostCss);
    // A null structure is accepted and still answers S_OK, unlike GetExternal, which answers
    // E_POINTER for a null result pointer.
    EXPECT_EQ(S_OK, handler_->GetHostInfo(nullptr));
}

TEST_F(SiteTest, HandlerSharesTheSiteIdentity)
{
    IUnknown* fromHandler = nullptr;
    IUnknown* fromSite = nullptr;
    ASSERT_EQ(S_OK, handler_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromHandler)));
    ASSERT_EQ(S_OK, site_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSite)));
    // COM identity: asking for IUnknown must give the same pointer whichever interface is asked,
    // because callers compare these pointers to tell whether two interfaces belong to one object.
    EXPECT_EQ(fromSite, fromHandler);
    IOleInPlaceSite* inPlace = nullptr;
    EXPECT_EQ(S_OK, handler_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)));
    inPlace->Release();
    fromHandler->Release();
    fromSite->Release();
}

TEST_F(SiteTest, EachPageGetsItsOwnScriptObjectWiredToTheDialog)
{
    // Taken as a baseline, since the count covers the whole module. Starting from 0, the two
    // script objects bring it to 2, and releasing both must bring it back to 0.
    const long locks = ui::ModuleLockCount();
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(S_OK, handler_->GetExternal(&first));
    ASSERT_EQ(S_OK, handler_->GetExternal(&second));
    ASSERT_NE(nullptr, first);
    EXPECT_NE(first, second);
    EXPECT_EQ(locks + 2, ui::ModuleLockCount());

    // What the page does with window.external.ExecuteOCXAction("goToInstall").
    LPOLESTR name = const_cast<LPOLESTR>(L"ExecuteOCXAction");
    DISPID id = 0;
    EXPECT_EQ(S_OK, second->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    // The variant owns this string, and Invoke only borrows it, so it is cleared after the call.
    arg.bstrVal = SysAllocString(L"goToInstall");
    // One positional argument and no named ones.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(S_OK, second->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    VariantClear(&arg);
    // Exactly one entry shows that the call went through the script object to the sink handed to
    // the site in SetUp, and went there once.
    EXPECT_EQ(std::vector<std::wstring>{L"goToInstall"}, sink_.actions);

    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(0u, second->Release());
    EXPECT_EQ(locks, ui::ModuleLockCount());
    EXPECT_EQ(E_POINTER, handler_->GetExternal(nullptr));
}

TEST(NavigationStatusText, StringAsItIsOtherwiseTheInteger)
{
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"0x800c0005");
    EXPECT_EQ(L"0x800c0005", ui::NavigationStatusText(text));
    VARIANT byRef;
    // The browser passes the status of NavigateError by reference, so the function has to look
    // through the reference. This variant owns nothing; only text is cleared.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &text;
    EXPECT_EQ(L"0x800c0005", ui::NavigationStatusText(byRef));
    VariantClear(&text);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    // The same code as the string above, 0x800c0005, read as a signed 32-bit number: 2148270085 -
    // 4294967296 = -2146697211. The integer is expected in decimal, not in hex.
    number.lVal = -2146697211;
    EXPECT_EQ(L"-2146697211", ui::NavigationStatusText(number));
}

// The real control, in the program's dialog template, on the virtual display.
class HostedControlTest : public testing::Test {
protected:
    // Supplies the program's template id and nothing else, so the controls meet the real layout
    // without the behaviour of a particular dialog.
    class Plain : public ui::CDialogBase {
    public:
        Plain() : ui::CDialogBase(IDD_QUENLO_DIALOG) {}
    };
    void SetUp() override
    {
        fresh_ = testutil::InFreshProcess();
        // In the parent nothing is set up from here on, which is why TearDown and each test body
        // check fresh_ as well.
        if (!fresh_) return;
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // Mapped as data: the dialog template can be read from the program, but none of its code
        // runs.
        module_ = LoadLibraryExW((testutil::ProgramFolder() + L"\\Quenlo.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module_);
        ASSERT_TRUE(dialog_.CreateFromTemplate(nullptr, module_));
    }
    void TearDown() override
    {
        if (!fresh_) return;
        // Runs over all four controls, including those a test never created or has already
        // destroyed, so Destroy has to accept both. It comes before DestroyWindow so that the
        // controls go while their parent still exists; the module and OLE are let go last.
        for (CExplorer1& c : controls_) c.Destroy();
        dialog_.EndModalLoop(0);
        DestroyWindow(dialog_.Handle());
        FreeLibrary(module_);
        OleUninitialize();
    }
    RECT PlaceOf(int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog_.Handle(), id), &r);
        // Treats the rectangle as two points and converts them from screen to dialog client
        // coordinates, the system in which Place positions a control.
        MapWindowPoints(nullptr, dialog_.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    bool fresh_ = false;
    HMODULE module_ = nullptr;
    Plain dialog_;
    CExplorer1 controls_[4];
    RecordingSink sink_;
};

TEST_F(HostedControlTest, ControlsTakeThePlaceholdersPlacesAndStackingOrder)
{
    if (!fresh_) return;
    const int ids[4] = {IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A, IDC_REPORT_BROWSER_B};
    RECT places[4];
    HWND placeholders[4];
    // Places and handles are noted for all four first, because CreateInPlaceOf destroys the
    // placeholder it replaces.
    for (int i = 0; i < 4; ++i) {
        places[i] = PlaceOf(ids[i]);
        placeholders[i] = GetDlgItem(dialog_.Handle(), ids[i]);
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(controls_[i].CreateInPlaceOf(dialog_.Handle(), ids[i], &sink_)) << ids[i];

    std::vector<int> order;
    // GW_CHILD starts at the top of the stacking order and GW_HWNDNEXT walks down, so the list
    // shows whether each control took its placeholder's level.
    for (HWND child = GetWindow(dialog_.Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        order.push_back(GetDlgCtrlID(child));
    }
    EXPECT_EQ((std::vector<int>{IDC_BUTTON2, IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A,
                                IDC_REPORT_BROWSER_B}),
              order);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(IsWindow(placeholders[i]));
        EXPECT_TRUE(controls_[i].Exists());
        // The control also takes over the dialog item id, so lookups by id keep working.
        EXPECT_EQ(controls_[i].ControlWindow(), GetDlgItem(dialog_.Handle(), ids[i]));
        const RECT now = PlaceOf(ids[i]);
        EXPECT_TRUE(EqualRect(&places[i], &now)) << ids[i] << ": " << now.left << "," << now.top << " " << now.right
                                                  << "," << now.bottom;
    }

    const RECT moved{0, 0, 300, 200};
    controls_[0].Place(moved);
    const RECT now = PlaceOf(IDC_PAGE_BROWSER);
    EXPECT_TRUE(EqualRect(&moved, &now));
    // An empty rectangle is a valid place: the control shrinks to nothing but still exists.
    controls_[1].Place(RECT{0, 0, 0, 0});
    const RECT zero = PlaceOf(IDC_PRELOADER_BROWSER);
    EXPECT_TRUE(IsRectEmpty(&zero));
}

TEST_F(HostedControlTest, AutomationCallsSucceedAndAPageCallWithoutAPageFails)
{
    if (!fresh_) return;
    RecordingEvents events;
    // Set before the control is created, so its events have a receiver from the start.
    controls_[0].SetEventSink(&events, IDC_PAGE_BROWSER);
    ASSERT_TRUE(controls_[0].CreateInPlaceOf(dialog_.Handle(), IDC_PAGE_BROWSER, &sink_));
    EXPECT_TRUE(controls_[0].put_Silent(true));
    // A marker that shows a failed call leaves the caller's string alone.
    std::wstring result = L"untouched";
    EXPECT_FALSE(controls_[0].CallPageFunction(L"getPageWidth", {}, result));
    EXPECT_EQ(L"untouched", result);

    // The three navigations cover no extra headers, headers alone, and headers with post data.
    EXPECT_TRUE(controls_[0].Navigate(L"about:blank", std::wstring(), nullptr));
    EXPECT_TRUE(controls_[0].Navigate(L"about:blank", L"Pragma: No-cache\r\n", nullptr));
    VARIANT post;
    VariantInit(&post);
    post.vt = VT_ARRAY | VT_UI1;
    // Three bytes for "a=1", without a terminating zero. VariantClear frees the array along with
    // the variant.
    post.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    memcpy(post.parray->pvData, "a=1", 3);
    EXPECT_TRUE(controls_[0].Navigate(L"about:blank", L"Content-Type: application/x-www-form-urlencoded\r\n", &post));
    VariantClear(&post);

    // Let the control run what it queued; then calls into the page still fail cleanly.
    const DWORD until = GetTickCount() + 300;
    MSG m;
    // The control's work arrives through this thread's message queue, so the test must pump
    // messages and not just sleep. The short Sleep keeps the wait from spinning.
    while (GetTickCount() < until) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(10);
    }
    EXPECT_FALSE(controls_[0].CallPageFunction(L"getPageWidth", {}, result));
    EXPECT_EQ(L"untouched", result);

    // The control's events reach the sink under the control's id (this Wine has no HTML engine, so
    // its navigations end in NavigateError rather than NavigateComplete2).
    const auto beforeNavigate = std::make_pair(static_cast<int>(IDC_PAGE_BROWSER), static_cast<DISPID>(250));
    // Only the presence of the event under the right id is checked, not its position or how often
    // it came.
    EXPECT_NE(events.events.end(), std::find(events.events.begin(), events.events.end(), beforeNavigate));
    // The event sink is a local of this test and is gone by the time TearDown runs, so the control
    // is destroyed here. Afterwards its methods must answer false.
    controls_[0].Destroy();
    EXPECT_FALSE(controls_[0].Exists());
    EXPECT_FALSE(controls_[0].Navigate(L"about:blank", std::wstring(), nullptr));
    EXPECT_FALSE(controls_[0].put_Silent(true));
}

}  // namespace
