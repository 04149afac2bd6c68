/*
 * Declares the window through which memory cleaning is driven. TmrUnder_Timer compares the figures
 * in MemStatus with CleanUnderPer and, when memory is low, calls CmdClean_Click, which fills
 * ProcessList and enables TmrClean. Each tick of that timer starts the tool at toolPath_ for at
 * most one listed name, until FinishCleaning re-enables the controls and, if Delay is not 0,
 * restarts the interval countdown. That countdown ends in CmdClean_Click again, so both triggers
 * share one pass and its state.
 */
#pragma once

#include "app/Identity.h"
#include "platform/Memory.h"
#include "toolkit/Form.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Only declared here, because Program.h includes this header to hold FrmMain by value.
class Program;

// The main window and the program's controller: it holds the state every part shares.
class FrmMain final : public toolkit::Form {
public:
    explicit FrmMain(Program& program);

    // State, in declared order.
    std::int32_t Delay = 0;
    // A percentage of physical memory: with 20, a pass starts at 19 free of 100 but not at 20 of
    // 100.
    std::int16_t CleanUnderPer = 0;
    bool IsCleaning = false;
    bool IsFadein = false;
    bool IsExit = false;
    std::vector<std::string> ProcessList;
    platform::MemoryStatus MemStatus;
    // Zero-based position in ProcessList of the next name to handle; reset at both the start and
    // the end of a pass.
    std::int32_t CleanIndex = 0;
    std::int32_t ExStyle = 0;
    std::int32_t Scratch = 0;

    // Public methods.
    void CmdClean_Click();
    void ReloadSettings();
    void ExitProgram();
    void ShowProgram();
    // Replaces the whole list; a failed snapshot leaves it empty, and the pass then ends on its
    // first tick.
    void RefreshProcessList();

    // Controls, in the order of their creation.
    toolkit::Timer TmrUnder{*this, "TmrUnder", 1000, true};
    toolkit::Frame FraControl{*this, {.name = "FraControl", .bounds = {120, 1080, 5415, 735}, .tabIndex = 9,
                                      .fore = toolkit::colors::Yellow}};
    // The non-static spec helpers run while members are still being initialized, so they must not
    // use program_ or anything else declared below the control.
    toolkit::Button CmdAbout{*this, ButtonSpec("CmdAbout", "关于...", 2760, 14)};
    toolkit::Button CmdExit{*this, ButtonSpec("CmdExit", "退出", 4080, 12)};
    toolkit::Button CmdClean{*this, ButtonSpec("CmdClean", "打扫内存", 120, 11)};
    toolkit::Button CmdSettings{*this, ButtonSpec("CmdSettings", "设置", 1440, 10)};
    toolkit::Timer TmrClean{*this, "TmrClean", 10, false};
    toolkit::Frame FraStatus{*this, {.name = "FraStatus", .bounds = {120, 1800, 5415, 495}, .tabIndex = 7,
                                     .fore = toolkit::colors::Yellow}};
    // FraStatus must stay declared above this label, which takes its address as container.
    toolkit::Label lblStatus{*this, {.name = "lblStatus", .container = &FraStatus, .bounds = {120, 180, 5175, 255},
                                     .tabIndex = 8,
                                     .back = toolkit::Color::System(toolkit::SystemColor::ButtonText),
                                     .fore = toolkit::colors::Yellow}};
    toolkit::Frame FrmInfo{*this, {.name = "FrmInfo", .bounds = {120, 120, 5415, 975}, .tabIndex = 0,
                                   .caption = "内存信息", .fore = toolkit::colors::Yellow}};
    toolkit::TextBox txtPer{*this, FigureSpec("txtPer", 4200, 240, 6)};
    toolkit::TextBox txtAvailMemory{*this, FigureSpec("txtAvailMemory", 1440, 600, 4)};
    toolkit::TextBox txtMemory{*this, FigureSpec("txtMemory", 1440, 240, 2)};
    toolkit::Label Label3{*this, InfoLabelSpec("Label3", "可用内存百分比:", {2640, 240, 1455, 255}, 5)};
    toolkit::Label Label2{*this, InfoLabelSpec("Label2", "可用内存:", {120, 600, 1215, 255}, 3)};
    toolkit::Label Label1{*this, InfoLabelSpec("Label1", "物理内存大小:", {120, 240, 1215, 255}, 1)};
    toolkit::Timer TmrMemory{*this, "TmrMemory", 500, true};
    toolkit::Label Label5{*this, LinkSpec("Label5", identity::PartnerForumName, 4320, 15, toolkit::colors::Red)};
    toolkit::Label Label4{*this, LinkSpec("Label4", identity::AuthorForumName, 3120, 13, toolkit::colors::Green)};

    // The tray menu; never shown as a menu bar.
    toolkit::MenuEntry MnuPopup{*this, "MnuPopup", "MnuPopup", nullptr, false};
    // Parent entries must likewise precede their children: MnuPopup before this one, and this one
    // before the three figures under it.
    toolkit::MenuEntry MnuBar3{*this, "MnuBar3", "内存信息", &MnuPopup};
    toolkit::MenuEntry MnuPhy{*this, "MnuPhy", "物理内存:", &MnuBar3};
    toolkit::MenuEntry MnuAvail{*this, "MnuAvail", "可用内存:", &MnuBar3};
    toolkit::MenuEntry MnuAvailPer{*this, "MnuAvailPer", "内存剩余:", &MnuBar3};
    toolkit::MenuEntry MnuBar4{*this, "MnuBar4", "-", &MnuPopup};
    toolkit::MenuEntry MnuSettings{*this, "MnuSettings", "设置...", &MnuPopup};
    toolkit::MenuEntry MnuBar2{*this, "MnuBar2", "-", &MnuPopup};
    toolkit::MenuEntry MnuClean{*this, "MnuClean", "立即打扫内存", &MnuPopup};
    toolkit::MenuEntry MnuBar1{*this, "MnuBar1", "-", &MnuPopup};
    toolkit::MenuEntry MnuShowWindow{*this, "MnuShowWindow", "显示 Kestrune", &MnuPopup};
    toolkit::MenuEntry MnuBar0{*this, "MnuBar0", "-", &MnuPopup};
    toolkit::MenuEntry MnuAbout{*this, "MnuAbout", "关于...", &MnuPopup};
    toolkit::MenuEntry MnuExit{*this, "MnuExit", "退出 Kestrune", &MnuPopup};

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& cancel) override;

private:
    // The designs that several controls share.
    toolkit::ControlSpec ButtonSpec(const char* name, const char* caption, int left, int tabIndex);
    toolkit::ControlSpec FigureSpec(const char* name, int left, int top, int tabIndex);
    toolkit::ControlSpec InfoLabelSpec(const char* name, const char* caption, toolkit::Rect bounds, int tabIndex);
    static toolkit::ControlSpec LinkSpec(const char* name, const char* forum, int left, int tabIndex,
                                         toolkit::Color fore);

    void CmdAbout_Click();
    void CmdExit_Click();
    void CmdSettings_Click();
    void Label4_Click();
    void Label5_Click();
    void MnuAbout_Click();
    void MnuClean_Click();
    void MnuExit_Click();
    void MnuSettings_Click();
    void MnuShowWindow_Click();
    // With three names, ticks handle indexes 0, 1 and 2, and the third tick also finishes the
    // pass.
    void TmrClean_Timer();
    void TmrMemory_Timer();
    // Does nothing while the total is 0, which would be a division by zero, or while a pass is
    // running.
    void TmrUnder_Timer();

    void SampleMemory();
    // Sets toolPath_ before writing, so a failed write still leaves the path pointing at an
    // existing copy.
    void DeployWorkingSetTool();
    // Stops the countdown before setting its caption to Delay, then enables it, so that the
    // interval starts in full.
    void FinishCleaning();

    Program& program_;
    // The deployed working-set tool, started by its full path.
    std::string toolPath_;
    // Counts ShowProgram calls, so that a closing fade interrupted by one knows the window is
    // meant to be seen again and leaves it alone.
    unsigned shownCount_ = 0;
};

} // namespace app
