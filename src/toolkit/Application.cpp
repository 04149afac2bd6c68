/*
 * Carries out window functions by handle: each finds the form in a table shared by the whole
 * process, changes the form's own state and tells its peer, if it has one. Attaching a form gives
 * it a handle and counts it; detaching undoes both and may end the program. Message boxes, message
 * delivery and quitting go to the backend.
 */
#include "toolkit/Application.h"

#include "toolkit/Form.h"

namespace toolkit {

int Application::MsgBox(const std::string& text, int style, const std::string& title)
{
    return backend_.MessageBox(text, style, title);
}

void Application::DoEvents() { backend_.DoEvents(); }

Form* Application::FromHandle(Hwnd hwnd)
{
    // Uses find because operator[] would add an empty entry for each unknown handle.
    const auto found = windows_.find(hwnd);
    return found != windows_.end() ? found->second : nullptr;
}

Hwnd Application::Attach(Form& form)
{
    const Hwnd hwnd = nextHandle_;
    // Handles only go up (0x10010, 0x10014, ...), so a stale one cannot reach a later form.
    nextHandle_ += 4;
    windows_[hwnd] = &form;
    ++loadedForms_;
    return hwnd;
}

void Application::Detach(Form& form, bool mayEnd)
{
    windows_.erase(form.hWnd());
    // The decrement stands first so that the count drops even when mayEnd is false.
    if (--loadedForms_ == 0 && mayEnd)
        End(0);
}

WndProc Application::SetWindowProc(Hwnd hwnd, WndProc proc)
{
    Form* form = FromHandle(hwnd);
    if (form == nullptr)
        return nullptr;
    // The caller needs the old procedure to pass messages on through CallWindowProc, which answers
    // 0 for a null one.
    const WndProc previous = form->wndProc_;
    form->wndProc_ = proc;
    return previous;
}

std::int32_t Application::CallWindowProc(WndProc proc, Hwnd hwnd, std::uint32_t message, std::int32_t wParam,
                                         std::int32_t lParam)
{
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

std::int32_t Application::SendMessage(Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam)
{
    Form* form = FromHandle(hwnd);
    if (form == nullptr || form->wndProc_ == nullptr)
        return 0;
    return form->wndProc_(hwnd, message, wParam, lParam);
}

std::int32_t Application::GetWindowLong(Hwnd hwnd, std::int32_t index) const
{
    const Form* form = FromHandle(hwnd);
    return form != nullptr && index == GWL_EXSTYLE ? form->exStyle_ : 0;
}

std::int32_t Application::SetWindowLong(Hwnd hwnd, std::int32_t index, std::int32_t value)
{
    Form* form = FromHandle(hwnd);
    if (form == nullptr || index != GWL_EXSTYLE)
        return 0;
    const std::int32_t previous = form->exStyle_;
    form->exStyle_ = value;
    // True only when the layered bit flips, so setting other style bits leaves the opacity alone.
    if (((previous ^ value) & WS_EX_LAYERED) != 0) {
        // A window that has just become layered shows nothing until its opacity is set.
        form->opacity_ = (value & WS_EX_LAYERED) != 0 ? 0 : 255;
        if (form->peer_)
            form->peer_->FormChanged(FormProperty::Opacity);
    }
    return previous;
}

bool Application::SetLayeredWindowAttributes(Hwnd hwnd, std::uint32_t, std::uint8_t alpha, std::uint32_t flags)
{
    Form* form = FromHandle(hwnd);
    // The layered style has to be set first; without it the opacity is refused.
    if (form == nullptr || !form->Layered())
        return false;
    if ((flags & LWA_ALPHA) != 0) {
        form->opacity_ = alpha;
        if (form->peer_)
            form->peer_->FormChanged(FormProperty::Opacity);
    }
    return true;
}

bool Application::SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int, int, int, int, std::uint32_t)
{
    Form* form = FromHandle(hwnd);
    if (form == nullptr)
        return false;
    // Any other insertAfter keeps the present state; position, size and flags have no effect here.
    const bool topmost = insertAfter == HWND_TOPMOST ? true : insertAfter == HWND_NOTOPMOST ? false : form->topmost_;
    if (topmost != form->topmost_) {
        form->topmost_ = topmost;
        if (form->peer_)
            form->peer_->FormChanged(FormProperty::Topmost);
    }
    return true;
}

bool Application::SetForegroundWindow(Hwnd hwnd)
{
    Form* form = FromHandle(hwnd);
    if (form == nullptr || !form->peer_)
        return false;
    form->peer_->BringToForeground();
    return true;
}

void Application::End(int exitCode)
{
    // The first call wins: a later End cannot change the exit code or quit twice.
    if (ended_)
        return;
    ended_ = true;
    exitCode_ = exitCode;
    backend_.Quit(exitCode);
}

} // namespace toolkit
