// The smallest Qt program with a tray icon: the yardstick that bench/idle.py holds Kestrune
// against. It shows the same icon in the notification area and then only waits.
//
// With --tick it also does the least a memory monitor must: every 500 ms it reads
// /proc/meminfo and puts the available memory in the icon's tool tip, so the cost of waking
// itself can be told from the cost of what a program does when it wakes.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

    QTimer timer;
    const int meminfo = argc > 1 && std::strcmp(argv[1], "--tick") == 0 ? open("/proc/meminfo", O_RDONLY | O_CLOEXEC) : -1;
    if (meminfo >= 0) {
        QObject::connect(&timer, &QTimer::timeout, &tray, [&tray, meminfo] {
            char text[4096];
            const ssize_t size = pread(meminfo, text, sizeof text - 1, 0);
            if (size <= 0)
                return;
            text[size] = '\0';
            const char* found = std::strstr(text, "MemAvailable:");
            if (found != nullptr)
                tray.setToolTip(QString::number(std::strtoll(found + 13, nullptr, 10)) + QStringLiteral(" KB"));
        });
        timer.setTimerType(Qt::CoarseTimer);
        timer.start(500);
    }
    return QApplication::exec();
}
