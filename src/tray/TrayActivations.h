#pragma once

#include <cstdint>
#include <vector>

namespace tray {

// How a notification-area host reports a use of the icon.
enum class Activation : std::uint8_t { LeftClick, DoubleClick, RightClick, MiddleClick };

// The kind of host: an XEmbed tray reports double-clicks itself; a StatusNotifierItem host
// reports only single left activations, two of them for a double-click.
enum class TrayHost : std::uint8_t { XEmbed, StatusNotifier };

// Turns the host's reports into the mouse messages the icon's window receives.
class TrayActivations {
public:
    static constexpr std::int32_t WM_LBUTTONUP = 514;
    static constexpr std::int32_t WM_LBUTTONDBLCLK = 515;
    static constexpr std::int32_t WM_RBUTTONUP = 517;
    static constexpr std::int32_t WM_MBUTTONUP = 520;

    // The messages for one report at `nowMs`, in order.
    std::vector<std::int32_t> Translate(Activation activation, TrayHost host, std::int64_t nowMs,
                                        std::int64_t doubleClickIntervalMs);

private:
    // When the last single left click that could start a double-click came; -1: none.
    std::int64_t lastLeftClick_ = -1;
};

} // namespace tray
