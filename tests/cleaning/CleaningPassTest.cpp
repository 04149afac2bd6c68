// The cleaning pass: one tool start per listed name, paced by its timer, and what it leaves.
#include "sim/World.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// The program is already started when a test body begins, and tests then adjust the simulated
// world around it. world must stay declared before main, whose initializer starts it.
struct CleaningTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Start();

    // Runs ticks until the pass has finished (bounded).
    void RunPassToTheEnd()
    {
        // At most 1000 steps of 10, so a pass that never ends fails the assertion and does not
        // hang the test.
        for (int i = 0; i < 1000 && main.IsCleaning; ++i)
            world.backend.Advance(10);
        ASSERT_FALSE(main.IsCleaning);
    }
    // The state after a finished pass: timer stopped, both ways to start a pass enabled, and the
    // index back at 0 for the next one.
    void ExpectIdle()
    {
        EXPECT_FALSE(main.IsCleaning);
        EXPECT_FALSE(main.TmrClean.Running());
        EXPECT_TRUE(main.CmdClean.Enabled());
        EXPECT_TRUE(main.MnuClean.Enabled());
        EXPECT_EQ(main.CleanIndex, 0);
    }
};

struct PassCase {
    const char* name;
    Names listed;
    Names started;
};

class PassTest : public CleaningTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTest, EveryEntryGetsOneStartExceptTheToolItself)
{
    // Set before the click, because the click takes the snapshot that the whole pass works
    // through.
    world.processes.names = GetParam().listed;
    main.CmdClean_Click();
    RunPassToTheEnd();
    EXPECT_EQ(world.starter.Names(), GetParam().started);
    for (const auto& start : world.starter.starts) {
        EXPECT_EQ(start.program, "C:\\SYS\\empty.exe") << "started by the deployed copy's full path";
        EXPECT_EQ(start.arguments.size(), 1u) << "the name is one argument, exactly as listed";
    }
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。");
    // The tool's own entries are skipped when starting but stay in the list.
    EXPECT_EQ(main.ProcessList, GetParam().listed);
    ExpectIdle();
}

// The tool's name is recognised regardless of case and outer blanks. After skipping it, the pass
// starts the next entry without checking again, so {empty.exe, empty.exe, A} starts the second
// empty.exe and then A. Names containing | must stay whole.
INSTANTIATE_TEST_SUITE_P(
    Lists, PassTest,
    ::testing::Values(PassCase{"ThreeNames", {"A", "B", "C"}, {"A", "B", "C"}},
                      PassCase{"ToolInTheMiddle", {"A", "empty.exe", "B"}, {"A", "B"}},
                      PassCase{"ToolInOtherCaseAndBlanks", {" EMPTY.EXE", "A", "Empty.exe ", "B"}, {"A", "B"}},
                      PassCase{"TwoToolsInARow", {"empty.exe", "empty.exe", "A"}, {"empty.exe", "A"}},
                      PassCase{"EndsWithTheTool", {"A", "empty.exe"}, {"A"}},
                      PassCase{"OnlyTheTool", {"empty.exe"}, {}},
                      PassCase{"Empty", {}, {}},
                      PassCase{"Duplicates", {"A", "A", "A"}, {"A", "A", "A"}},
                      PassCase{"BlankInside", {"System Idle Process", "a b"}, {"System Idle Process", "a b"}},
                      PassCase{"SeparatorInside", {"a||b", "||", "|"}, {"a||b", "||", "|"}},
                      PassCase{"NotUtf8AndChinese", {"\xff\xfe", "清理"}, {"\xff\xfe", "清理"}}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(CleaningTest, ControlsAreOffWhileAPassRunsAndTheStatusNamesTheLastStart)
{
    world.processes.names = {"A", "B", "C"};
    main.MnuClean.Click();
    EXPECT_TRUE(main.IsCleaning);
    EXPECT_FALSE(main.CmdClean.Enabled());
    EXPECT_FALSE(main.MnuClean.Enabled());
    // One tick starts one name, so two of the three are still waiting and the pass must remain
    // active.
    world.backend.Advance(10);
    EXPECT_EQ(main.lblStatus.Caption(), "正在整理进程 A");
    EXPECT_TRUE(main.IsCleaning);
    // UserClick goes through the button and respects its disabled state, unlike the direct calls
    // of CmdClean_Click in other tests. A second snapshot would raise created to 2.
    main.CmdClean.UserClick();
    EXPECT_EQ(world.processes.created, 1) << "a disabled button starts nothing";
}

TEST_F(CleaningTest, EachStartIsFollowedByAPauseThatBlocksTheThread)
{
    world.processes.names = {"A", "B", "C", "D"};
    main.CmdClean_Click();
    const int samplesBefore = world.memory.samples;
    RunPassToTheEnd();
    const auto& starts = world.starter.starts;
    ASSERT_EQ(starts.size(), 4u);
    // Starts at index 1, since each start is compared with the one before it.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i].at - starts[i - 1].at, 20);
    // Four starts have three gaps, and at no more than 30 each the whole span stays within 90.
    EXPECT_LE(starts.back().at - starts.front().at, 3 * 30) << "one start per tick";
    EXPECT_LE(world.memory.samples - samplesBefore, 1);
}

TEST_F(CleaningTest, ANewCallDuringAPassRestartsItFromAFreshSnapshotWithOneTimer)
{
    world.processes.names = {"A", "B", "C"};
    main.CmdClean_Click();
    world.backend.Advance(10);
    world.processes.names = {"X", "Y"};
    // Calls the handler directly, because the button is disabled during a pass.
    main.CmdClean_Click();
    EXPECT_EQ(main.CleanIndex, 0);
    RunPassToTheEnd();
    // A was started from the first list, then B and C were dropped in favour of the new one. A
    // second timer or an index that was not reset would show up in this sequence.
    EXPECT_EQ(world.starter.Names(), (Names{"A", "X", "Y"}));
    EXPECT_EQ(world.processes.created, 2);
    EXPECT_TRUE(world.processes.open.empty()) << "every snapshot handle is closed";
}

TEST_F(CleaningTest, FinishReArmsTheCountdownWhenIntervalCleaningIsOn)
{
    autoclean::FrmTimer& countdown = world.program->Countdown();
    world.processes.names = {"A"};
    main.Delay = 3600;
    // Emptied first, so that the 3600 expected below can only have been written after this point.
    countdown.SetCaption("");
    main.CmdClean_Click();
    RunPassToTheEnd();
    EXPECT_EQ(countdown.Caption(), "3600");
    EXPECT_TRUE(countdown.Tmr.Running());

    main.Delay = 0;
    // The first half left the countdown running, so it is stopped here. Otherwise the last check
    // could not show that a Delay of 0 leaves it alone.
    countdown.Tmr.SetEnabled(false);
    countdown.SetCaption("0");
    main.CmdClean_Click();
    RunPassToTheEnd();
    EXPECT_EQ(countdown.Caption(), "0");
    EXPECT_FALSE(countdown.Tmr.Running());
}

TEST_F(CleaningTest, FailedStartsAreIgnoredAndThePassGoesOn)
{
    world.processes.names = {"A", "B"};
    world.starter.fail = true;
    main.CmdClean_Click();
    RunPassToTheEnd();
    // The simulated starter records attempts even when they fail, so this shows that B was still
    // tried after A had failed.
    EXPECT_EQ(world.starter.Names(), (Names{"A", "B"}));
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。");
}

TEST_F(CleaningTest, NoToolStartsAfterTheMainWindowIsUnloadedAtExit)
{
    // Enough names to keep the pass busy: with at least 20 between starts, the 100 that pass
    // during the question cover only a few of the 50.
    world.processes.names = Names(50, "A");
    main.CmdClean_Click();
    // Runs while the exit question is open, and its answer lets the exit go on.
    world.backend.onMessageBox = [&](const sim::SimBackend::Box&) {
        world.backend.Advance(100); // the pass goes on behind the question
        return toolkit::vbOK;
    };
    main.ExitProgram();
    const std::size_t startsAtExit = world.starter.starts.size();
    EXPECT_GT(startsAtExit, 0u);
    // At about 30 per start the remaining names would need less than 1500, so a pass that was
    // still alive would certainly show more starts by now.
    world.backend.Advance(5000);
    EXPECT_EQ(world.starter.starts.size(), startsAtExit);
}

// failCreate makes taking the snapshot fail, failFirst makes reading its first entry fail. In both
// cases the expected list is empty.
struct SnapshotCase {
    const char* name;
    bool failCreate;
    bool failFirst;
    Names listed;
    Names expected;
};

class SnapshotTest : public CleaningTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(SnapshotTest, EveryEntryIsOneElementAndEveryHandleIsClosed)
{
    const SnapshotCase& c = GetParam();
    world.processes.names = c.listed;
    world.processes.failCreate = c.failCreate;
    world.processes.failFirst = c.failFirst;
    // Called directly, so the list is checked without starting a pass.
    main.RefreshProcessList();
    EXPECT_EQ(main.ProcessList, c.expected);
    // Matters most for failFirst, where the snapshot was opened and must be closed although
    // nothing could be read from it.
    EXPECT_TRUE(world.processes.open.empty());
}

// An empty name is an element like any other: the three entries "||", "" and "a||b" must give
// three, neither split nor dropped.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, SnapshotTest,
    ::testing::Values(SnapshotCase{"ThreeNames", false, false, {"A", "B", "C"}, {"A", "B", "C"}},
                      SnapshotCase{"OneName", false, false, {"A"}, {"A"}},
                      // A shorter name after a longer one: the bytes after its NUL do not count.
                      SnapshotCase{"ShortAfterLong", false, false, {"longername", "ab"}, {"longername", "ab"}},
                      SnapshotCase{"SeparatorsAndEmptyNames", false, false, {"||", "", "a||b"}, {"||", "", "a||b"}},
                      SnapshotCase{"CannotBeTaken", true, false, {"A"}, {}},
                      SnapshotCase{"FirstEntryUnreadable", false, true, {"A"}, {}}),
    [](const ::testing::TestParamInfo<SnapshotCase>& info) { return std::string(info.param.name); });

TEST_F(CleaningTest, AnEmptyListFinishesAtTheFirstTickWithoutAStart)
{
    // A snapshot that fails gives an empty list, which the pass must treat as finished and not as
    // an error.
    world.processes.failCreate = true;
    main.CmdClean_Click();
    world.backend.Advance(10);
    EXPECT_TRUE(world.starter.starts.empty());
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。");
    ExpectIdle();
}

TEST(ToolDeployment, StartUpWritesTheCarriedBytesIntoTheSystemDirectory)
{
    sim::World world;
    world.Start();
    // at throws when the path is missing, so a tool that was not written fails the test here.
    EXPECT_EQ(world.files.files.at("C:\\SYS\\empty.exe"), world.resources.tool);
    EXPECT_EQ(world.Main().Scratch, 6) << "the directory's length, as the platform reported it";
}

TEST(ToolDeployment, AnUnwritableDirectoryDoesNotStopStartUpOrCleaning)
{
    sim::World world;
    // Has to be set before Start, because the tool is written during start-up.
    world.files.writable = false;
    app::FrmMain& main = world.Start();
    EXPECT_TRUE(world.tray.iconShown);
    EXPECT_EQ(main.txtMemory.Text(), " 524288 KB");
    world.processes.names = {"A"};
    main.CmdClean_Click();
    // With a single name, one tick both starts it and finishes the pass.
    world.backend.Advance(10);
    EXPECT_EQ(world.starter.Names(), (Names{"A"}));
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。");
}

TEST(ToolDeployment, ADirectoryLongerThanTheClassicBufferIsAskedForAgain)
{
    sim::World world;
    // One slash and 299 letters give the 300 characters expected in Scratch.
    world.files.directory = "/" + std::string(299, 'd');
    app::FrmMain& main = world.Start();
    EXPECT_EQ(main.Scratch, 300);
    EXPECT_EQ(world.files.files.count(world.files.directory + "\\empty.exe"), 1u);
}

TEST(ToolDeployment, NoDirectoryMeansNoWriteAndStartsThatFailQuietly)
{
    sim::World world;
    // An empty text stands for a system directory that is not known. It is set before Start, so
    // start-up already has to manage without it.
    world.files.directory.clear();
    app::FrmMain& main = world.Start();
    EXPECT_TRUE(world.files.files.empty());
    world.processes.names = {"A"};
    world.starter.fail = true;
    main.CmdClean_Click();
    world.backend.Advance(10);
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。");
}

} // namespace
