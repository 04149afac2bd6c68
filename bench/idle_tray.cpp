// The smallest Qt program with a tray icon: the yardstick that bench/idle.py holds Kestrune
// against. It shows the same icon in the notification area and then only waits.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("idle_tray"));
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    for (const char* size : {"16", "24", "32"})
        icon.addFile(QStringLiteral(":/kestrune/kestrune-%1.png").arg(QLatin1String(size)));
    icon.addFile(QStringLiteral(":/kestrune/kestrune.png"));
    QSystemTrayIcon tray(icon);
    tray.show();
    return QApplication::exec();
}
