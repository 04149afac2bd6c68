// Reading the settings, applying them, and the dialog that saves them.
#include "sim/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using Writes = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so stored settings and counters never carry over.
// The world must stay the first member, since the references below are initialised from it. They
// are taken before Start, which leaves a test free to fill the store first.
struct SettingsTest : ::testing::Test {
    sim::World world;
    app::FrmMain& main = world.Main();
    settings::FrmSettings& dialog = world.program->SettingsWindow();
    autoclean::FrmTimer& countdown = world.program->CountdownWindow();

    // Call it before world.Start() for the value to count at start-up. Values put in this way do
    // not appear in world.settings.writes, which is why tests can compare that list with what the
    // dialog saved.
    void Store(const std::string& section, const std::string& key, const std::string& value)
    {
        world.settings.Set(section, key, value);
    }
};

// A missing switch counts as off, so no timer runs and both applied numbers are 0.
TEST_F(SettingsTest, AnEmptyStoreTurnsEverythingOff)
{
    world.Start();
    EXPECT_EQ(main.CleanUnderPer, 0);
    EXPECT_EQ(main.Delay, 0);
    EXPECT_FALSE(main.IsFadein);
    EXPECT_FALSE(main.TmrUnder.Running());
    EXPECT_FALSE(countdown.Tmr.Running());
    EXPECT_EQ(countdown.Caption(), "0");
    EXPECT_FALSE(dialog.ChkUnder.Value());
    EXPECT_FALSE(dialog.ChkDelay.Value());
    EXPECT_FALSE(dialog.ChkEffects.Value());
    EXPECT_EQ(dialog.txtDelay.Text(), "0");
    EXPECT_EQ(dialog.txtUnder.Text(), "10");
    EXPECT_TRUE(world.settings.writes.empty()) << "reading never writes";
}

// The five values are the three Enabled switches plus Delay and Percent. Both options have to be
// switched on to reach that count, because the number of a switched-off option is not read.
TEST_F(SettingsTest, StartUpLoadsTheDialogOnceAndReadsTheSettingsTwiceAlike)
{
    Store("AutoClean", "Enabled", "1");
    Store("AutoClean", "Delay", "1800");
    Store("CleanUnder", "Enabled", "1");
    Store("CleanUnder", "Percent", "20");
    world.Start();
    const auto& journal = world.backend.journal;
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "create FrmSettings"), 1);
    EXPECT_EQ(world.settings.reads, 2 * 5) << "the inner call inside the outer one, each reading five values";
    EXPECT_EQ(main.Delay, 1800);
    EXPECT_EQ(main.CleanUnderPer, 20);
    EXPECT_TRUE(dialog.ChkDelay.Value());
    EXPECT_TRUE(dialog.ChkUnder.Value());
    EXPECT_TRUE(dialog.txtDelay.Enabled());
    EXPECT_TRUE(dialog.Topmost());
    EXPECT_EQ(countdown.Caption(), "1800");
    EXPECT_TRUE(countdown.Tmr.Running());
    EXPECT_TRUE(main.TmrUnder.Running());
}

struct SwitchCase {
    const char* text;
    bool on;
};

// Uses WithParamInterface because SettingsTest already derives from ::testing::Test; TestWithParam
// would bring in that base a second time.
class SwitchTextTest : public SettingsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTextTest, ASwitchIsOnExactlyWhenItsTextIsOne)
{
    // No numbers are stored, so a switched-on AutoClean falls back to 900 and Delay tells on from
    // off. The threshold would be 0 either way, so the test looks at TmrUnder instead.
    for (const char* section : {"CleanUnder", "AutoClean", "Effects"})
        Store(section, "Enabled", GetParam().text);
    world.Start();
    EXPECT_EQ(main.TmrUnder.Running(), GetParam().on);
    EXPECT_EQ(main.Delay != 0, GetParam().on);
    EXPECT_EQ(main.IsFadein, GetParam().on);
    EXPECT_EQ(dialog.ChkEffects.Value(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Texts, SwitchTextTest,
                         ::testing::Values(SwitchCase{"1", true}, SwitchCase{"01", false}, SwitchCase{" 1", false},
                                           SwitchCase{"1 ", false}, SwitchCase{"yes", false},
                                           SwitchCase{"true", false}));

// Shared by the threshold and the interval tests, which differ only in the key they store and the
// rules they expect.
struct NumberCase {
    std::optional<std::string> stored; // nullopt: the key is missing
    std::int32_t applied;
};

class PercentTest : public SettingsTest, public ::testing::WithParamInterface<NumberCase> {};

// The number at the front of the text is rounded to even and then capped. "39.5" reaches 40 by
// rounding, "41" by the cap. There is no cap at 0: "-5" stays -5, and "-99999" ends at -32768, the
// lowest 16-bit value.
TEST_P(PercentTest, ThresholdIsReadRoundedToEvenAndCappedAt40)
{
    Store("CleanUnder", "Enabled", "1");
    // Skipping the call leaves the key missing, which is not the same as storing an empty text.
    if (GetParam().stored)
        Store("CleanUnder", "Percent", *GetParam().stored);
    world.Start();
    EXPECT_EQ(main.CleanUnderPer, GetParam().applied);
    EXPECT_EQ(dialog.txtUnder.Text(), std::to_string(GetParam().applied));
    // The timer depends on the switch alone, so it runs even with a threshold of 0 or below.
    EXPECT_TRUE(main.TmrUnder.Running());
    EXPECT_TRUE(dialog.ChkUnder.Value()) << "on the first opening, as the start-up reload left it";
}

INSTANTIATE_TEST_SUITE_P(Stored, PercentTest,
                         ::testing::Values(NumberCase{"41", 40}, NumberCase{"40.5", 40}, NumberCase{"39.5", 40},
                                           NumberCase{"12abc", 12}, NumberCase{"abc", 0}, NumberCase{"-5", -5},
                                           NumberCase{std::nullopt, 0}, NumberCase{"99999", 40},
                                           NumberCase{"-99999", -32768}));

class DelayTest : public SettingsTest, public ::testing::WithParamInterface<NumberCase> {};

// Rounding comes before the test for zero, so "0.4" becomes 0 and then the default 900. The sign
// is dropped afterwards, and values beyond 32 bits end at the limit. -2147483648 has no positive
// counterpart in 32 bits, so it gives 2147483647. The range that the dialog enforces on saving
// does not apply here: "2.5" is accepted as 2.
TEST_P(DelayTest, IntervalIsReadRoundedToEvenMadePositiveAndNeverZero)
{
    Store("AutoClean", "Enabled", "1");
    if (GetParam().stored)
        Store("AutoClean", "Delay", *GetParam().stored);
    world.Start();
    EXPECT_EQ(main.Delay, GetParam().applied);
    EXPECT_EQ(countdown.Caption(), std::to_string(GetParam().applied));
    EXPECT_EQ(dialog.txtDelay.Text(), std::to_string(GetParam().applied));
    EXPECT_TRUE(countdown.Tmr.Running());
}

INSTANTIATE_TEST_SUITE_P(Stored, DelayTest,
                         ::testing::Values(NumberCase{std::nullopt, 900}, NumberCase{"0", 900}, NumberCase{"0.4", 900},
                                           NumberCase{"-1800", 1800}, NumberCase{"2.5", 2}, NumberCase{"3.5", 4},
                                           NumberCase{"1e12", 2147483647}, NumberCase{"-1e12", 2147483647},
                                           NumberCase{"-2147483648", 2147483647}));

// Covers both ways of being off: CleanUnder has its switch stored as "0", AutoClean has no switch
// stored at all.
TEST_F(SettingsTest, TurnedOffNumbersAreNeitherReadNorApplied)
{
    Store("CleanUnder", "Enabled", "0");
    Store("CleanUnder", "Percent", "30");
    Store("AutoClean", "Delay", "2000");
    world.Start();
    EXPECT_EQ(main.CleanUnderPer, 0);
    EXPECT_EQ(main.Delay, 0);
    EXPECT_EQ(dialog.txtUnder.Text(), "10") << "the box keeps its text while the option is off";
}

TEST_F(SettingsTest, AReloadWithUnchangedSettingsRestartsTheCountdown)
{
    Store("AutoClean", "Enabled", "1");
    Store("AutoClean", "Delay", "1800");
    world.Start();
    // Puts the countdown near its end, so that a reload that left it alone would be noticed.
    countdown.SetCaption("5");
    main.ReloadSettings();
    EXPECT_EQ(countdown.Caption(), "1800");
}

// --- the dialog

struct SaveCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters
    // and digits.
    const char* name;
    bool delayChecked;
    const char* delayText;
    bool underChecked;
    const char* underText;
    bool effectsChecked;
    // The expected writes in their exact order, including those made before a refusal.
    Writes writes;
    const char* message; // nullptr: saved and closed
};

constexpr const char* IntervalMessage = "每次内存清理之间的间隔时间过大，请重新设置！\r\n范围: 1800 s - 99999 s之间。";
constexpr const char* ThresholdMessage = "清理内存的最低限度过大，请重新设置！";

class SaveTest : public SettingsTest, public ::testing::WithParamInterface<SaveCase> {};

// The hook in onModal plays the user while the dialog is open, and CmdSettings.UserClick() returns
// only after the dialog has gone. Anything about the open dialog therefore has to be checked
// inside the hook, and the effects on the program after it.
TEST_P(SaveTest, SaveChecksTheNumbersAndWritesInOrder)
{
    const SaveCase& c = GetParam();
    world.Start();
    // Sampled inside the hook, because afterwards the dialog is closed whether or not the save did
    // it.
    bool closedBySave = false;
    world.backend.onModal = [&](toolkit::Form&) {
        // A click toggles the box, so it is made only when the box is not yet in the wanted state.
        if (dialog.ChkDelay.Value() != c.delayChecked)
            dialog.ChkDelay.UserClick();
        dialog.txtDelay.UserEdit(c.delayText);
        if (dialog.ChkUnder.Value() != c.underChecked)
            dialog.ChkUnder.UserClick();
        dialog.txtUnder.UserEdit(c.underText);
        if (dialog.ChkEffects.Value() != c.effectsChecked)
            dialog.ChkEffects.UserClick();
        dialog.CmdSave.UserClick();
        closedBySave = !dialog.IsLoaded();
        if (c.message != nullptr) {
            EXPECT_TRUE(dialog.Visible()) << "a refused save leaves the dialog open";
            EXPECT_EQ(dialog.txtDelay.Text(), c.delayText) << "with the user's text in place";
        }
    };
    main.CmdSettings.UserClick();
    EXPECT_EQ(world.settings.writes, c.writes);
    if (c.message == nullptr) {
        EXPECT_TRUE(closedBySave);
        EXPECT_TRUE(world.backend.boxes.empty());
        EXPECT_EQ(main.Delay != 0, c.delayChecked) << "the saved values are in force";
    } else {
        ASSERT_EQ(world.backend.boxes.size(), 1u);
        EXPECT_EQ(world.backend.boxes[0].text, c.message);
        EXPECT_EQ(world.backend.boxes[0].title, "错误");
        EXPECT_EQ(world.backend.boxes[0].style, 16);
        // This compares pointers, not text. It works because the rows pass the constants
        // themselves; a row with its own copy of the message would be taken for a threshold error.
        const std::string focus = std::string("focus ") + (c.message == IntervalMessage ? "txtDelay" : "txtUnder");
        EXPECT_EQ(std::count(world.backend.journal.begin(), world.backend.journal.end(), focus), 1);
        EXPECT_EQ(main.Delay, 0) << "a refused save applies nothing";
    }
}

// The interval is checked before it is rounded: 1799.5 would round to 1800 and 99999.2 to 99999,
// yet both are refused, while 1800.5 passes and is stored as 1800. The interval is dealt with
// first, so BothWrong shows only its message and writes nothing, whereas Threshold41 has already
// written the AutoClean values. The threshold has only an upper limit, and an empty one is stored
// as an empty text.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SaveTest,
    ::testing::Values(
        SaveCase{"Lowest", true, "1800", false, "", false,
                 {"AutoClean/Enabled=1", "AutoClean/Delay=1800", "CleanUnder/Enabled=0", "Effects/Enabled=0"}, nullptr},
        SaveCase{"Highest", true, "99999", false, "", true,
                 {"AutoClean/Enabled=1", "AutoClean/Delay=99999", "CleanUnder/Enabled=0", "Effects/Enabled=1"}, nullptr},
        SaveCase{"JustBelow", true, "1799.5", false, "", false, {}, IntervalMessage},
        SaveCase{"JustAbove", true, "99999.2", false, "", false, {}, IntervalMessage},
        SaveCase{"HalfToEven", true, "1800.5", false, "", false,
                 {"AutoClean/Enabled=1", "AutoClean/Delay=1800", "CleanUnder/Enabled=0", "Effects/Enabled=0"}, nullptr},
        SaveCase{"HalfToEvenAgain", true, "2500.5", false, "", false,
                 {"AutoClean/Enabled=1", "AutoClean/Delay=2500", "CleanUnder/Enabled=0", "Effects/Enabled=0"}, nullptr},
        SaveCase{"Huge", true, "12345678901", false, "", false, {}, IntervalMessage},
        SaveCase{"Empty", true, "", false, "", false, {}, IntervalMessage},
        SaveCase{"UncheckedGarbageIgnored", false, "abc", false, "", false,
                 {"AutoClean/Enabled=0", "CleanUnder/Enabled=0", "Effects/Enabled=0"}, nullptr},
        SaveCase{"Threshold40", false, "", true, "40", false,
                 {"AutoClean/Enabled=0", "CleanUnder/Enabled=1", "CleanUnder/Percent=40", "Effects/Enabled=0"}, nullptr},
        SaveCase{"Threshold41", true, "1800", true, "41", false,
                 {"AutoClean/Enabled=1", "AutoClean/Delay=1800"}, ThresholdMessage},
        SaveCase{"ThresholdNegative", false, "", true, "-5", false,
                 {"AutoClean/Enabled=0", "CleanUnder/Enabled=1", "CleanUnder/Percent=-5", "Effects/Enabled=0"}, nullptr},
        SaveCase{"ThresholdEmpty", false, "", true, "", false,
                 {"AutoClean/Enabled=0", "CleanUnder/Enabled=1", "CleanUnder/Percent=", "Effects/Enabled=0"}, nullptr},
        SaveCase{"BothWrong", true, "5", true, "50", false, {}, IntervalMessage}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// Saving writes the valid interval before it refuses the threshold. The store then holds 2000
// while the program still runs with 0, until the dialog is loaded again and the settings are read.
TEST_F(SettingsTest, ThePartialSaveOfARefusedThresholdTakesEffectOnlyLater)
{
    world.Start();
    world.backend.onModal = [&](toolkit::Form&) {
        dialog.ChkDelay.UserClick();
        dialog.txtDelay.UserEdit("2000");
        dialog.ChkUnder.UserClick();
        dialog.txtUnder.UserEdit("50");
        dialog.CmdSave.UserClick();
    };
    main.MnuSettings.Click();
    EXPECT_EQ(main.Delay, 0) << "the running program still uses the old values";
    // The refusal comes before the first CleanUnder key is written, so its switch is missing as
    // well.
    EXPECT_EQ(world.settings.values.count("Pallwick/CleanUnder/Enabled"), 0u);
    // Without a hook the second opening changes nothing itself, so the new Delay can only come
    // from the store.
    world.backend.onModal = nullptr;
    main.MnuSettings.Click(); // the next loading reads the store
    EXPECT_EQ(main.Delay, 2000);
}

TEST_F(SettingsTest, ThresholdBoxTakesNoThirdCharacter)
{
    world.Start();
    // The box starts with "10", which would leave no room for typed characters.
    dialog.txtUnder.SetText("");
    dialog.txtUnder.UserType("405");
    EXPECT_EQ(dialog.txtUnder.Text(), "40");
}

// The dialog is never opened here: start-up has already loaded it, so its controls respond.
// ChkEffects is clicked twice to show that its label follows in both directions.
TEST_F(SettingsTest, CompanionsFollowTheirCheckBoxAndNothingIsWrittenUntilSave)
{
    world.Start();
    EXPECT_FALSE(dialog.txtDelay.Enabled());
    dialog.ChkDelay.UserClick();
    EXPECT_TRUE(dialog.Label1.Enabled());
    EXPECT_TRUE(dialog.Label2.Enabled());
    EXPECT_TRUE(dialog.txtDelay.Enabled());
    EXPECT_FALSE(dialog.txtUnder.Enabled()) << "only its own companions";
    dialog.ChkEffects.UserClick();
    EXPECT_TRUE(dialog.Label5.Enabled());
    dialog.ChkEffects.UserClick();
    EXPECT_FALSE(dialog.Label5.Enabled());
    EXPECT_TRUE(world.settings.writes.empty());
}

// The first opening reuses the dialog loaded at start-up, where the box follows the stored switch.
// Closing unloads it, and the next loading shows the box unchecked because the threshold in force
// is 0.
TEST_F(SettingsTest, FirstOpeningShowsTheStartUpStateLaterOpeningsLoadAnew)
{
    Store("CleanUnder", "Enabled", "1");
    Store("CleanUnder", "Percent", "0");
    world.Start();
    std::vector<bool> underShown;
    world.backend.onModal = [&](toolkit::Form&) { underShown.push_back(dialog.ChkUnder.Value()); };
    main.CmdSettings.UserClick();
    main.CmdSettings.UserClick();
    EXPECT_EQ(underShown, (std::vector<bool>{true, false})) << "a threshold of 0 shows unchecked once loaded anew";
    // This opening saves without an edit. The box is unchecked by now, so Enabled=0 is written and
    // Percent is left out.
    world.backend.onModal = [&](toolkit::Form&) { dialog.CmdSave.UserClick(); };
    main.CmdSettings.UserClick();
    EXPECT_EQ(world.settings.writes,
              (Writes{"AutoClean/Enabled=0", "CleanUnder/Enabled=0", "Effects/Enabled=0"}));
}

// Closing unloads the dialog, and the next opening fills it from the settings, where the typed
// 5000 never arrived.
TEST_F(SettingsTest, EditsClosedWithoutSavingAreGoneAtTheNextOpening)
{
    world.Start();
    world.backend.onModal = [&](toolkit::Form&) { dialog.txtDelay.UserEdit("5000"); };
    main.CmdSettings.UserClick();
    std::string shown;
    world.backend.onModal = [&](toolkit::Form&) { shown = dialog.txtDelay.Text(); };
    main.CmdSettings.UserClick();
    EXPECT_EQ(shown, "0");
    EXPECT_TRUE(world.settings.writes.empty());
    EXPECT_FALSE(dialog.Topmost()) << "unloading takes the topmost state away";
}

TEST_F(SettingsTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheDialogAndTheValuesInForce)
{
    world.Start();
    // Switched off only after Start, so start-up runs normally and just the save meets the
    // failure.
    world.settings.writable = false;
    bool stillOpen = false;
    world.backend.onModal = [&](toolkit::Form&) {
        dialog.ChkDelay.UserClick();
        dialog.txtDelay.UserEdit("1800");
        dialog.CmdSave.UserClick();
        // Read inside the hook, since the dialog is closed once the modal call returns.
        stillOpen = dialog.Visible();
        EXPECT_EQ(dialog.txtDelay.Text(), "1800");
    };
    main.CmdSettings.UserClick();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(world.backend.boxes.size(), 1u);
    EXPECT_EQ(world.backend.boxes[0].text, "无法保存设置，请检查设置文件是否可写。");
    EXPECT_EQ(world.backend.boxes[0].title, "错误");
    EXPECT_EQ(world.backend.boxes[0].style, 16);
    // The new values are applied only after a successful save, so the interval stays off.
    EXPECT_EQ(main.Delay, 0);
}

TEST_F(SettingsTest, TimersKeepRunningBehindTheOpenDialog)
{
    world.Start();
    // Taken after Start, so samples made during start-up do not count.
    const int before = world.memory.samples;
    world.backend.onModal = [&](toolkit::Form&) { world.backend.Advance(1000); };
    main.CmdSettings.UserClick();
    // The tick comes every 500, so advancing by 1000 while the dialog is open adds two samples.
    EXPECT_EQ(world.memory.samples, before + 2);
}

} // namespace
