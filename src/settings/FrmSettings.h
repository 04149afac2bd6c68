/*
 * Describes the settings dialog as a form whose controls are members, each built from a design
 * record with its bounds, tab position and starting text. The upper frame holds the interval and
 * threshold rows, the lower one the fade switch. Loading puts the values in force into the
 * controls, the click handlers enable or disable a row's companions with its check box, and saving
 * checks and stores the entries.
 */
#pragma once

#include "toolkit/Form.h"

namespace app {
// A forward declaration is enough because only a reference is kept here.
class Program;
}

namespace settings {

// The dialog that edits interval cleaning, low-memory cleaning and the fade effects.
class FrmSettings final : public toolkit::Form {
public:
    // The click handlers capture this object's address, so it must stay in place while they can
    // run.
    explicit FrmSettings(app::Program& program);

    // Controls, in the order of their creation.
    toolkit::Frame Frame2{*this, {.name = "Frame2", .bounds = {120, 1320, 4455, 615}, .tabIndex = 10,
                                  .caption = "软件界面", .fore = toolkit::colors::Yellow}};
    // Bounds are relative to the container: 240 inside a frame at 1320 is 1560 down the form. Tab
    // order comes from tabIndex, not from the order of these members.
    toolkit::CheckBox ChkEffects{*this, {.name = "ChkEffects", .container = &Frame2, .bounds = {120, 240, 255, 255},
                                         .tabIndex = 11,
                                         .back = toolkit::Color::System(toolkit::SystemColor::WindowText)}};
    toolkit::Label Label5{*this, {.name = "Label5", .container = &Frame2, .bounds = {360, 240, 3975, 255},
                                  .tabIndex = 12, .caption = "对于主窗口使用渐显特效 (会降低显示速度)",
                                  .back = toolkit::Color::System(toolkit::SystemColor::WindowFrame),
                                  .fore = toolkit::colors::LightCyan}};
    toolkit::Button CmdSave{*this, {.name = "CmdSave", .bounds = {1560, 2160, 1215, 375}, .tabIndex = 5,
                                    .caption = "保存设置", .back = toolkit::colors::LightGrey}};
    toolkit::Frame Frame1{*this, {.name = "Frame1", .bounds = {120, 120, 4455, 1095}, .tabIndex = 0,
                                  .caption = "内存整理", .fore = toolkit::colors::Yellow}};
    // Two characters still admit 41 to 99, so the limit of 40 is checked on saving. ReloadSettings
    // fills this box only when low-memory cleaning is on; otherwise it keeps its text.
    toolkit::TextBox txtUnder{*this, {.name = "txtUnder", .container = &Frame1, .bounds = {1680, 720, 255, 270},
                                      .tabIndex = 8, .caption = "10", .back = toolkit::colors::LightGrey,
                                      .fore = toolkit::colors::Black, .maxLength = 2}};
    toolkit::CheckBox ChkUnder{*this, {.name = "ChkUnder", .container = &Frame1, .bounds = {120, 720, 255, 255},
                                       .tabIndex = 6}};
    toolkit::CheckBox ChkDelay{*this, {.name = "ChkDelay", .container = &Frame1, .bounds = {120, 240, 255, 255},
                                       .tabIndex = 4}};
    // ReloadSettings overwrites this text on every load, with 0 when interval cleaning is off;
    // switching it on then needs a new entry.
    toolkit::TextBox txtDelay{*this, {.name = "txtDelay", .container = &Frame1, .bounds = {840, 240, 495, 270},
                                      .tabIndex = 2, .caption = "3600", .back = toolkit::colors::LightGrey,
                                      .fore = toolkit::colors::Black}};
    toolkit::Label Label4{*this, {.name = "Label4", .container = &Frame1, .bounds = {2040, 720, 2175, 255},
                                  .tabIndex = 9, .caption = "% 时, 自动整理内存", .fore = toolkit::colors::Cyan}};
    toolkit::Label Label3{*this, {.name = "Label3", .container = &Frame1, .bounds = {360, 720, 1335, 255},
                                  .tabIndex = 7, .caption = "当可用内存低于", .fore = toolkit::colors::LightCyan}};
    toolkit::Label Label2{*this, {.name = "Label2", .container = &Frame1, .bounds = {1440, 240, 1335, 255},
                                  .tabIndex = 3, .caption = "秒自动整理内存", .fore = toolkit::colors::LightCyan}};
    toolkit::Label Label1{*this, {.name = "Label1", .container = &Frame1, .bounds = {360, 240, 375, 255},
                                  .tabIndex = 1, .caption = "每隔", .fore = toolkit::colors::LightCyan}};

protected:
    // Makes the window topmost; Form_Unload takes that back.
    void Form_Load() override;
    void Form_Unload(std::int16_t& cancel) override;

private:
    void ChkDelay_Click();
    void ChkUnder_Click();
    void ChkEffects_Click();
    void CmdSave_Click();
    // Shows that the store could not keep what the user saved.
    void ReportWriteFailure();

    // Not owned; it must outlive the dialog.
    app::Program& program_;
};

} // namespace settings
