// The tray icon and the window hook: what each message does, and the icon record.
#include "sim/World.h"

#include <gtest/gtest.h>

namespace {

using platform::NIM_ADD;
using platform::NIM_DELETE;
using platform::NIM_MODIFY;

// A window procedure is a plain function with no fixture to write to, so the record sits at
// namespace scope and outlasts each test. HookOverRecorder empties it before use.
std::vector<std::string> handedOn;
// Each call is kept as "message/lParam", for example "2025/512"; wParam is not recorded. The
// result 7 differs from the 0 of a message the hook keeps, so Send's result alone tells whether a
// message got this far.
std::int32_t Recorder(toolkit::Hwnd, std::uint32_t message, std::int32_t, std::int32_t lParam)
{
    handedOn.push_back(std::to_string(message) + "/" + std::to_string(lParam));
    return 7;
}

// Members initialise in the order they are declared: the world first, then Start(), then the
// references taken from world.program. Keep that order.
struct ModuleTrayTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Start();
    tray::ModuleTray& module = world.program->Tray();
    toolkit::Application& app = world.program->App();

    // Shows the window, lays a recording procedure under the hook, and hides it to the tray.
    void HookOverRecorder()
    {
        // Showing the window first takes the start-up hook away, so the recorder goes in as the
        // window's own procedure. The close request then hides the window and puts a new hook on
        // top, which makes the recorder its previous procedure.
        main.ShowProgram();
        handedOn.clear();
        app.SetWindowProc(main.hWnd(), &Recorder);
        main.RequestClose();
        ASSERT_TRUE(module.Installed());
    }
    std::int32_t Send(std::uint32_t message, std::int32_t lParam) { return app.SendMessage(main.hWnd(), message, 0, lParam); }
};

TEST_F(ModuleTrayTest, StartUpAddsTheIconWithItsRecordAndTheTip)
{
    // An assertion that ends the test, because the lines below index both calls.
    ASSERT_EQ(world.tray.calls.size(), 2u);
    const auto& add = world.tray.calls[0];
    EXPECT_EQ(add.action, NIM_ADD);
    EXPECT_EQ(add.data.cbSize, 88u);
    EXPECT_EQ(add.data.hWnd, main.hWnd());
    EXPECT_EQ(add.data.uID, 0u);
    // The Win32 flag bits 1, 2 and 4 together: callback message, icon and tip. The later modify
    // carries 4 alone, so it touches only the tip.
    EXPECT_EQ(add.data.uFlags, 7u);
    EXPECT_EQ(add.data.uCallbackMessage, 2025u);
    EXPECT_EQ(add.data.hIcon, main.Icon());
    EXPECT_EQ(add.data.szTip[0], u'\0') << "no tip before the first SetTrayTip";
    EXPECT_EQ(world.tray.calls[1].action, NIM_MODIFY);
    EXPECT_EQ(world.tray.calls[1].data.uFlags, 4u);
    EXPECT_EQ(world.tray.tip, u"Kestrune V0.4");
}

TEST_F(ModuleTrayTest, ALongTipShowsItsFirst63Characters)
{
    const std::string seventy(70, 'x');
    module.SetTrayTip(seventy);
    EXPECT_EQ(world.tray.tip, std::u16string(63, u'x'));
    // A reference into the module's live record, so the checks after the second SetTrayTip see the
    // new contents. Index 63 is the terminator behind 63 characters.
    const auto& tip = module.IconData().szTip;
    EXPECT_EQ(tip[63], u'\0');
    // Several UTF-8 bytes but one UTF-16 unit, so the terminator moves to index 1. The blank at
    // index 2 shows that the x left there by the long tip was overwritten.
    module.SetTrayTip("短");
    EXPECT_EQ(world.tray.tip, u"短");
    EXPECT_EQ(tip[1], u'\0');
    EXPECT_EQ(tip[2], u' ') << "the rest of the field is blanks";
}

TEST_F(ModuleTrayTest, RightButtonReleaseOpensTheMenuAndIsNotHandedOn)
{
    HookOverRecorder();
    toolkit::MenuEntry* opened = nullptr;
    world.backend.onPopup = [&](toolkit::Form&, toolkit::MenuEntry& menu) {
        opened = &menu;
        return nullptr;
    };
    // Drops what the setup journalled, so the exact comparison below sees this message alone. It
    // also fixes the order: Windows needs the owner in the foreground before the popup, or the
    // menu may not close on a click elsewhere.
    world.backend.journal.clear();
    EXPECT_EQ(Send(2025, 517), 0);
    EXPECT_EQ(opened, &main.MnuPopup);
    EXPECT_EQ(world.backend.journal, (std::vector<std::string>{"foreground FrmMain", "popup MnuPopup"}));
    EXPECT_TRUE(handedOn.empty());
}

TEST_F(ModuleTrayTest, DoubleClickShowsTheWindowThenHandsTheMessageOn)
{
    HookOverRecorder();
    // Showing the window removes the hook while it is still handling this very message. The 7 and
    // the single record show that the previous procedure is reached all the same.
    EXPECT_EQ(Send(2025, 515), 7);
    EXPECT_TRUE(main.Visible());
    EXPECT_FALSE(world.tray.iconShown);
    EXPECT_FALSE(module.Installed());
    EXPECT_EQ(handedOn, (std::vector<std::string>{"2025/515"}));
}

TEST_F(ModuleTrayTest, OtherNotificationsAndMessagesAreHandedOnUnchanged)
{
    HookOverRecorder();
    // Right press, move, left press and left release: of the mouse codes sent in these tests, only
    // 517 and 515 make the hook act.
    for (const std::int32_t mouse : {516, 512, 513, 514})
        EXPECT_EQ(Send(2025, mouse), 7);
    EXPECT_EQ(Send(15, 0), 7);
    EXPECT_EQ(handedOn, (std::vector<std::string>{"2025/516", "2025/512", "2025/513", "2025/514", "15/0"}));
    EXPECT_FALSE(main.Visible());
    EXPECT_TRUE(world.backend.boxes.empty());
}

TEST_F(ModuleTrayTest, ASecondAddChangesNothingAndMessagesReachThePreviousProcedureOnce)
{
    HookOverRecorder();
    const std::size_t calls = world.tray.calls.size();
    // Hooking a second time would save the hook as its own previous procedure, and a message would
    // then go round without end.
    module.AddTrayIcon(main, main.MnuPopup);
    EXPECT_EQ(world.tray.calls.size(), calls);
    Send(2025, 512);
    EXPECT_EQ(handedOn, (std::vector<std::string>{"2025/512"}));
}

TEST_F(ModuleTrayTest, RemovingTwiceChangesNothingTheSecondTime)
{
    HookOverRecorder();
    module.RemoveTrayIcon();
    EXPECT_FALSE(module.Installed());
    // SetWindowProc returns the procedure it replaces, so putting Recorder over Recorder reads the
    // current one without changing it.
    EXPECT_EQ(app.SetWindowProc(main.hWnd(), &Recorder), &Recorder) << "the previous procedure is back";
    module.RemoveTrayIcon();
    EXPECT_FALSE(world.tray.iconShown);
    EXPECT_EQ(world.tray.calls.back().action, NIM_DELETE);
    EXPECT_EQ(app.SetWindowProc(main.hWnd(), &Recorder), &Recorder);
}

TEST_F(ModuleTrayTest, DestroyingTheWindowWhileInstalledRemovesTheIconAndStillHandsOn)
{
    HookOverRecorder();
    // WM_NCDESTROY, 130, is the last message a window gets, so the icon and the hook have to go
    // during it.
    EXPECT_EQ(Send(toolkit::WM_NCDESTROY, 0), 7);
    EXPECT_FALSE(world.tray.iconShown);
    EXPECT_FALSE(module.Installed());
    EXPECT_EQ(handedOn, (std::vector<std::string>{"130/0"}));
    EXPECT_EQ(app.SetWindowProc(main.hWnd(), &Recorder), &Recorder) << "the previous procedure is back";
}

} // namespace
