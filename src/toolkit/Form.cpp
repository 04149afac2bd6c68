/*
 * Takes a window through load, show, modal display and unload, keeping its state in step with a
 * platform peer. EnsureLoaded resets everything to the design, obtains the handle and the peer,
 * arms the timers and runs Form_Load last; Show and ShowModal go through it. Unload lets
 * Form_Unload cancel, then destroys the window with WM_NCDESTROY, while Teardown and the
 * destructor release it without either. SetCaption and SetVisibleState store a new value before
 * telling the peer, and tell it nothing when the value is unchanged.
 */
#include "toolkit/Form.h"

#include "toolkit/Application.h"

namespace toolkit {

Form::Form(Application& app, FormSpec spec) : app_(app), spec_(std::move(spec)), caption_(spec_.caption) {}

// The derived form's controls and timers are gone by now (each timer took itself out of the
// backend); only the window is left to release.
Form::~Form()
{
    if (loaded_)
        ReleaseWindow();
}

void Form::Teardown()
{
    if (!loaded_)
        return;
    for (Timer* timer : timers_)
        timer->Disarm();
    ReleaseWindow();
}

// Leaves timers_ alone, because the destructor calls this when those pointers no longer lead to
// live timers; Teardown disarms them beforehand.
void Form::ReleaseWindow()
{
    peer_.reset();
    app_.Detach(*this, false);
    loaded_ = false;
    visible_ = false;
    modal_ = false;
    hwnd_ = 0;
    wndProc_ = nullptr;
}

void Form::EnsureLoaded()
{
    // Once the program has ended nothing may bring a window back.
    if (loaded_ || app_.Ended())
        return;
    loaded_ = true;
    caption_ = spec_.caption;
    visible_ = false;
    modal_ = false;
    exStyle_ = 0;
    opacity_ = 255;
    topmost_ = false;
    focused_ = nullptr;
    for (Control* control : controls_)
        control->ResetToDesign();
    for (MenuEntry* entry : menus_)
        entry->ResetToDesign();
    for (Timer* timer : timers_)
        timer->ResetToDesign();
    hwnd_ = app_.Attach(*this);
    wndProc_ = &Form::OwnWindowProc;
    peer_ = app_.Platform().CreateWindow(*this);
    // Arm refuses to start a timer unless IsLoaded is true, so loaded_ must be set before this
    // loop.
    for (Timer* timer : timers_)
        timer->Arm();
    Form_Load();
}

void Form::Unload()
{
    if (!loaded_)
        return;
    std::int16_t cancel = 0;
    Form_Unload(cancel);
    // A nested call may have unloaded the form while its handler ran.
    if (cancel != 0 || !loaded_)
        return;
    Destroy();
}

void Form::Destroy()
{
    for (Timer* timer : timers_)
        timer->Disarm();
    // Sent while hwnd_ is still set: the tray hook answers this message by putting the previous
    // window procedure back, and it skips that once the handle is 0.
    app_.SendMessage(hwnd_, WM_NCDESTROY, 0, 0);
    peer_.reset();
    visible_ = false;
    modal_ = false;
    focused_ = nullptr;
    loaded_ = false;
    app_.Detach(*this, true);
    hwnd_ = 0;
    wndProc_ = nullptr;
}

void Form::SetVisibleState(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    if (peer_)
        peer_->FormChanged(FormProperty::Visible);
}

void Form::Show()
{
    EnsureLoaded();
    if (loaded_)
        SetVisibleState(true);
}

void Form::Hide()
{
    if (loaded_)
        SetVisibleState(false);
}

void Form::ShowModal()
{
    EnsureLoaded();
    if (!loaded_ || modal_)
        return;
    modal_ = true;
    // For a form already on show, SetVisibleState returns early, so the peer has to be told here
    // that modal_ has changed.
    if (visible_ && peer_)
        peer_->FormChanged(FormProperty::Visible);
    SetVisibleState(true);
    app_.Platform().RunModal(*this);
    modal_ = false;
}

void Form::SetCaption(std::string caption)
{
    if (caption_ == caption)
        return;
    caption_ = std::move(caption);
    if (peer_)
        peer_->FormChanged(FormProperty::Caption);
}

void Form::PopupMenu(MenuEntry& menu)
{
    if (!loaded_)
        return;
    if (MenuEntry* chosen = app_.Platform().PopupMenu(*this, menu))
        chosen->Click();
}

std::int32_t Form::WindowProc(std::uint32_t, std::int32_t, std::int32_t) { return 0; }

std::int32_t Form::OwnWindowProc(Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam)
{
    Form* form = Application::FromHandle(hwnd);
    return form != nullptr ? form->WindowProc(message, wParam, lParam) : 0;
}

} // namespace toolkit
