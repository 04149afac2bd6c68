/*
 * Fills the settings dialog from the values in force and saves the user's edits. Opening makes the
 * main window reread the store and then copies its fields to the switches; the reread itself fills
 * the text boxes. Saving checks and writes one section after another, has the main window reread
 * the result and unloads the dialog. A rejected entry or a failed write ends the save early and
 * leaves the dialog open.
 */
#include "settings/FrmSettings.h"

#include "app/Program.h"
#include "memory/Conversions.h"

namespace settings {

namespace {
constexpr const char* ErrorTitle = "错误";
constexpr const char* IntervalMessage = "每次内存清理之间的间隔时间过大，请重新设置！\r\n范围: 1800 s - 99999 s之间。";
constexpr const char* ThresholdMessage = "清理内存的最低限度过大，请重新设置！";
constexpr const char* WriteFailedMessage = "无法保存设置，请检查设置文件是否可写。";
constexpr double ShortestInterval = 1800;
constexpr double LongestInterval = 99999;
// ReloadSettings caps the stored percentage at 40 too; a higher limit here would accept values
// that are then cut on reading.
constexpr double HighestThreshold = 40;
constexpr std::uint32_t SWP_NOSIZE_NOMOVE = 3;
} // namespace

FrmSettings::FrmSettings(app::Program& program)
    : Form(program.App(), {.name = "FrmSettings", .caption = "设置", .clientWidth = 4755, .clientHeight = 2700,
                           .programIcon = false}),
      program_(program)
{
    // CheckBox::SetValue runs onClick whenever the value changes, so these handlers follow changes
    // made by code as well as by the user.
    ChkDelay.onClick = [this] { ChkDelay_Click(); };
    ChkUnder.onClick = [this] { ChkUnder_Click(); };
    ChkEffects.onClick = [this] { ChkEffects_Click(); };
    CmdSave.onClick = [this] { CmdSave_Click(); };
    // Each row reads as one sentence: "every [N] seconds…", "when available memory is below [P] %…".
    ChkDelay.NameBy({&Label1, &Label2});
    txtDelay.NameBy({&Label1, &Label2});
    ChkUnder.NameBy({&Label3, &Label4});
    txtUnder.NameBy({&Label3, &Label4});
    ChkEffects.NameBy({&Label5});
}

void FrmSettings::Form_Load()
{
    App().SetWindowPos(hWnd(), toolkit::Application::HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE_NOMOVE);
    app::FrmMain& main = program_.Main();
    // Must come before the switches are set: it refreshes the main window's fields they are taken
    // from.
    main.ReloadSettings();
    // The switches follow the values in force (a threshold of 0 shows unchecked), and their
    // companions are set explicitly, whether or not a value changed.
    ChkDelay.SetValue(main.Delay != 0);
    ChkDelay_Click();
    ChkUnder.SetValue(main.CleanUnderPer != 0);
    ChkUnder_Click();
    ChkEffects.SetValue(main.IsFadein);
    ChkEffects_Click();
}

void FrmSettings::Form_Unload(std::int16_t&)
{
    App().SetWindowPos(hWnd(), toolkit::Application::HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE_NOMOVE);
}

// Reads the switch instead of toggling anything, so Form_Load can call it again without harm.
void FrmSettings::ChkDelay_Click()
{
    const bool on = ChkDelay.Value();
    Label1.SetEnabled(on);
    Label2.SetEnabled(on);
    txtDelay.SetEnabled(on);
}

void FrmSettings::ChkUnder_Click()
{
    const bool on = ChkUnder.Value();
    Label3.SetEnabled(on);
    Label4.SetEnabled(on);
    txtUnder.SetEnabled(on);
}

void FrmSettings::ChkEffects_Click() { Label5.SetEnabled(ChkEffects.Value()); }

void FrmSettings::ReportWriteFailure()
{
    App().MsgBox(WriteFailedMessage, toolkit::vbOKOnly | toolkit::vbCritical, ErrorTitle);
}

void FrmSettings::CmdSave_Click()
{
    const SettingsStore& store = program_.Store();
    if (ChkDelay.Value()) {
        // An empty box reads as 0 and is rejected; "3600 s" reads as 3600. Both limits are
        // themselves accepted.
        const double interval = conv::LeadingNumber(txtDelay.Text());
        if (interval < ShortestInterval || interval > LongestInterval) {
            App().MsgBox(IntervalMessage, toolkit::vbOKOnly | toolkit::vbCritical, ErrorTitle);
            txtDelay.SetFocus();
            return;
        }
        // A value in the checked range fits 32 bits, so the fallback is not reached. Halves go to
        // the even neighbour: 1800.5 is stored as 1800.
        const std::int32_t seconds = conv::RoundEven32(interval).value_or(0);
        if (!store.Write("AutoClean", "Enabled", "1") ||
            !store.Write("AutoClean", "Delay", conv::PlainDecimal(std::int64_t{seconds}))) {
            ReportWriteFailure();
            return;
        }
    } else if (!store.Write("AutoClean", "Enabled", "0")) {
        ReportWriteFailure();
        return;
    }

    if (ChkUnder.Value()) {
        // Only the upper limit is checked: 40 passes, 41 does not.
        if (conv::LeadingNumber(txtUnder.Text()) > HighestThreshold) {
            App().MsgBox(ThresholdMessage, toolkit::vbOKOnly | toolkit::vbCritical, ErrorTitle);
            txtUnder.SetFocus();
            return;
        }
        // Stored as typed: an empty box, 0 or a negative number is a threshold that never fires.
        if (!store.Write("CleanUnder", "Enabled", "1") || !store.Write("CleanUnder", "Percent", txtUnder.Text())) {
            ReportWriteFailure();
            return;
        }
    } else if (!store.Write("CleanUnder", "Enabled", "0")) {
        ReportWriteFailure();
        return;
    }

    if (!store.Write("Effects", "Enabled", ChkEffects.Value() ? "1" : "0")) {
        ReportWriteFailure();
        return;
    }
    // Applies what was stored, after normalising it: an empty threshold box, for example, comes
    // back as 0.
    program_.Main().ReloadSettings();
    Unload();
}

} // namespace settings
