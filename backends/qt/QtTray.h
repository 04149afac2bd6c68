#pragma once

#include "platform/Tray.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace qtbackend {

// The notification area through QSystemTrayIcon. The icon's activations come back to the
// window named in the record as its callback message, with the mouse message as lParam.
class QtTray final : public QObject, public platform::TrayService {
    Q_OBJECT
public:
    explicit QtTray(QIcon programIcon);
    ~QtTray() override;

    bool Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data) override;

    QSystemTrayIcon* Icon() const { return icon_.get(); }

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QIcon programIcon_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    platform::NotifyIconData record_;
};

} // namespace qtbackend
