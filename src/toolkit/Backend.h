#pragma once

#include "toolkit/Types.h"

#include <memory>
#include <string>

namespace toolkit {

class Control;
class Form;
class MenuEntry;
class Timer;

enum class ControlProperty : std::uint8_t;
enum class FormProperty : std::uint8_t { Caption, Visible, Opacity, Topmost };

// A form's window on the platform. It shows what the form describes and hands the user's
// input back to the form's controls; it decides nothing about the program's behaviour.
class FormPeer {
public:
    virtual ~FormPeer() = default;
    virtual void FormChanged(FormProperty property) = 0;
    virtual void ControlChanged(Control& control, ControlProperty property) = 0;
    virtual void MenuChanged(MenuEntry& entry) = 0;
    virtual void SetFocus(Control& control) = 0;
    virtual void BringToForeground() = 0;
};

// What the windowing layer needs of a platform.
class Backend {
public:
    virtual ~Backend() = default;
    // The window of a form that is being loaded, hidden, with all its controls.
    virtual std::unique_ptr<FormPeer> CreateWindow(Form& form) = 0;
    // Schedules the timer for one full interval from now (replacing any earlier schedule);
    // the backend keeps calling Fire() once per interval until StopTimer.
    virtual void StartTimer(Timer& timer) = 0;
    virtual void StopTimer(Timer& timer) = 0;
    // A modal message box; returns the button pressed (vbOK, vbCancel; Esc and the close
    // button answer vbCancel, or vbOK when OK is the only button).
    virtual int MessageBox(const std::string& text, int style, const std::string& title) = 0;
    // Delivers all pending messages once, then returns.
    virtual void DoEvents() = 0;
    // Runs a modal loop while the form is shown modally; returns once it is hidden or gone.
    virtual void RunModal(Form& form) = 0;
    // Opens the menu at the mouse position; returns the entry the user chose, or nullptr.
    virtual MenuEntry* PopupMenu(Form& form, MenuEntry& menu) = 0;
    // The program has ended: leave the main loop with this status.
    virtual void Quit(int exitCode) = 0;
};

} // namespace toolkit
