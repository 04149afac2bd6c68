#include "tray/TrayActivations.h"

namespace tray {

std::vector<std::int32_t> TrayActivations::Translate(Activation activation, TrayHost host, std::int64_t nowMs,
                                                     std::int64_t doubleClickIntervalMs)
{
    switch (activation) {
    case Activation::RightClick:
        lastLeftClick_ = -1;
        return {WM_RBUTTONUP};
    case Activation::MiddleClick:
        lastLeftClick_ = -1;
        return {WM_MBUTTONUP};
    case Activation::DoubleClick:
        lastLeftClick_ = -1;
        return {WM_LBUTTONDBLCLK};
    case Activation::LeftClick:
        break;
    }
    if (host == TrayHost::XEmbed)
        return {WM_LBUTTONUP};
    // Such a host never says "double-click": two clicks close enough together are one. A third
    // click starts a new pair.
    if (lastLeftClick_ >= 0 && nowMs - lastLeftClick_ <= doubleClickIntervalMs) {
        lastLeftClick_ = -1;
        return {WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    }
    lastLeftClick_ = nowMs;
    return {WM_LBUTTONUP};
}

} // namespace tray
