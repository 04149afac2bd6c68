// The interval countdown and the low-memory trigger, each starting passes on its own.
#include "sim/World.h"

#include <gtest/gtest.h>

namespace {

struct AutoCleanTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Main();
    autoclean::FrmTimer& countdown = world.program->CountdownWindow();

    // The settings are stored before the start because start-up reads them; stored later they
    // would not arm the countdown.
    void StartWithDelay(const char* delay)
    {
        world.settings.Set("AutoClean", "Enabled", "1");
        world.settings.Set("AutoClean", "Delay", delay);
        world.Start();
    }
    // Each pass, including a restarted one, takes a new process snapshot, so counting snapshots
    // counts passes.
    int Passes() const { return world.processes.created; }
    // Advances to `ms` after start-up (the clock starts at 0).
    void At(std::int64_t ms) { world.backend.Advance(ms - world.backend.Now()); }
};

TEST_F(AutoCleanTest, CountdownOfThreeStartsAPassAtOneAndRestartsOnTheTickAfter)
{
    world.processes.names = std::vector<std::string>(500, "A"); // a pass outlasting the test
    StartWithDelay("3");
    std::vector<std::string> left;
    for (int second = 1; second <= 3; ++second) {
        At(second * 1000);
        left.push_back(countdown.Caption());
    }
    // Armed at 3, the first tick leaves 2. The second reaches 1, starts the pass and empties the
    // text. The third finds no number and writes the delay of 3 again.
    EXPECT_EQ(left, (std::vector<std::string>{"2", "", "3"}));
    EXPECT_EQ(Passes(), 1);
}

struct CountdownCase {
    const char* name;
    const char* delay;    // stored
    // An empty text is a case of its own, hence the "-" for leaving the caption as it is.
    const char* caption;  // set just before the tick ("-" keeps the armed text)
    // Here 0 is a real value, the countdown switched off, so -1 marks the untouched field.
    std::int32_t delayField; // Delay in force at the tick (-1: as read)
    const char* after;
    bool passStarted;
};

class CountdownTickTest : public AutoCleanTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTickTest, OneTickLeavesItsText)
{
    const CountdownCase& c = GetParam();
    StartWithDelay(c.delay);
    // The caption is the countdown's state, not just its display, so setting it is enough to put
    // the next tick into any situation.
    if (std::string(c.caption) != "-")
        countdown.SetCaption(c.caption);
    if (c.delayField >= 0)
        main.Delay = c.delayField;
    // Exactly one tick has happened by now.
    At(1000);
    EXPECT_EQ(countdown.Caption(), c.after);
    EXPECT_EQ(Passes(), c.passStarted ? 1 : 0);
}

// A delay of 2 counts down to 1 and starts a pass; a delay of 1 gets to 0 and starts one too. A
// text of 3600 exceeds the delay of 1800 and is put back to 1800 without a pass.
INSTANTIATE_TEST_SUITE_P(
    Ticks, CountdownTickTest,
    ::testing::Values(CountdownCase{"DelayTwoStartsAtOnce", "2", "-", -1, "", true},
                      CountdownCase{"DelayOneStartsAtOnce", "1", "-", -1, "", true},
                      CountdownCase{"EmptyTextRestarts", "1800", "", -1, "1800", false},
                      CountdownCase{"AboveDelayRestarts", "1800", "3600", -1, "1800", false},
                      CountdownCase{"OffWhileTicking", "1800", "0", 0, "0", false},
                      CountdownCase{"CountsDown", "1800", "1800", -1, "1799", false}),
    [](const ::testing::TestParamInfo<CountdownCase>& info) { return std::string(info.param.name); });

TEST_F(AutoCleanTest, DelayOneRestartsAPassStillRunning)
{
    world.processes.names = std::vector<std::string>(500, "A");
    StartWithDelay("1");
    At(1000);
    EXPECT_EQ(Passes(), 1);
    At(2000);
    EXPECT_EQ(countdown.Caption(), "1") << "restarted while the pass runs";
    // With a delay of 1 the ticks alternate: the first starts a pass, the second writes "1", the
    // third starts again although the 500 processes are not done.
    At(3000);
    EXPECT_EQ(Passes(), 2) << "the pass was restarted from a fresh snapshot";
    EXPECT_TRUE(main.IsCleaning);
}

TEST_F(AutoCleanTest, APassStartedByHandAtTwoIsRestartedByTheNextTick)
{
    world.processes.names = std::vector<std::string>(500, "A");
    StartWithDelay("3");
    At(1000);
    ASSERT_EQ(countdown.Caption(), "2");
    main.CmdClean.UserClick();
    At(2000);
    // The click made the first pass at 1 s. The tick at 2 s brings the text from 2 to 1 and begins
    // another, whoever started the running one.
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(countdown.Caption(), "");
}

TEST_F(AutoCleanTest, WorkedCycleOfThreeSecondsWithItsStatusLines)
{
    world.processes.names = std::vector<std::string>(75, "A"); // about 1.5 s of cleaning
    std::vector<std::int64_t> snapshots;
    world.processes.onSnapshot = [&] { snapshots.push_back(world.backend.Now()); };
    StartWithDelay("3");
    // The first pass starts at 2000 and takes 75 × 20 = 1500 ms, so the second starts near 5500
    // and is still under way at 6500.
    At(6500);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0], 2000) << "Delay - 1 seconds after arming";
    // The status line: the countdown, then the pass's progress, its end, and the countdown again.
    std::vector<std::string> shown;
    for (const std::string& text : world.backend.CaptionsOf("lblStatus"))
        if (shown.empty() || shown.back() != text)
            shown.push_back(text.rfind("正在整理进程 ", 0) == 0 ? "progress" : text);
    EXPECT_EQ(shown, (std::vector<std::string>{"3 秒后进行下一次内存整理。", "2 秒后进行下一次内存整理。", "progress",
                                               "整理完毕。", "3 秒后进行下一次内存整理。",
                                               "2 秒后进行下一次内存整理。", "progress"}));
    // Index 74 is the last of the 75 processes, and the pass is over 20 ms after its start.
    const std::int64_t finished = world.starter.starts[74].at + 20;
    EXPECT_EQ(snapshots[1] - finished, 2000) << "again Delay - 1 seconds after the end of the pass";
}

// --- the low-memory trigger

struct TriggerCase {
    const char* name;
    const char* percent;
    std::int64_t total;
    std::int64_t available;
    bool starts;
};

class TriggerTest : public AutoCleanTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTest, APassStartsWhenTheShareIsStrictlyBelowTheThreshold)
{
    const TriggerCase& c = GetParam();
    world.settings.Set("CleanUnder", "Enabled", "1");
    world.settings.Set("CleanUnder", "Percent", c.percent);
    // The figures are set before the start so that no sample sees the simulated defaults.
    world.memory.total = c.total;
    world.memory.available = c.available;
    world.Start();
    At(1000);
    EXPECT_EQ(Passes(), c.starts ? 1 : 0);
}

// 1013760 of 10240000 is 9.9 percent, below 10, while 1024000 is exactly 10 and starts nothing.
// 3993600 is 39 percent, below 40. With nothing available the share is 0, which is below 1 but not
// below 0 or -5. A total of 0 gives no share and starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Figures, TriggerTest,
    ::testing::Values(TriggerCase{"Below", "10", 10240000, 1013760, true},
                      TriggerCase{"ExactlyAtThreshold", "10", 10240000, 1024000, false},
                      TriggerCase{"Above", "10", 10240000, 2048000, false},
                      TriggerCase{"HighestThreshold", "40", 10240000, 3993600, true},
                      TriggerCase{"ThresholdZero", "0", 10240000, 0, false},
                      TriggerCase{"ThresholdNegative", "-5", 10240000, 0, false},
                      TriggerCase{"TotalZero", "10", 0, 0, false},
                      TriggerCase{"AvailableZero", "1", 10240000, 0, true}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

TEST_F(AutoCleanTest, TriggerHoldsBackDuringAPassAndStartsTheNextWithinASecondAfterIt)
{
    world.settings.Set("CleanUnder", "Enabled", "1");
    world.settings.Set("CleanUnder", "Percent", "10");
    // A twentieth is 5 percent and stays below the threshold of 10 throughout, so only the running
    // pass can hold the trigger back.
    world.memory.available = world.memory.total / 20;
    world.processes.names = std::vector<std::string>(100, "A"); // about 2 s
    std::vector<std::int64_t> snapshots;
    world.processes.onSnapshot = [&] { snapshots.push_back(world.backend.Now()); };
    world.Start();
    At(5000);
    ASSERT_GE(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0], 1000);
    const std::int64_t firstPassEnded = world.starter.starts[99].at + 20;
    EXPECT_GE(snapshots[1], firstPassEnded) << "no request while the pass ran";
    // The trigger looks once a second, so the next pass may come up to 1000 ms after the end of
    // the first.
    EXPECT_LE(snapshots[1] - firstPassEnded, 1000);
}

TEST_F(AutoCleanTest, TriggerIsOffWhenLowMemoryCleaningIsOff)
{
    // No available memory would meet any positive threshold, so only the switched-off setting
    // prevents a pass here.
    world.memory.available = 0;
    world.Start();
    At(5000);
    EXPECT_EQ(Passes(), 0);
    EXPECT_FALSE(main.TmrUnder.Running());
}

} // namespace
