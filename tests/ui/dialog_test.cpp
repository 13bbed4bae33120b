/*
 * Tests how a dialog routes messages through its maps, first by direct delivery, then with a fake
 * window and its clock, and last with a real window built from the program's template. The test
 * dialogs note what ran in a list, so order is compared as well as content. A FakeWindow is
 * attached before timers and posts are set, and Advance or Pump delivers them. With a real window
 * CreateFromTemplate comes first, and RunModalLoop then works through the posted messages until a
 * handler ends it.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "support/win_test_util.h"
#include "ui/fake_window.h"

namespace {

constexpr UINT kMsgA = 4074;
constexpr UINT kMsgB = 4075;
constexpr UINT kMsgPosted = 4080;

// A dialog with a small map, recording what ran.
class BaseDialog : public ui::CDialogBase {
public:
    BaseDialog() : ui::CDialogBase(IDD_QUENLO_DIALOG) {}
    std::vector<std::string> ran;

protected:
    // Lookup starts at the map returned here, so a derived class must override this to have its
    // own entries searched first.
    const ui::MessageMap* GetMessageMap() const override { return &messageMap; }
    static const ui::MessageMap messageMap;

    BOOL OnInitDialog() override
    {
        ran.push_back("init");
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* m) override
    {
        // TRUE stops the message here: F5 does not get to OnKey, while F6 goes on through the
        // base.
        if (m->message == WM_KEYDOWN && m->wParam == VK_F5) {
            ran.push_back("swallowed F5");
            return TRUE;
        }
        return ui::CDialogBase::PreTranslateMessage(m);
    }
    LRESULT OnA(WPARAM, LPARAM)
    {
        ran.push_back("base A");
        return 1;
    }
    LRESULT OnB(WPARAM w, LPARAM l)
    {
        ran.push_back("base B " + std::to_string(w) + " " + std::to_string(l));
        return 2;
    }
    LRESULT OnButton(WPARAM, LPARAM)
    {
        ran.push_back("base button");
        return 0;
    }
    LRESULT OnTimer(WPARAM id, LPARAM)
    {
        ran.push_back("timer " + std::to_string(id));
        // Posts from inside a timer handler, which lets the clock test see that the posted message
        // runs before the next timer.
        if (id == 2) Window().Post(kMsgPosted, id, 0);
        if (id == 9) {
            // Stopped before the loop is ended, so timer 9 is noted once; 7 becomes the modal
            // result.
            Window().KillTimer(9);
            EndModalLoop(7);
        }
        return 0;
    }
    LRESULT OnPosted(WPARAM, LPARAM)
    {
        ran.push_back("posted");
        return 0;
    }
    LRESULT OnKey(WPARAM key, LPARAM)
    {
        ran.push_back("key " + std::to_string(key));
        return 0;
    }

private:
    static const ui::MessageMapEntry messageEntries[];
};

const ui::MessageMapEntry BaseDialog::messageEntries[] = {
    ui::OnMessage<&BaseDialog::OnA>(kMsgA),
    ui::OnMessage<&BaseDialog::OnB>(kMsgB),
    ui::OnCommand<&BaseDialog::OnButton>(IDC_BUTTON2),
    ui::OnMessage<&BaseDialog::OnTimer>(WM_TIMER),
    ui::OnMessage<&BaseDialog::OnPosted>(kMsgPosted),
    ui::OnMessage<&BaseDialog::OnKey>(WM_KEYDOWN),
};
// Links to the base map by address, which forms the chain a lookup follows when the own entries do
// not match. The entry count comes from std::size and follows the array by itself.
const ui::MessageMap BaseDialog::messageMap{&ui::CDialogBase::messageMap, messageEntries, std::size(messageEntries)};

// A dialog that maps one of its base's messages itself and leaves the rest to the base.
class DerivedDialog : public BaseDialog {
protected:
    const ui::MessageMap* GetMessageMap() const override { return &messageMap; }
    static const ui::MessageMap messageMap;
    // Hides the base's OnA and does not override it, as that one is not virtual; the entry for
    // kMsgA in this class's map is what selects it.
    LRESULT OnA(WPARAM, LPARAM)
    {
        ran.push_back("derived A");
        return 3;
    }

private:
    static const ui::MessageMapEntry messageEntries[];
};

const ui::MessageMapEntry DerivedDialog::messageEntries[] = {
    ui::OnMessage<&DerivedDialog::OnA>(kMsgA),
};
const ui::MessageMap DerivedDialog::messageMap{&BaseDialog::messageMap, messageEntries, std::size(messageEntries)};

struct Delivered {
    bool handled;
    LRESULT result;
};

Delivered Deliver(ui::CDialogBase& d, UINT m, WPARAM w = 0, LPARAM l = 0)
{
    LRESULT result = -99;
    bool wantsDefault = false;
    const bool handled = d.Deliver(m, w, l, result, wantsDefault);
    return Delivered{handled, result};
}

TEST(DialogMessageMap, DerivedMapFirstThenEachBaseInTurn)
{
    DerivedDialog derived;
    BaseDialog base;
    EXPECT_EQ(3, Deliver(derived, kMsgA).result);
    EXPECT_EQ(1, Deliver(base, kMsgA).result);
    EXPECT_EQ(2, Deliver(derived, kMsgB, 5, 6).result);
    EXPECT_EQ((std::vector<std::string>{"derived A", "base B 5 6"}), derived.ran);

    // The layer's own entry (WM_CLOSE ends the loop) is reached through both levels.
    EXPECT_FALSE(derived.ModalLoopEnded());
    EXPECT_TRUE(Deliver(derived, WM_CLOSE).handled);
    EXPECT_TRUE(derived.ModalLoopEnded());
    EXPECT_EQ(IDCANCEL, derived.ModalResult());

    // 4079 has no entry in the two test maps, and the lookup must come to an end and report it as
    // unhandled.
    EXPECT_FALSE(Deliver(derived, 4079).handled);
}

TEST(DialogMessageMap, CommandEntriesMatchTheirControlOnly)
{
    BaseDialog d;
    // For WM_COMMAND the low word of wParam is the control and the high word the notification; the
    // next line differs in the control alone.
    EXPECT_TRUE(Deliver(d, WM_COMMAND, MAKEWPARAM(IDC_BUTTON2, BN_CLICKED)).handled);
    EXPECT_FALSE(Deliver(d, WM_COMMAND, MAKEWPARAM(IDC_PAGE_BROWSER, BN_CLICKED)).handled);
    EXPECT_EQ((std::vector<std::string>{"base button"}), d.ran);
}

TEST(FakeWindowClock, PostsFirstThenTimersInTimeOrderEachFollowedByWhatItPosted)
{
    BaseDialog d;
    fakes::FakeWindow w(&d);
    d.Attach(&w);
    d.Initialize();
    w.SetTimer(1, 100);
    w.SetTimer(2, 30);
    w.Post(kMsgB, 1, 2);
    w.Advance(100);
    // The post made at time 0 runs first. Timer 2 is due at 30, 60 and 90, each time followed by
    // its own post, and timer 1 at 100: eight deliveries, whose times are compared below.
    EXPECT_EQ((std::vector<std::string>{"init", "base B 1 2", "timer 2", "posted", "timer 2", "posted", "timer 2",
                                        "posted", "timer 1"}),
              d.ran);
    std::vector<DWORD> times;
    for (const auto& delivery : w.Deliveries()) times.push_back(delivery.time);
    EXPECT_EQ((std::vector<DWORD>{0, 30, 30, 60, 60, 90, 90, 100}), times);
    EXPECT_EQ(100u, w.Now());
}

TEST(FakeWindowClock, RearmingRestartsTheWaitAndKillingStopsIt)
{
    BaseDialog d;
    fakes::FakeWindow w(&d);
    d.Attach(&w);
    w.SetTimer(1, 100);
    w.Advance(50);
    // Set again at 50, the timer is due at 150 and no longer at 100: nothing at 149, one run at
    // 150.
    w.SetTimer(1, 100);
    w.Advance(99);
    EXPECT_TRUE(d.ran.empty());
    w.Advance(1);
    EXPECT_EQ((std::vector<std::string>{"timer 1"}), d.ran);
    EXPECT_TRUE(w.KillTimer(1));
    EXPECT_FALSE(w.KillTimer(1));
    w.Advance(1000);
    EXPECT_EQ(1u, d.ran.size());
}

TEST(FakeWindowClock, InputGoesThroughPreTranslation)
{
    BaseDialog d;
    fakes::FakeWindow w(&d);
    d.Attach(&w);
    EXPECT_FALSE(w.Input(WM_KEYDOWN, VK_F5));
    // Input returns false when pre-translation swallowed the key. F6 passes and is noted under its
    // code 117.
    EXPECT_TRUE(w.Input(WM_KEYDOWN, VK_F6));
    w.Post(WM_KEYDOWN, VK_F5, 0);
    w.Pump();
    EXPECT_EQ((std::vector<std::string>{"swallowed F5", "key 117", "swallowed F5"}), d.ran);
}

// The real binding: the template of the program, messages and timers of a real window, the loop.
class RealDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Loaded as a data file, the program gives its resources without running any of its code.
        module_ = LoadLibraryExW((testutil::ProgramFolder() + L"\\Quenlo.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module_);
    }
    void TearDown() override { FreeLibrary(module_); }
    HMODULE module_ = nullptr;
};

TEST_F(RealDialogTest, TemplateWindowRunsMessagesTimersAndItsLoop)
{
    BaseDialog d;
    ASSERT_TRUE(d.CreateFromTemplate(nullptr, module_));
    HWND window = d.Handle();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ((std::vector<std::string>{"init"}), d.ran);
    EXPECT_FALSE(IsWindowVisible(window));
    for (int id : {IDC_BUTTON2, IDC_PAGE_BROWSER, IDC_PRELOADER_BROWSER, IDC_REPORT_BROWSER_A, IDC_REPORT_BROWSER_B}) {
        EXPECT_NE(nullptr, GetDlgItem(window, id)) << id;
    }
    EXPECT_EQ(nullptr, GetParent(window));

    d.Window().SetTitle(L"Brand");
    EXPECT_EQ(L"Brand", d.Window().Title());
    PostMessageW(window, kMsgB, 3, 4);
    PostMessageW(window, WM_KEYDOWN, VK_F5, 0);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_BUTTON2, BN_CLICKED), 0);
    // Windows delivers WM_TIMER when no posted message is waiting, so the timer is noted last even
    // if its 20 ms are already over.
    ASSERT_NE(0u, d.Window().SetTimer(9, 20));
    d.RunModalLoop();

    EXPECT_EQ((std::vector<std::string>{"init", "base B 3 4", "swallowed F5", "base button", "timer 9"}), d.ran);
    EXPECT_EQ(7, d.ModalResult());
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(RealDialogTest, CloseEndsTheLoop)
{
    BaseDialog d;
    ASSERT_TRUE(d.CreateFromTemplate(nullptr, module_));
    PostMessageW(d.Handle(), WM_CLOSE, 0, 0);
    d.RunModalLoop();
    EXPECT_EQ(IDCANCEL, d.ModalResult());
}

TEST_F(RealDialogTest, RestoringShowsTheWindowAndKeepsAMaximisedOneMaximised)
{
    BaseDialog d;
    ASSERT_TRUE(d.CreateFromTemplate(nullptr, module_));
    HWND window = d.Handle();
    d.Window().RestoreWindowState();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsZoomed(window));
    ShowWindow(window, SW_MAXIMIZE);
    d.Window().RestoreWindowState();
    EXPECT_TRUE(IsZoomed(window));
    ShowWindow(window, SW_MINIMIZE);
    d.Window().RestoreWindowState();
    EXPECT_FALSE(IsIconic(window));
    DestroyWindow(window);
}

TEST_F(RealDialogTest, WindowRectangleHelpersAgreeWithTheWindow)
{
    BaseDialog d;
    ASSERT_TRUE(d.CreateFromTemplate(nullptr, module_));
    HWND window = d.Handle();
    const RECT client{0, 0, 640, 480};
    // The frame around a client area at (0, 0) has its left and top edges at or below zero, so
    // moving it by (200, 100) puts the client origin at that point.
    RECT frame = d.Window().CalcWindowRect(client);
    OffsetRect(&frame, 200, 100);
    d.Window().Move(frame);
    const RECT got = d.Window().ClientRect();
    EXPECT_EQ(640, got.right);
    EXPECT_EQ(480, got.bottom);
    RECT actual{};
    GetWindowRect(window, &actual);
    EXPECT_TRUE(EqualRect(&frame, &actual));
    const POINT origin = d.Window().ClientToScreen(POINT{0, 0});
    // The frame was placed so that the client area starts at (200, 100).
    EXPECT_EQ(200, origin.x);
    EXPECT_EQ(100, origin.y);
    d.Window().Center();
    GetWindowRect(window, &actual);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Halving a sum of edges drops a half pixel when it is odd, hence the tolerance of 1.
    EXPECT_LE(std::abs((actual.left + actual.right) / 2 - (work.left + work.right) / 2), 1);
    EXPECT_LE(std::abs((actual.top + actual.bottom) / 2 - (work.top + work.bottom) / 2), 1);
    const SIZE screen = d.Window().FullScreenSize();
    EXPECT_GT(screen.cx, 0);
    EXPECT_GT(screen.cy, 0);
    DestroyWindow(window);
}

}  // namespace
