/*
 * Runs the main window and its life between screen and notification area. Loading hides the form
 * and puts an icon in the tray; closing it normally fades it out, hides it and cancels the unload,
 * so the form lives on behind the icon. Only ExitProgram sets IsExit, which lets the unload go
 * through. Both fades pump events, so a show or an exit can run in the middle of one; shownCount_
 * and IsLoaded() tell the interrupted code that the window is no longer its own to change.
 */
#include "app/FrmMain.h"

#include "app/Identity.h"
#include "app/Program.h"

namespace app {

namespace {
constexpr const char* AlreadyRunningText = "Kestrune 已经运行, 请检查窗口是否被最小化。";
constexpr const char* AlreadyRunningTitle = "Kestrune 已经运行";
constexpr const char* ExitQuestion = "您确定要退出 Kestrune 吗？";
constexpr const char* ExitTitle = "确认退出";
// One step for each alpha value, 0 to 255, so a step always fits the uint8_t cast in the fades.
constexpr std::int32_t FadeSteps = 256;
} // namespace

FrmMain::FrmMain(Program& program)
    : Form(program.App(), {.name = "FrmMain", .caption = "Kestrune", .clientWidth = 5685, .clientHeight = 2895}),
      program_(program)
{
    // The handlers capture this, so the form must stay at the same address for as long as its
    // controls can fire.
    CmdClean.onClick = [this] { CmdClean_Click(); };
    CmdSettings.onClick = [this] { CmdSettings_Click(); };
    CmdAbout.onClick = [this] { CmdAbout_Click(); };
    CmdExit.onClick = [this] { CmdExit_Click(); };
    Label4.onClick = [this] { Label4_Click(); };
    Label5.onClick = [this] { Label5_Click(); };
    MnuSettings.onClick = [this] { MnuSettings_Click(); };
    MnuClean.onClick = [this] { MnuClean_Click(); };
    MnuShowWindow.onClick = [this] { MnuShowWindow_Click(); };
    MnuAbout.onClick = [this] { MnuAbout_Click(); };
    MnuExit.onClick = [this] { MnuExit_Click(); };
    TmrClean.onTick = [this] { TmrClean_Timer(); };
    TmrMemory.onTick = [this] { TmrMemory_Timer(); };
    TmrUnder.onTick = [this] { TmrUnder_Timer(); };
    txtMemory.NameBy({&Label1});
    txtAvailMemory.NameBy({&Label2});
    txtPer.NameBy({&Label3});
}

toolkit::ControlSpec FrmMain::ButtonSpec(const char* name, const char* caption, int left, int tabIndex)
{
    return {.name = name, .container = &FraControl, .bounds = {left, 240, 1215, 375}, .tabIndex = tabIndex,
            .caption = caption, .back = toolkit::colors::LightGrey};
}

toolkit::ControlSpec FrmMain::FigureSpec(const char* name, int left, int top, int tabIndex)
{
    return {.name = name, .container = &FrmInfo, .bounds = {left, top, 1095, 270}, .tabIndex = tabIndex,
            .fore = toolkit::colors::Cyan};
}

toolkit::ControlSpec FrmMain::InfoLabelSpec(const char* name, const char* caption, toolkit::Rect bounds, int tabIndex)
{
    return {.name = name, .container = &FrmInfo, .bounds = bounds, .tabIndex = tabIndex, .caption = caption,
            .fore = toolkit::colors::Cyan};
}

toolkit::ControlSpec FrmMain::LinkSpec(const char* name, const char* forum, int left, int tabIndex,
                                       toolkit::Color fore)
{
    return {.name = name, .bounds = {left, 2520, 1215, 255}, .tabIndex = tabIndex,
            .caption = std::string("访问") + forum + "论坛", .fore = fore};
}

void FrmMain::Form_Load()
{
    // A second instance stops here, before it deploys the tool or adds a tray icon. The return is
    // needed because the rest of the load would otherwise run if End comes back.
    if (program_.Platform().instance.AnotherInstanceRunning()) {
        App().MsgBox(AlreadyRunningText, toolkit::vbOKOnly | toolkit::vbInformation, AlreadyRunningTitle);
        App().End(0);
        return;
    }
    Hide();
    DeployWorkingSetTool();
    program_.Tray().AddTrayIcon(*this, MnuPopup);
    program_.Tray().SetTrayTip(identity::VersionText());
    SampleMemory();
    ReloadSettings();
    SetCaption(identity::VersionText() + " By " + identity::Author);
    IsCleaning = false;
    IsExit = false;
}

void FrmMain::Form_Unload(std::int16_t& cancel)
{
    // A real exit leaves cancel untouched, so the unload proceeds, and takes the icon away with
    // the window.
    if (IsExit) {
        program_.Tray().RemoveTrayIcon();
        return;
    }
    // From here the close only sends the window to the tray. The icon goes up before the fade, so
    // the user can already bring the window back while it runs.
    program_.Tray().AddTrayIcon(*this, MnuPopup);
    program_.Tray().SetTrayTip(identity::VersionText());
    // ShowProgram raises this count. If it stands at 3 when the fade starts and a tray click makes
    // it 4 inside DoEvents, the loop breaks and the Hide below is skipped, leaving the window
    // visible.
    const unsigned shownBefore = shownCount_;
    if (IsFadein) {
        for (Scratch = FadeSteps - 1; Scratch >= 0; --Scratch) {
            App().SetLayeredWindowAttributes(hWnd(), 0, static_cast<std::uint8_t>(Scratch), toolkit::LWA_ALPHA);
            App().DoEvents();
            // An exit or a ShowProgram inside the pump has taken the window over.
            if (!IsLoaded() || shownCount_ != shownBefore)
                break;
        }
    }
    // An exit inside the pump has already unloaded the form, so there is nothing left to hide or
    // to keep.
    if (!IsLoaded())
        return;
    if (shownCount_ == shownBefore)
        Hide();
    // Cancelled whether the window was hidden or shown again: in both cases the form must stay
    // loaded.
    cancel = 1;
}

void FrmMain::ExitProgram()
{
    if (App().MsgBox(ExitQuestion, toolkit::vbOKCancel | toolkit::vbInformation, ExitTitle) != toolkit::vbOK)
        return;
    // Must be set before Unload, because Form_Unload reads it to tell an exit from a close to the
    // tray.
    IsExit = true;
    Unload();
    program_.SettingsWindow().Unload();
    program_.CountdownWindow().Unload();
}

void FrmMain::ShowProgram()
{
    // Counted before anything else, so that a closing fade further up the call stack sees the
    // change as soon as its DoEvents returns.
    ++shownCount_;
    program_.Tray().RemoveTrayIcon();
    if (IsFadein) {
        ExStyle = App().GetWindowLong(hWnd(), toolkit::GWL_EXSTYLE);
        // Layered alpha has an effect only on a window with this style; the OR keeps the other
        // style bits as they were.
        ExStyle = ExStyle | toolkit::WS_EX_LAYERED;
        App().SetWindowLong(hWnd(), toolkit::GWL_EXSTYLE, ExStyle);
        Show();
        for (Scratch = 0; Scratch <= FadeSteps - 1; ++Scratch) {
            App().SetLayeredWindowAttributes(hWnd(), 0, static_cast<std::uint8_t>(Scratch), toolkit::LWA_ALPHA);
            App().DoEvents();
            // The user may exit during the fade; the window is then gone and must not be touched
            // again.
            if (!IsLoaded())
                return;
        }
        return;
    }
    // A window left transparent by an earlier closing fade must still be seen.
    App().SetLayeredWindowAttributes(hWnd(), 0, 255, toolkit::LWA_ALPHA);
    Show();
}

void FrmMain::CmdAbout_Click()
{
    const std::string text = identity::VersionText() + "\r\n" + "empty.exe 的 Shell, 适用于WindowsXP/2003。" + "\r\n" +
                             "\r\n" + "作者: " + identity::Author + " " + identity::AuthorSite + "\r\n" + "欢迎访问" +
                             identity::AuthorForumName + "论坛!";
    App().MsgBox(text, toolkit::vbOKOnly | toolkit::vbInformation, "关于");
}
void FrmMain::CmdExit_Click() { ExitProgram(); }
void FrmMain::CmdSettings_Click() { program_.Settings().ShowModal(); }
void FrmMain::Label4_Click() { program_.Platform().shell.ShellExecute(hWnd(), identity::AuthorForumAddress); }
void FrmMain::Label5_Click() { program_.Platform().shell.ShellExecute(hWnd(), identity::PartnerForumAddress); }
void FrmMain::MnuAbout_Click() { CmdAbout_Click(); }
// The menu entries call the same code as the buttons, so a change to a button's handler reaches
// the tray menu too.
void FrmMain::MnuClean_Click() { CmdClean_Click(); }
void FrmMain::MnuExit_Click() { ExitProgram(); }
void FrmMain::MnuSettings_Click() { CmdSettings_Click(); }
void FrmMain::MnuShowWindow_Click() { ShowProgram(); }

} // namespace app
