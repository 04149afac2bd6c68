#include "sim/SimPlatform.h"

#include <algorithm>

namespace sim {

bool SimTray::Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data)
{
    calls.push_back({action, data});
    const bool was = iconShown;
    if (action == platform::NIM_ADD)
        iconShown = true;
    if (action == platform::NIM_DELETE)
        iconShown = false;
    if (iconShown && (data.uFlags & platform::NIF_TIP) != 0)
        tip.assign(data.szTip.begin(), std::find(data.szTip.begin(), data.szTip.end(), u'\0'));
    journal_.push_back(action == platform::NIM_ADD ? "tray add" : action == platform::NIM_MODIFY ? "tray tip" : "tray delete");
    return action == platform::NIM_ADD ? !was : was;
}

} // namespace sim
