// The windowing layer's rules, each tested once, on the simulated platform.
#include "sim/SimBackend.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit;

// Drives one form, holding a text box, a check box, a timer and a small menu, through a simulated
// backend instead of a real desktop. Tests move time with Advance and Sleep, so tick counts and
// tick times are exact. Callbacks such as onMessageBox, onModal and onPopup play the user while
// the toolkit is inside a blocking call. Each test gets a new backend, application and form, and
// the form starts unloaded, so most tests call EnsureLoaded first. The window procedure test also
// uses namespace variables, because its hook is a plain function.
class TestForm final : public Form {
public:
    explicit TestForm(Application& app) : Form(app, {.name = "TestForm", .caption = "design"}) {}

    Label label{*this, {.name = "label", .caption = "label"}};
    // The design text already fills the limit of 2, and the load test expects "10" back after a
    // reload.
    TextBox text{*this, {.name = "text", .caption = "10", .maxLength = 2}};
    CheckBox check{*this, {.name = "check"}};
    Timer timer{*this, "timer", 100, false};
    MenuEntry menu{*this, "menu", "menu", nullptr, false};
    // Declared after menu because it takes menu's address as its parent; this makes it the first
    // child that the popup test picks.
    MenuEntry item{*this, "item", "item", &menu};

    int loads = 0;
    int unloads = 0;
    // Handed back through Form_Unload's reference parameter: 1 keeps the form loaded, 0 lets the
    // unload go on.
    std::int16_t cancelWith = 0;
    // Empty in most tests, so Form_Load must check it first: calling an empty std::function
    // throws.
    std::function<void()> duringLoad;

protected:
    // The count goes up before duringLoad runs, so a nested call that loaded the form again would
    // show in loads.
    void Form_Load() override
    {
        ++loads;
        if (duringLoad)
            duringLoad();
    }
    // Counts the attempt even when cancelWith then refuses it.
    void Form_Unload(std::int16_t& cancel) override
    {
        ++unloads;
        cancel = cancelWith;
    }
};

// Members are built in this order and destroyed in reverse, so the form goes before the
// application it refers to, and the application before its backend.
struct ToolkitTest : ::testing::Test {
    sim::SimBackend backend;
    Application app{backend};
    TestForm form{app};
};

TEST_F(ToolkitTest, FormLoadsOnceOnFirstAccessAndCountsAsLoadedDuringItsLoadSteps)
{
    EXPECT_FALSE(form.IsLoaded());
    form.duringLoad = [&] {
        EXPECT_TRUE(form.IsLoaded());
        form.EnsureLoaded(); // code the load steps call reaches the form without a second load
    };
    form.EnsureLoaded();
    form.EnsureLoaded();
    EXPECT_EQ(form.loads, 1);
    // Loading creates the window but does not show it.
    EXPECT_NE(form.hWnd(), 0u);
    EXPECT_FALSE(form.Visible());
}

TEST_F(ToolkitTest, UnloadCanBeCancelledAndTheNextLoadStartsFromTheDesign)
{
    TestForm keeper{app}; // the program ends when its last form goes
    keeper.EnsureLoaded();
    form.EnsureLoaded();
    form.text.SetText("99");
    form.SetCaption("changed");
    form.cancelWith = 1;
    form.Unload();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_EQ(form.text.Text(), "99");

    form.cancelWith = 0;
    // Kept from before the unload, as the checks below need the dead handle: it must resolve to no
    // form and must differ from the handle of the next load.
    const Hwnd old = form.hWnd();
    form.Unload();
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(Application::FromHandle(old), nullptr);
    form.EnsureLoaded();
    EXPECT_EQ(form.text.Text(), "10");
    EXPECT_EQ(form.Caption(), "design");
    EXPECT_NE(form.hWnd(), old) << "a handle never names a later window";
}

TEST_F(ToolkitTest, CheckBoxRunsItsClickHandlerExactlyWhenTheValueChanges)
{
    form.EnsureLoaded();
    int clicks = 0;
    form.check.onClick = [&] { ++clicks; };
    // The box starts unchecked, so this sets the value it already has and must not count as a
    // click.
    form.check.SetValue(false);
    EXPECT_EQ(clicks, 0);
    form.check.SetValue(true);
    form.check.SetValue(true);
    EXPECT_EQ(clicks, 1);
    // A user click toggles the box, here from true to false, which is the second change.
    form.check.UserClick();
    EXPECT_FALSE(form.check.Value());
    EXPECT_EQ(clicks, 2);
    form.check.SetEnabled(false);
    form.check.UserClick();
    EXPECT_EQ(clicks, 2) << "a disabled check box takes no click";
}

TEST_F(ToolkitTest, MaximumLengthLimitsTypingNotCode)
{
    form.EnsureLoaded();
    form.text.SetText("");
    form.text.UserType("123");
    EXPECT_EQ(form.text.Text(), "12");
    form.text.SetText("12345");
    EXPECT_EQ(form.text.Text(), "12345");
    form.text.SetText("");
    // Each of these characters takes three bytes in UTF-8, so a limit of two bytes would have let
    // none of them through.
    form.text.UserType("一二三");
    EXPECT_EQ(form.text.Text(), "一二") << "the limit counts characters, not bytes";
    form.text.SetText("12345");
    // Four characters are still over the limit of 2, but fewer than the five already there, so the
    // edit is taken.
    form.text.UserEdit("1234");
    EXPECT_EQ(form.text.Text(), "1234") << "the user can shorten a long text";
}

TEST_F(ToolkitTest, TimerTicksOncePerIntervalAndRestartsAFullInterval)
{
    form.EnsureLoaded();
    std::vector<std::int64_t> ticks;
    form.timer.onTick = [&] { ticks.push_back(backend.Now()); };
    form.timer.SetEnabled(true);
    backend.Advance(250);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{100, 200}));

    // Switching off and on, or a new interval, starts a full interval.
    form.timer.SetEnabled(false);
    // The clock stands at 250, so the next tick is due at 350 and not at 300, where the old rhythm
    // would have put it; 99 more only reaches 349.
    form.timer.SetEnabled(true);
    backend.Advance(99);
    EXPECT_EQ(ticks.size(), 2u);
    backend.Advance(1);
    EXPECT_EQ(ticks.back(), 350);
    backend.Advance(50);
    // Set at 400, so the tick comes at 430; the 50 already waited since 350 do not count.
    form.timer.SetInterval(30);
    backend.Advance(30);
    EXPECT_EQ(ticks.back(), 430);
}

TEST_F(ToolkitTest, TicksMissedWhileBusyAreCoalescedAndNeverReenter)
{
    form.EnsureLoaded();
    int ticks = 0;
    int depth = 0;
    int maxDepth = 0;
    form.timer.onTick = [&] {
        ++ticks;
        // Depth is raised on entry and lowered on exit, so a tick delivered inside this handler
        // would record 2.
        maxDepth = std::max(maxDepth, ++depth);
        if (ticks == 1) {
            backend.Sleep(350);   // three intervals go by while the thread is blocked
            backend.Advance(100); // and a pump inside the handler does not re-enter it
        }
        --depth;
    };
    form.timer.SetEnabled(true);
    backend.Advance(100);
    EXPECT_EQ(ticks, 1);
    // Moves no time, but still delivers a tick that is already due.
    backend.Advance(0);
    EXPECT_EQ(ticks, 2) << "the missed ticks ran once, as soon as the thread was free";
    EXPECT_EQ(maxDepth, 1);
    backend.Advance(0);
    EXPECT_EQ(ticks, 2);
    backend.Advance(100);
    EXPECT_EQ(ticks, 3);
}

TEST_F(ToolkitTest, TimersStopWithTheirForm)
{
    form.EnsureLoaded();
    int ticks = 0;
    form.timer.onTick = [&] { ++ticks; };
    form.timer.SetEnabled(true);
    form.Unload();
    backend.Advance(1000);
    EXPECT_EQ(ticks, 0);
}

TEST_F(ToolkitTest, MessageBoxIsModalLoopInWhichTimersRun)
{
    form.EnsureLoaded();
    int ticks = 0;
    form.timer.onTick = [&] { ++ticks; };
    form.timer.SetEnabled(true);
    // Runs while MsgBox is still blocked: 300 at an interval of 100 gives the three ticks, and the
    // value returned here becomes MsgBox's answer.
    backend.onMessageBox = [&](const sim::SimBackend::Box& box) {
        EXPECT_EQ(box.style, vbOKCancel | vbInformation);
        backend.Advance(300);
        return vbCancel;
    };
    EXPECT_EQ(app.MsgBox("text", vbOKCancel | vbInformation, "title"), vbCancel);
    EXPECT_EQ(ticks, 3);
}

TEST_F(ToolkitTest, DoEventsDeliversWhatIsPendingAtThatPass)
{
    int delivered = 0;
    // Due at the second pump, so the first DoEvents must leave it alone and the third must not run
    // it again.
    backend.AtPump(2, [&] { ++delivered; });
    app.DoEvents();
    EXPECT_EQ(delivered, 0);
    app.DoEvents();
    EXPECT_EQ(delivered, 1);
    app.DoEvents();
    EXPECT_EQ(delivered, 1);
}

TEST_F(ToolkitTest, ModalShowReturnsWhenTheWindowIsClosed)
{
    // Only looks at the form while it is shown; the unload counted below comes after this returns.
    backend.onModal = [&](Form& shown) {
        EXPECT_TRUE(shown.Visible());
        EXPECT_TRUE(shown.IsModal());
    };
    form.ShowModal();
    EXPECT_EQ(form.loads, 1) << "showing an unloaded form loads it";
    EXPECT_EQ(form.unloads, 1) << "the close box unloads it";
    EXPECT_FALSE(form.IsLoaded());
}

TEST_F(ToolkitTest, PopupMenuRunsTheChosenEntryBeforeItReturns)
{
    form.EnsureLoaded();
    int clicks = 0;
    form.item.onClick = [&] { ++clicks; };
    backend.onPopup = [&](Form&, MenuEntry& menu) { return menu.Children().front(); };
    form.PopupMenu(form.menu);
    EXPECT_EQ(clicks, 1);
    form.item.SetEnabled(false);
    form.PopupMenu(form.menu);
    EXPECT_EQ(clicks, 1) << "a disabled entry cannot be chosen";
}

// A chain of window procedures, as a hook lays one over a window.
std::vector<std::string> procLog;
// Hook can capture nothing, so the procedure it forwards to and the application are kept here and
// must be set before a message reaches it.
WndProc previous = nullptr;
Application* hookApp = nullptr;
// Adds 1 to what the next procedure answers, so a result of 1 shows that the message went through
// both.
std::int32_t Hook(Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam)
{
    procLog.push_back("hook " + std::to_string(message));
    return hookApp->CallWindowProc(previous, hwnd, message, wParam, lParam) + 1;
}

TEST_F(ToolkitTest, WindowProcedureChainHandsMessagesOnAndSeesTheDestruction)
{
    procLog.clear();
    hookApp = &app;
    form.EnsureLoaded();
    const Hwnd hwnd = form.hWnd();
    previous = app.SetWindowProc(hwnd, &Hook);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(app.SendMessage(hwnd, 2025, 0, 517), 1) << "the form's own procedure answers 0";
    // Each call returns the procedure it replaces, so this takes Hook out and the next line puts
    // it back for the unload.
    EXPECT_EQ(app.SetWindowProc(hwnd, previous), &Hook);
    app.SetWindowProc(hwnd, &Hook);
    form.Unload();
    EXPECT_EQ(procLog, (std::vector<std::string>{"hook 2025", "hook 130"}));
    EXPECT_EQ(app.SetWindowProc(hwnd, &Hook), nullptr) << "an unloaded window takes no procedure";
    // An answer of 0 rather than 1 shows that Hook no longer takes part.
    EXPECT_EQ(app.SendMessage(hwnd, 2025, 0, 517), 0);
}

TEST_F(ToolkitTest, OpacityAppliesOnlyToALayeredWindow)
{
    form.EnsureLoaded();
    const Hwnd hwnd = form.hWnd();
    EXPECT_FALSE(app.SetLayeredWindowAttributes(hwnd, 0, 10, LWA_ALPHA));
    EXPECT_EQ(form.Opacity(), 255);
    // The old style bits are read and kept; only the layered bit is added.
    app.SetWindowLong(hwnd, GWL_EXSTYLE, app.GetWindowLong(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    EXPECT_TRUE(app.SetLayeredWindowAttributes(hwnd, 0, 10, LWA_ALPHA));
    EXPECT_EQ(form.Opacity(), 10);
    EXPECT_EQ(backend.opacity["TestForm"], (std::vector<int>{0, 10})) << "layered, it shows nothing until set";
    form.Unload();
    EXPECT_FALSE(app.SetLayeredWindowAttributes(hwnd, 0, 20, LWA_ALPHA));
}

TEST_F(ToolkitTest, ProgramEndsWhenNoFormIsLeftAndNothingLoadsAfterwards)
{
    // With two forms loaded, unloading the first must not end the program; unloading the second
    // must.
    TestForm other{app};
    form.EnsureLoaded();
    other.EnsureLoaded();
    form.Unload();
    EXPECT_FALSE(backend.quit);
    other.Unload();
    EXPECT_TRUE(backend.quit);
    EXPECT_EQ(backend.quitCode, 0);
    form.Show();
    EXPECT_FALSE(form.IsLoaded()) << "an ended program does not come back to life";
}

} // namespace
