// The memory tick's texts for the figures a machine can report.
#include "sim/World.h"

#include <gtest/gtest.h>

namespace {

// The figures are in bytes and the texts in KB: 536870912 / 1024 gives " 524288 KB", and 134217728
// of it available is a share of 0.25, shown as "25.%".
struct TickCase {
    std::int64_t total;
    std::int64_t available;
    const char* txtMemory;
    const char* txtAvailMemory;
    const char* txtPer;
};

class MemoryTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(MemoryTickTest, TickWritesTheFiguresAndTheMenuLinesFromThem)
{
    const TickCase& c = GetParam();
    sim::World world;
    app::FrmMain& main = world.Start();
    // Set after Start and before the clock moves, so the texts below must come from a tick that
    // samples memory again.
    world.memory.total = c.total;
    world.memory.available = c.available;
    world.backend.Advance(500);
    EXPECT_EQ(main.txtMemory.Text(), c.txtMemory);
    EXPECT_EQ(main.txtAvailMemory.Text(), c.txtAvailMemory);
    EXPECT_EQ(main.txtPer.Text(), c.txtPer);
    EXPECT_EQ(main.MnuPhy.Caption(), std::string("物理内存: ") + c.txtMemory);
    EXPECT_EQ(main.MnuAvail.Caption(), std::string("可用内存: ") + c.txtAvailMemory);
    EXPECT_EQ(main.MnuAvailPer.Caption(), std::string("内存剩余: ") + c.txtPer);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, MemoryTickTest,
    ::testing::Values(TickCase{536870912, 134217728, " 524288 KB", " 131072 KB", "25.%"},
                      TickCase{2147483647, 2147483647, " 2097151.99902344 KB", " 2097151.99902344 KB", "100.%"},
                      TickCase{536870912, 0, " 524288 KB", " 0 KB", ".%"},
                      // Not capped: 64 GiB total, 40 GiB available.
                      TickCase{68719476736, 42949672960, " 67108864 KB", " 41943040 KB", "62.5%"}));

// With a total of 0 there is no share to compute, so both share texts keep the value of the
// previous tick while the KB figures and the status line are still updated.
TEST(MemoryTick, TotalOfZeroKeepsTheShareAndRunsTheRest)
{
    sim::World world;
    app::FrmMain& main = world.Start();
    // This first tick produces the "25.%" that the second one has to leave alone.
    world.backend.Advance(500);
    world.memory.total = 0;
    world.memory.available = 4096;
    main.Delay = 3600;
    world.program->Countdown().SetCaption("3600");
    world.backend.Advance(500);
    EXPECT_EQ(main.txtPer.Text(), "25.%");
    EXPECT_EQ(main.MnuAvailPer.Caption(), "内存剩余: 25.%");
    EXPECT_EQ(main.txtMemory.Text(), " 0 KB");
    EXPECT_EQ(main.txtAvailMemory.Text(), " 4 KB");
    EXPECT_EQ(main.lblStatus.Caption(), "3600 秒后进行下一次内存整理。");
}

// The status line is written only when Delay is not 0 and CmdClean is enabled. The three steps
// change one condition at a time.
TEST(MemoryTick, StatusLineShowsTheCountdownOnlyWhileIntervalCleaningIsOnAndNoPassRuns)
{
    sim::World world;
    app::FrmMain& main = world.Start();
    main.lblStatus.SetCaption("整理完毕。");
    world.program->Countdown().SetCaption("3600");
    world.backend.Advance(500);
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。") << "Delay 0 never writes the status";

    main.Delay = 3600;
    // A disabled CmdClean is what marks a running pass here; no cleaning is started.
    main.CmdClean.SetEnabled(false);
    world.backend.Advance(500);
    EXPECT_EQ(main.lblStatus.Caption(), "整理完毕。") << "a running pass keeps its text";

    main.CmdClean.SetEnabled(true);
    world.backend.Advance(500);
    EXPECT_EQ(main.lblStatus.Caption(), "3600 秒后进行下一次内存整理。");
}

} // namespace
