#pragma once

#include "platform/Tray.h"
#include "tray/TrayActivations.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QDBusServiceWatcher;

namespace qtbackend {

// The notification area through QSystemTrayIcon. The icon's activations come back to the
// window named in the record as its callback message, with the mouse message as lParam.
//
// Qt chooses between a StatusNotifierItem and an XEmbed icon once, when the icon is made, and
// re-docks an XEmbed icon by itself when a tray comes (back). A StatusNotifierItem host that
// appears or restarts later is met by making the icon anew.
class QtTray final : public QObject, public platform::TrayService {
    Q_OBJECT
public:
    explicit QtTray(QIcon programIcon);
    ~QtTray() override;

    bool Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data) override;

    QSystemTrayIcon* Icon() const { return icon_.get(); }

private:
    void MakeIcon();
    void DropIcon();
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QIcon programIcon_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    platform::NotifyIconData record_;
    tray::TrayHost host_ = tray::TrayHost::XEmbed;
    tray::TrayActivations activations_;
    QElapsedTimer clock_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

} // namespace qtbackend
