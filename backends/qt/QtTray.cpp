#include "QtTray.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <algorithm>

namespace qtbackend {

namespace {
const QString NotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

QString TipText(const platform::NotifyIconData& data)
{
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), u'\0');
    return QString::fromUtf16(data.szTip.data(), end - data.szTip.begin());
}

bool NotifierHostPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(NotifierWatcher);
}
} // namespace

QtTray::QtTray(QIcon programIcon) : programIcon_(std::move(programIcon))
{
    clock_.start();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher_ = new QDBusServiceWatcher(NotifierWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            // A host came (back): an icon made before it would not reach it.
            if (icon_) {
                DropIcon();
                MakeIcon();
            }
        });
    }
}

QtTray::~QtTray() = default;

void QtTray::MakeIcon()
{
    host_ = NotifierHostPresent() ? tray::TrayHost::StatusNotifier : tray::TrayHost::XEmbed;
    icon_ = std::make_unique<QSystemTrayIcon>(programIcon_);
    // Queued: what an activation leads to may take the icon away, and the icon's own window must
    // not go while Qt is still inside its mouse event.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &QtTray::Activated, Qt::QueuedConnection);
    icon_->setToolTip(TipText(record_));
    // No menu of our own is handed to the host: it asks for the context menu instead, and the
    // right click takes the same way to the tray menu on either kind of host.
    icon_->show();
}

void QtTray::DropIcon()
{
    icon_->hide();
    // Deleted later: the deletion may come from inside the icon's own activation.
    icon_.release()->deleteLater();
}

bool QtTray::Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data)
{
    switch (action) {
    case platform::NIM_ADD:
        if (icon_)
            return false;
        record_ = data;
        if ((data.uFlags & platform::NIF_TIP) == 0)
            record_.szTip.fill(u'\0');
        MakeIcon();
        return true;
    case platform::NIM_MODIFY:
        if (!icon_ || data.hWnd != record_.hWnd || data.uID != record_.uID)
            return false;
        if ((data.uFlags & platform::NIF_TIP) != 0) {
            record_.szTip = data.szTip;
            icon_->setToolTip(TipText(record_));
        }
        if ((data.uFlags & platform::NIF_MESSAGE) != 0)
            record_.uCallbackMessage = data.uCallbackMessage;
        return true;
    case platform::NIM_DELETE:
        if (!icon_ || data.hWnd != record_.hWnd || data.uID != record_.uID)
            return false;
        DropIcon();
        return true;
    default:
        return false;
    }
}

void QtTray::Activated(QSystemTrayIcon::ActivationReason reason)
{
    tray::Activation activation = tray::Activation::LeftClick;
    switch (reason) {
    case QSystemTrayIcon::Context:
        activation = tray::Activation::RightClick;
        break;
    case QSystemTrayIcon::DoubleClick:
        activation = tray::Activation::DoubleClick;
        break;
    case QSystemTrayIcon::Trigger:
        activation = tray::Activation::LeftClick;
        break;
    case QSystemTrayIcon::MiddleClick:
        activation = tray::Activation::MiddleClick;
        break;
    case QSystemTrayIcon::Unknown:
        return;
    }
    const platform::NotifyIconData record = record_;
    for (const std::int32_t mouse :
         activations_.Translate(activation, host_, clock_.elapsed(), QApplication::doubleClickInterval())) {
        // Each message may take the icon away (a double-click shows the window).
        if (toolkit::Form* form = toolkit::Application::FromHandle(record.hWnd))
            form->App().SendMessage(record.hWnd, record.uCallbackMessage, static_cast<std::int32_t>(record.uID),
                                    mouse);
    }
}

} // namespace qtbackend
