#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The notification-area icon record, as the program keeps it between calls. The tip is a
// fixed field of 64 UTF-16 units; what a tray shows is the text before the first NUL.
struct NotifyIconData {
    std::uint32_t cbSize = 0;
    std::uint32_t hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    std::array<char16_t, 64> szTip{};
};

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_MODIFY = 1;
inline constexpr std::uint32_t NIM_DELETE = 2;
inline constexpr std::uint32_t NIF_MESSAGE = 1;
inline constexpr std::uint32_t NIF_ICON = 2;
inline constexpr std::uint32_t NIF_TIP = 4;
// The size of the record's first version on the platform that defines it.
inline constexpr std::uint32_t NotifyIconDataSize = 88;

// The notification area. The icon is named by hWnd and uID; its mouse notifications come back
// to that window as uCallbackMessage, with the mouse message in lParam.
class TrayService {
public:
    virtual ~TrayService() = default;
    virtual bool Shell_NotifyIcon(std::uint32_t action, const NotifyIconData& data) = 0;
};

} // namespace platform
