// Where every button, label and tray-menu entry of the main window leads.
#include "sim/World.h"

#include <gtest/gtest.h>

namespace {

// Every test gets its own started world. The member order matters, since main's initializer calls
// Start on world, which must already be constructed.
struct RoutingTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Start();

    // What one action led to: a box, a modal window, an address, a pass, a shown window.
    std::string Outcome(const std::function<void()>& action)
    {
        // Boxes and opened addresses are cleared so that only this action's entries count. The
        // process counter keeps running, so it is compared with its value from before.
        world.backend.boxes.clear();
        world.shell.opened.clear();
        const int snapshots = world.processes.created;
        std::string modal;
        world.backend.onModal = [&](toolkit::Form& form) { modal = form.Name(); };
        // Cancel turns down the exit confirmation, so the steps that follow CmdExit and MnuExit
        // still have a running program to act on.
        world.backend.onMessageBox = [](const sim::SimBackend::Box&) { return toolkit::vbCancel; };
        const bool wasVisible = main.Visible();
        action();
        // The first match wins: an action that raises a box and also opens a modal window is
        // reported as the box alone. "nothing" therefore means that none of the five effects was
        // seen.
        if (!world.backend.boxes.empty())
            return "box " + world.backend.boxes.back().title;
        if (!modal.empty())
            return "modal " + modal;
        if (!world.shell.opened.empty())
            return "open " + world.shell.opened.back();
        if (world.processes.created != snapshots)
            return "pass";
        if (main.Visible() != wasVisible)
            return "shown";
        return "nothing";
    }
};

TEST_F(RoutingTest, ButtonsLabelsAndMenuEntriesLeadWhereTheySay)
{
    EXPECT_EQ(Outcome([&] { main.CmdAbout.UserClick(); }), "box 关于");
    EXPECT_EQ(Outcome([&] { main.MnuAbout.Click(); }), "box 关于");
    EXPECT_EQ(Outcome([&] { main.CmdExit.UserClick(); }), "box 确认退出");
    EXPECT_EQ(Outcome([&] { main.MnuExit.Click(); }), "box 确认退出");
    EXPECT_EQ(Outcome([&] { main.CmdSettings.UserClick(); }), "modal FrmSettings");
    EXPECT_EQ(Outcome([&] { main.MnuSettings.Click(); }), "modal FrmSettings");
    EXPECT_EQ(Outcome([&] { main.Label4.UserClick(); }), "open https://kestrune.example.org/bbs");
    EXPECT_EQ(Outcome([&] { main.Label5.UserClick(); }), "open https://partner.example.net");
    EXPECT_EQ(Outcome([&] { main.MnuPhy.Click(); }), "nothing");
    EXPECT_EQ(Outcome([&] { main.MnuAvail.Click(); }), "nothing");
    EXPECT_EQ(Outcome([&] { main.MnuAvailPer.Click(); }), "nothing");
    // MnuBar3 has a submenu, so MenuEntry::Click stops at its check for children.
    EXPECT_EQ(Outcome([&] { main.MnuBar3.Click(); }), "nothing");
    EXPECT_EQ(Outcome([&] { main.CmdClean.UserClick(); }), "pass");
    world.backend.Advance(1000);
    EXPECT_EQ(Outcome([&] { main.MnuClean.Click(); }), "pass");
    world.backend.Advance(1000);
    // Outcome compares visibility before and after, so this holds only if main is still hidden
    // here; a step that shows the window must not be put ahead of it.
    EXPECT_EQ(Outcome([&] { main.MnuShowWindow.Click(); }), "shown");
}

TEST_F(RoutingTest, AboutBoxHasItsFiveLines)
{
    main.CmdAbout.UserClick();
    ASSERT_EQ(world.backend.boxes.size(), 1u);
    // 64 is vbInformation combined with vbOKOnly, which is 0.
    EXPECT_EQ(world.backend.boxes[0].style, 64);
    EXPECT_EQ(world.backend.boxes[0].text, "Kestrune V0.4\r\n"
                                           "empty.exe 的 Shell, 适用于WindowsXP/2003。\r\n"
                                           "\r\n"
                                           "作者: Pallwick https://kestrune.example.org\r\n"
                                           "欢迎访问鹰巢论坛!");
}

TEST_F(RoutingTest, TrayMenuHasItsEntriesInOrderAllEnabled)
{
    std::vector<std::string> entries;
    for (const toolkit::MenuEntry* entry : main.MnuPopup.Children()) {
        entries.push_back(entry->Caption());
        EXPECT_TRUE(entry->Enabled());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"内存信息", "-", "设置...", "-", "立即打扫内存", "-", "显示 Kestrune",
                                                 "-", "关于...", "退出 Kestrune"}));
    // The submenu is compared by name because the captions of these entries are rewritten with
    // memory figures as the program ticks.
    std::vector<std::string> submenu;
    for (const toolkit::MenuEntry* entry : main.MnuBar3.Children())
        submenu.push_back(entry->Name());
    EXPECT_EQ(submenu, (std::vector<std::string>{"MnuPhy", "MnuAvail", "MnuAvailPer"}));
    EXPECT_FALSE(main.MnuPopup.Visible()) << "never shown as a menu bar";
}

TEST_F(RoutingTest, ShowProgramWithEffectsRemovesTheIconFirstAndFadesInFromZero)
{
    main.IsFadein = true;
    world.backend.journal.clear();
    // The check runs inside ShowProgram, at its next pump, because the order of icon removal and
    // showing could not be told from the state after it returns.
    world.backend.AtPump(world.backend.pumps + 1, [&] {
        EXPECT_FALSE(world.tray.iconShown);
        EXPECT_TRUE(main.Visible());
    });
    main.ShowProgram();
    EXPECT_EQ(world.backend.journal.front(), "tray delete");
    const auto& opacity = world.backend.opacity["FrmMain"];
    // Index 0 is the write that comes with layering and index 1 is the first fade step, so both
    // are 0; the 256 steps from 0 to 255 then end at index 256.
    ASSERT_EQ(opacity.size(), 257u) << "made layered (transparent), then 256 steps";
    EXPECT_EQ(opacity[0], 0);
    EXPECT_EQ(opacity[1], 0);
    EXPECT_EQ(opacity.back(), 255);
    EXPECT_TRUE(main.Layered());
}

TEST_F(RoutingTest, ShowProgramWithoutEffectsShowsAtOnceAndLeavesOpacityAlone)
{
    world.backend.journal.clear();
    main.ShowProgram();
    // The whole journal is compared, so an extra backend action fails the test as surely as a
    // wrong order.
    EXPECT_EQ(world.backend.journal, (std::vector<std::string>{"tray delete", "show FrmMain"}));
    EXPECT_FALSE(main.Layered());
    EXPECT_TRUE(world.backend.opacity["FrmMain"].empty());
}

TEST_F(RoutingTest, MemoryLinesOfTheTrayMenuFollowTheTick)
{
    world.backend.Advance(500);
    EXPECT_EQ(main.MnuPhy.Caption(), "物理内存:  524288 KB");
    EXPECT_EQ(main.MnuAvail.Caption(), "可用内存:  131072 KB");
    // 131072 of 524288 KB is a quarter, hence 25; the point with no digits after it is part of the
    // expected text.
    EXPECT_EQ(main.MnuAvailPer.Caption(), "内存剩余: 25.%");
}

} // namespace
