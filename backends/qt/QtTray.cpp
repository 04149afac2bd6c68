#include "QtTray.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <algorithm>

namespace qtbackend {

namespace {
constexpr std::int32_t WM_LBUTTONUP = 514;
constexpr std::int32_t WM_LBUTTONDBLCLK = 515;
constexpr std::int32_t WM_RBUTTONUP = 517;
constexpr std::int32_t WM_MBUTTONUP = 520;

QString TipText(const platform::NotifyIconData& data)
{
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), u'\0');
    return QString::fromUtf16(data.szTip.data(), end - data.szTip.begin());
}
} // namespace

QtTray::QtTray(QIcon programIcon) : programIcon_(std::move(programIcon)) {}

QtTray::~QtTray() = default;

bool QtTray::Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data)
{
    switch (action) {
    case platform::NIM_ADD:
        if (icon_)
            return false;
        record_ = data;
        icon_ = std::make_unique<QSystemTrayIcon>(programIcon_);
        connect(icon_.get(), &QSystemTrayIcon::activated, this, &QtTray::Activated);
        if ((data.uFlags & platform::NIF_TIP) != 0)
            icon_->setToolTip(TipText(data));
        icon_->show();
        return true;
    case platform::NIM_MODIFY:
        if (!icon_ || data.hWnd != record_.hWnd || data.uID != record_.uID)
            return false;
        if ((data.uFlags & platform::NIF_TIP) != 0)
            icon_->setToolTip(TipText(data));
        if ((data.uFlags & platform::NIF_MESSAGE) != 0)
            record_.uCallbackMessage = data.uCallbackMessage;
        return true;
    case platform::NIM_DELETE:
        if (!icon_ || data.hWnd != record_.hWnd || data.uID != record_.uID)
            return false;
        icon_->hide();
        // Deleted later: the deletion may come from inside the icon's own activation.
        icon_.release()->deleteLater();
        return true;
    default:
        return false;
    }
}

void QtTray::Activated(QSystemTrayIcon::ActivationReason reason)
{
    std::int32_t mouse = 0;
    switch (reason) {
    case QSystemTrayIcon::Context:
        mouse = WM_RBUTTONUP;
        break;
    case QSystemTrayIcon::DoubleClick:
        mouse = WM_LBUTTONDBLCLK;
        break;
    case QSystemTrayIcon::Trigger:
        mouse = WM_LBUTTONUP;
        break;
    case QSystemTrayIcon::MiddleClick:
        mouse = WM_MBUTTONUP;
        break;
    case QSystemTrayIcon::Unknown:
        return;
    }
    if (toolkit::Form* form = toolkit::Application::FromHandle(record_.hWnd))
        form->App().SendMessage(record_.hWnd, record_.uCallbackMessage, static_cast<std::int32_t>(record_.uID), mouse);
}

} // namespace qtbackend
