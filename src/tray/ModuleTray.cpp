/*
 * Puts a form's icon in the notification area and lays TrayWndProc over the form's window
 * procedure to receive the icon's mouse messages. AddTrayIcon saves the procedure it replaces, and
 * RemoveTrayIcon puts it back. A right-button release opens the menu and ends there, while a
 * double-click shows the program and is then handed on like other messages. SetTrayTip reuses the
 * window and id that AddTrayIcon stored, which tell the shell which icon to change.
 */
#include "tray/ModuleTray.h"

#include "app/FrmMain.h"
#include "app/Program.h"

namespace tray {

namespace {
// UTF-8 to UTF-16, enough for the tip: malformed bytes become U+FFFD.
std::u16string ToUtf16(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length, 0 for a byte that cannot start one:
        // 0xF0 >> 3 is 30, so four bytes follow the 4-byte pattern.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t code = 0xFFFD;
        if (length != 0 && i + length <= text.size()) {
            code = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    code = 0xFFFD;
                    break;
                }
                code = (code << 6) | (next & 0x3F);
            }
        }
        i += length != 0 ? length : 1;
        // Code points past 0xFFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}
} // namespace

ModuleTray::ModuleTray(app::Program& program, platform::TrayService& tray) : program_(program), tray_(tray)
{
    active_ = this;
}

ModuleTray::~ModuleTray()
{
    // A module constructed later may have taken over active_, and its registration must survive
    // this destructor.
    if (active_ == this)
        active_ = nullptr;
}

void ModuleTray::AddTrayIcon(toolkit::Form& form, toolkit::MenuEntry& menu)
{
    // Never lay the hook over itself.
    if (TrayForm != nullptr)
        return;
    TrayForm = &form;
    TrayMenu = &menu;
    PrevWndProc = form.App().SetWindowProc(form.hWnd(), &ModuleTray::TrayWndProc);
    TrayIconData.uID = 0;
    TrayIconData.hWnd = form.hWnd();
    TrayIconData.cbSize = platform::NotifyIconDataSize;
    TrayIconData.hIcon = form.Icon();
    TrayIconData.uCallbackMessage = TrayCallbackMessage;
    TrayIconData.uFlags = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
    tray_.Shell_NotifyIcon(platform::NIM_ADD, TrayIconData);
}

void ModuleTray::SetTrayTip(std::string_view text)
{
    std::u16string tip = ToUtf16(text);
    // One unit stays reserved for the terminating zero.
    if (tip.size() > TrayIconData.szTip.size() - 1)
        tip.resize(TrayIconData.szTip.size() - 1);
    TrayIconData.szTip.fill(u' ');
    std::copy(tip.begin(), tip.end(), TrayIconData.szTip.begin());
    TrayIconData.szTip[tip.size()] = u'\0';
    TrayIconData.uFlags = platform::NIF_TIP;
    tray_.Shell_NotifyIcon(platform::NIM_MODIFY, TrayIconData);
}

void ModuleTray::RemoveTrayIcon()
{
    TrayIconData.uID = 0;
    TrayIconData.cbSize = platform::NotifyIconDataSize;
    tray_.Shell_NotifyIcon(platform::NIM_DELETE, TrayIconData);
    if (TrayForm == nullptr)
        return;
    if (const toolkit::Hwnd hwnd = TrayForm->hWnd(); hwnd != 0)
        TrayForm->App().SetWindowProc(hwnd, PrevWndProc);
    // PrevWndProc stays set on purpose: TrayWndProc still hands WM_NCDESTROY on through it after
    // this call returns.
    TrayForm = nullptr;
}

std::int32_t ModuleTray::HandOn(toolkit::Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam)
{
    return program_.App().CallWindowProc(PrevWndProc, hwnd, message, wParam, lParam);
}

std::int32_t ModuleTray::TrayWndProc(toolkit::Hwnd hwnd, std::uint32_t message, std::int32_t wParam,
                                     std::int32_t lParam)
{
    ModuleTray* module = active_;
    if (module == nullptr)
        return 0;
    if (message == toolkit::WM_NCDESTROY) {
        module->RemoveTrayIcon();
        return module->HandOn(hwnd, message, wParam, lParam);
    }
    if (message == TrayCallbackMessage && module->TrayForm != nullptr) {
        if (lParam == WM_RBUTTONUP) {
            toolkit::Form& form = *module->TrayForm;
            // On Windows, a notification icon's menu does not close on a click elsewhere unless
            // its window was brought to the foreground first.
            form.App().SetForegroundWindow(form.hWnd());
            form.PopupMenu(*module->TrayMenu);
            return 0;
        }
        if (lParam == WM_LBUTTONDBLCLK) {
            module->program_.Main().ShowProgram();
            return module->HandOn(hwnd, message, wParam, lParam);
        }
    }
    return module->HandOn(hwnd, message, wParam, lParam);
}

} // namespace tray
