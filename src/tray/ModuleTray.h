#pragma once

#include "platform/Tray.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <string_view>

namespace app {
class Program;
}

namespace tray {

inline constexpr std::uint32_t TrayCallbackMessage = 2025;
inline constexpr std::int32_t WM_LBUTTONDBLCLK = 515;
inline constexpr std::int32_t WM_RBUTTONUP = 517;

// The tray icon and the window hook that receives its notifications. They are installed
// exactly while TrayForm is set.
class ModuleTray {
public:
    ModuleTray(app::Program& program, platform::TrayService& tray);
    ~ModuleTray();
    ModuleTray(const ModuleTray&) = delete;
    ModuleTray& operator=(const ModuleTray&) = delete;

    void AddTrayIcon(toolkit::Form& form, toolkit::MenuEntry& menu);
    void SetTrayTip(std::string_view text);
    void RemoveTrayIcon();
    static std::int32_t TrayWndProc(toolkit::Hwnd hwnd, std::uint32_t message, std::int32_t wParam,
                                    std::int32_t lParam);

    bool Installed() const { return TrayForm != nullptr; }
    const platform::NotifyIconData& IconData() const { return TrayIconData; }

private:
    std::int32_t HandOn(toolkit::Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam);

    app::Program& program_;
    platform::TrayService& tray_;
    toolkit::Form* TrayForm = nullptr;
    toolkit::MenuEntry* TrayMenu = nullptr;
    toolkit::WndProc PrevWndProc = nullptr;
    platform::NotifyIconData TrayIconData;

    // A window procedure has nothing but the window to go on: this is the module's one state.
    static inline ModuleTray* active_ = nullptr;
};

} // namespace tray
