// Start-up, hiding to the tray, the confirmed exit, and what fades do when they are interrupted.
#include "sim/World.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using toolkit::vbCancel;
using toolkit::vbOK;

// Each test gets a fresh simulated world in which nothing has run yet: a test calls Start itself,
// so it can first arrange conditions such as another running instance. `main` refers into `world`
// and must therefore stay declared after it.
struct MainWindowTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Main();

    // The tray icon and the window hook exist exactly while the main window is hidden.
    void ExpectTrayInvariant()
    {
        // An unloaded window is not visible either, so the comparisons below would demand an icon
        // for it. This case is handled first and wants no icon at all.
        if (!main.IsLoaded()) {
            EXPECT_FALSE(world.program->Tray().Installed());
            EXPECT_FALSE(world.tray.iconShown);
            return;
        }
        // The program's own record and the simulated tray are checked separately, so the two
        // cannot drift apart unnoticed.
        EXPECT_EQ(world.program->Tray().Installed(), !main.Visible());
        EXPECT_EQ(world.tray.iconShown, !main.Visible());
    }
    // Answers the exit question with `answer`, remembering that it was asked.
    void AnswerBoxesWith(int answer)
    {
        // The answer is captured by value because the handler runs long after this function has
        // returned.
        world.backend.onMessageBox = [answer](const sim::SimBackend::Box&) { return answer; };
    }
    // Every opacity set on the main window, in order. It is a reference, so a test can clear the
    // history just before the part it wants to count.
    std::vector<int>& Opacity() { return world.backend.opacity["FrmMain"]; }
};

TEST_F(MainWindowTest, StartUpRunsItsStepsInOrderAndStaysHiddenInTheTray)
{
    ASSERT_TRUE(world.program->Start());
    // The whole journal is compared, so an extra, missing or reordered step fails as well.
    EXPECT_EQ(world.backend.journal,
              (std::vector<std::string>{"create FrmMain", "write C:\\SYS\\empty.exe", "tray add", "tray tip",
                                        "memory sample", "create FrmSettings", "topmost FrmSettings",
                                        "create FrmTimer"}));
    EXPECT_FALSE(main.Visible());
    EXPECT_TRUE(world.tray.iconShown);
    EXPECT_EQ(world.tray.tip, u"Kestrune V0.4");
    EXPECT_EQ(main.Caption(), "Kestrune V0.4 By Pallwick");
    EXPECT_FALSE(main.IsCleaning);
    EXPECT_FALSE(main.IsExit);
    // 536870912 bytes divided by 1024 give the 524288 KB expected in the text box.
    EXPECT_EQ(main.MemStatus.dwTotalPhys, 536870912);
    // The first sample fills the two kilobyte boxes only; the tick writes the rest.
    EXPECT_EQ(main.txtMemory.Text(), " 524288 KB");
    EXPECT_EQ(main.txtAvailMemory.Text(), " 131072 KB");
    EXPECT_EQ(main.txtPer.Text(), "");
    EXPECT_EQ(main.MnuPhy.Caption(), "物理内存:");
    EXPECT_EQ(main.lblStatus.Caption(), "");
    EXPECT_TRUE(main.TmrMemory.Running());
    EXPECT_FALSE(main.TmrClean.Running());
    // The settings were read: the dialog and the countdown window exist, hidden.
    EXPECT_TRUE(world.program->SettingsWindow().IsLoaded());
    EXPECT_FALSE(world.program->SettingsWindow().Visible());
    EXPECT_TRUE(world.program->CountdownWindow().IsLoaded());
    EXPECT_FALSE(world.program->CountdownWindow().Visible());
    ExpectTrayInvariant();
}

TEST_F(MainWindowTest, SecondInstanceShowsTheBoxAndEndsWithoutAnyFurtherStep)
{
    // This has to be set before Start, which makes the check.
    world.instance.anotherRunning = true;
    EXPECT_FALSE(world.program->Start());
    ASSERT_EQ(world.backend.boxes.size(), 1u);
    EXPECT_EQ(world.backend.boxes[0].text, "Kestrune 已经运行, 请检查窗口是否被最小化。");
    EXPECT_EQ(world.backend.boxes[0].title, "Kestrune 已经运行");
    EXPECT_EQ(world.backend.boxes[0].style, 64);
    // The main window is created before the other instance is noticed, so its creation is in the
    // journal even though nothing else of the start-up follows.
    EXPECT_EQ(world.backend.journal, (std::vector<std::string>{"create FrmMain", "box Kestrune 已经运行", "quit"}));
    EXPECT_TRUE(world.tray.calls.empty());
    EXPECT_TRUE(world.files.files.empty()) << "no file is written";
    EXPECT_EQ(world.memory.samples, 0);
    EXPECT_EQ(world.backend.quitCode, 0);
}

TEST_F(MainWindowTest, ClosingTheWindowHidesItToTheTrayWithoutAFadeWhenEffectsAreOff)
{
    world.program->Start();
    main.ShowProgram();
    ExpectTrayInvariant();
    // Dropping the entries of start-up and showing leaves only the steps of the close to compare.
    // The icon comes before the hiding, so the program stays reachable throughout.
    world.backend.journal.clear();
    main.RequestClose();
    EXPECT_TRUE(main.IsLoaded());
    EXPECT_EQ(world.backend.journal, (std::vector<std::string>{"tray add", "tray tip", "hide FrmMain"}));
    // The opacity history was not cleared, so this covers ShowProgram as well as the close.
    EXPECT_TRUE(Opacity().empty());
    ExpectTrayInvariant();
}

TEST_F(MainWindowTest, ClosingWithEffectsAddsTheIconFirstThenFadesOutIn256StepsThenHides)
{
    world.program->Start();
    // The one flag governs both directions: the opening fade in ShowProgram and the closing fade
    // in RequestClose.
    main.IsFadein = true;
    main.ShowProgram();
    // ShowProgram has just faded in and filled the history; without this the count of 256 below
    // would include those steps.
    Opacity().clear();
    world.backend.journal.clear();
    // AtPump takes an absolute pump number. `pumps` counts those already done, so the next one,
    // the first of the closing fade, is one higher.
    const int firstPump = world.backend.pumps + 1;
    world.backend.AtPump(firstPump, [&] {
        EXPECT_TRUE(world.tray.iconShown) << "the icon is there before the fade";
        EXPECT_TRUE(main.Visible()) << "the window is hidden only after the fade";
    });
    main.RequestClose();
    // Going from 255 down to 0 with both ends included makes 256 values.
    ASSERT_EQ(Opacity().size(), 256u);
    EXPECT_EQ(Opacity().front(), 255);
    EXPECT_EQ(Opacity().back(), 0);
    // There is one pump per step: the first is firstPump, so the 256th is firstPump + 255.
    EXPECT_EQ(world.backend.pumps, firstPump + 255);
    EXPECT_EQ(world.backend.journal.back(), "hide FrmMain");
    EXPECT_TRUE(main.IsLoaded());
    ExpectTrayInvariant();
}

TEST_F(MainWindowTest, ExitDeclinedChangesNothing)
{
    world.program->Start();
    AnswerBoxesWith(vbCancel);
    main.ExitProgram();
    ASSERT_EQ(world.backend.boxes.size(), 1u);
    EXPECT_EQ(world.backend.boxes[0].text, "您确定要退出 Kestrune 吗？");
    EXPECT_EQ(world.backend.boxes[0].title, "确认退出");
    EXPECT_EQ(world.backend.boxes[0].style, 65);
    EXPECT_TRUE(main.IsLoaded());
    EXPECT_FALSE(main.IsExit);
    EXPECT_FALSE(world.backend.quit);
    ExpectTrayInvariant();
}

TEST_F(MainWindowTest, ExitConfirmedFromTheTrayRemovesTheIconAndEndsWithoutAFade)
{
    world.program->Start();
    // Effects are on and the window is hidden, so the empty opacity history below shows that an
    // exit does not fade a window nobody sees.
    main.IsFadein = true;
    AnswerBoxesWith(vbOK);
    main.ExitProgram();
    EXPECT_TRUE(main.IsExit);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(world.program->CountdownWindow().IsLoaded());
    EXPECT_FALSE(world.tray.iconShown);
    EXPECT_TRUE(Opacity().empty());
    EXPECT_TRUE(world.backend.quit);
    EXPECT_EQ(world.backend.quitCode, 0);
    ExpectTrayInvariant();
}

TEST_F(MainWindowTest, ExitAfterTheDialogWasOpenedAndClosedUnloadsWhatIsLeft)
{
    world.program->Start();
    main.CmdSettings.UserClick(); // opened, then closed with its close box
    ASSERT_FALSE(world.program->SettingsWindow().IsLoaded());
    AnswerBoxesWith(vbOK);
    main.MnuExit.Click();
    EXPECT_FALSE(world.program->SettingsWindow().IsLoaded());
    EXPECT_FALSE(world.program->CountdownWindow().IsLoaded());
    // The single entry is the one from start-up: the click used the dialog already loaded then,
    // and its closing unloaded it.
    EXPECT_EQ(std::count(world.backend.journal.begin(), world.backend.journal.end(), "create FrmSettings"), 1)
        << "exit does not load the dialog again";
    EXPECT_TRUE(world.backend.quit);
}

TEST_F(MainWindowTest, ExitFromTheShownWindowEndsToo)
{
    world.program->Start();
    main.ShowProgram();
    AnswerBoxesWith(vbOK);
    main.CmdExit.UserClick();
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_TRUE(world.backend.quit);
}

TEST_F(MainWindowTest, TimersKeepRunningBehindTheExitQuestion)
{
    world.program->Start();
    world.backend.onMessageBox = [&](const sim::SimBackend::Box&) {
        const int before = world.memory.samples;
        // The simulated clock moves on while the question is still open, because this handler runs
        // inside the message box call.
        world.backend.Advance(2000);
        // Four samples in 2000 ms mean one every 500 ms.
        EXPECT_EQ(world.memory.samples, before + 4);
        return vbOK;
    };
    main.ExitProgram();
    const int after = world.memory.samples;
    world.backend.Advance(2000);
    EXPECT_EQ(world.memory.samples, after) << "the memory timer went with the window";
}

TEST_F(MainWindowTest, EndOfSessionLeavesAsAConfirmedExitWithoutAsking)
{
    world.program->Start();
    world.program->EndSession();
    EXPECT_TRUE(world.backend.boxes.empty());
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(world.program->CountdownWindow().IsLoaded());
    EXPECT_FALSE(world.tray.iconShown);
    EXPECT_TRUE(world.backend.quit);
}

TEST_F(MainWindowTest, ShowProgramWithoutEffectsShowsAWindowLeftTransparentByAnEarlierFade)
{
    world.program->Start();
    main.IsFadein = true;
    main.ShowProgram();
    main.RequestClose();
    // The closing fade leaves the hidden window at opacity 0. Showing it again without effects
    // runs no fade that would raise this, so ShowProgram must set 255 itself.
    EXPECT_EQ(main.Opacity(), 0);
    main.IsFadein = false;
    main.ShowProgram();
    EXPECT_TRUE(main.Visible());
    EXPECT_EQ(main.Opacity(), 255);
    ExpectTrayInvariant();
}

// Interruptions inside the pump of a fade: a show, a close or an exit at a given step.
struct FadeInterruption {
    const char* name;
    bool closingFade; // the interrupted fade: closing (else opening)
    // Anything other than "show" or "close" calls ExitProgram, and only the exact text "exit" has
    // the question answered with OK.
    const char* action; // "show", "close", "exit", "exit declined"
    bool visibleAfter;
    bool loadedAfter;
};

// WithParamInterface only adds GetParam. The fixture already derives from ::testing::Test, and a
// second Test base would make the class ambiguous.
class FadeInterruptionTest : public MainWindowTest, public ::testing::WithParamInterface<FadeInterruption> {};

TEST_P(FadeInterruptionTest, TrayInvariantHoldsAndAnUnloadedWindowIsNeverUsedAgain)
{
    const FadeInterruption& c = GetParam();
    world.program->Start();
    main.IsFadein = true;
    // A closing fade needs a visible window. This opening fade runs to its end before the pump
    // number below is taken, so the interruption cannot land in it.
    if (c.closingFade)
        main.ShowProgram();
    const std::string action = c.action;
    AnswerBoxesWith(action == "exit" ? vbOK : vbCancel);
    // Pump 100 from here falls well inside the 256 steps of the fade started below.
    world.backend.AtPump(world.backend.pumps + 100, [&] {
        if (action == "show")
            main.ShowProgram(); // the tray icon's double-click
        else if (action == "close")
            main.RequestClose();
        else
            main.ExitProgram();
    });
    // Taken once the interrupted call has returned, so any later growth of the history means that
    // something touched the unloaded window.
    std::size_t opacityCallsAtUnload = 0;
    if (c.closingFade)
        main.RequestClose();
    else
        main.ShowProgram();
    if (!main.IsLoaded())
        opacityCallsAtUnload = Opacity().size();

    EXPECT_EQ(main.IsLoaded(), c.loadedAfter);
    EXPECT_EQ(main.Visible(), c.visibleAfter);
    ExpectTrayInvariant();
    if (!c.loadedAfter) {
        EXPECT_TRUE(world.backend.quit) << "a confirmed exit ends the program";
        // Simulated time passes so that a timer left behind would get its chance to fire.
        world.backend.Advance(5000);
        EXPECT_EQ(Opacity().size(), opacityCallsAtUnload);
        main.Show();
        EXPECT_FALSE(main.IsLoaded()) << "nothing brings the window back";
    } else {
        EXPECT_FALSE(world.backend.quit);
        // A visible window has to end fully opaque; for a hidden one any opacity is accepted.
        EXPECT_EQ(main.Opacity(), c.visibleAfter ? 255 : main.Opacity());
    }
}

// Each case's name becomes the end of a test name, so it must be unique and made of characters
// GoogleTest allows there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Fades, FadeInterruptionTest,
    ::testing::Values(FadeInterruption{"ShowDuringClosingFade", true, "show", true, true},
                      FadeInterruption{"CloseDuringClosingFade", true, "close", false, true},
                      FadeInterruption{"ExitDuringClosingFade", true, "exit", false, false},
                      FadeInterruption{"ExitDeclinedDuringClosingFade", true, "exit declined", false, true},
                      FadeInterruption{"CloseDuringOpeningFade", false, "close", false, true},
                      FadeInterruption{"ExitDuringOpeningFade", false, "exit", false, false},
                      FadeInterruption{"ExitDeclinedDuringOpeningFade", false, "exit declined", true, true}),
    [](const ::testing::TestParamInfo<FadeInterruption>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CloseDuringTheOpeningFadeHidesAndTheOpeningFadeThenResumesFromZero)
{
    world.program->Start();
    main.IsFadein = true;
    world.backend.AtPump(world.backend.pumps + 100, [&] { main.RequestClose(); });
    main.ShowProgram();
    // 100 opening steps, 256 closing ones, then the opening fade carries on from 0 to 255.
    ASSERT_EQ(Opacity().size(), 1u + 100u + 256u + 256u);
    EXPECT_EQ(Opacity()[101], 255);
    EXPECT_EQ(Opacity()[356], 0);
    EXPECT_EQ(Opacity()[357], 0);
    EXPECT_EQ(Opacity().back(), 255);
    // The resumed fade changes only the opacity; it does not show the window again, so the close
    // wins.
    EXPECT_FALSE(main.Visible());
    ExpectTrayInvariant();
}

} // namespace
