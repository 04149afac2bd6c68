// Kestrune on the Linux desktop: the portable program on the Qt backend and Linux services.
#include "EmbeddedResources.h"
#include "LinuxClock.h"
#include "LinuxFileSystem.h"
#include "PosixStarter.h"
#include "ProcMeminfo.h"
#include "ProcSnapshot.h"
#include "QtBackend.h"
#include "QtSettingsStore.h"
#include "QtShell.h"
#include "QtTray.h"
#include "UserInstanceLock.h"
#include "app/Program.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
constexpr char StopByte = 'S';
constexpr char ChildByte = 'C';

void OnSignal(int signal)
{
    const char byte = signal == SIGCHLD ? ChildByte : StopByte;
    // Nothing but write() is safe here; the event loop does the rest.
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program as a confirmed exit does, without asking; SIGCHLD
// says a started tool has ended and can be reaped.
void WatchSignals(QObject& parent, app::Program& program, linuxplatform::PosixStarter& starter)
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &parent);
    QObject::connect(notifier, &QSocketNotifier::activated, &parent, [&program, &starter] {
        char bytes[64];
        bool stop = false;
        ssize_t count = 0;
        while ((count = read(signalPipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < count; ++i)
                stop = stop || bytes[i] == StopByte;
        starter.ReapFinished();
        if (stop)
            program.EndSession();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (const char* size : {"16", "24", "32"})
        icon.addFile(QStringLiteral(":/kestrune/kestrune-%1.png").arg(QLatin1String(size)));
    icon.addFile(QStringLiteral(":/kestrune/kestrune.png"));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QApplication::setOrganizationName(QStringLiteral("Pallwick"));
    // The program lives in the tray: a hidden or closed window is no reason to stop.
    QApplication::setQuitOnLastWindowClosed(false);
    const QIcon icon = ProgramIcon();
    QApplication::setWindowIcon(icon);

    linuxplatform::ProcMeminfo memory;
    linuxplatform::UserInstanceLock instance;
    linuxplatform::ProcSnapshot processes;
    linuxplatform::LinuxFileSystem files;
    linuxplatform::EmbeddedResources resources;
    linuxplatform::PosixStarter starter;
    linuxplatform::LinuxClock clock;
    qtbackend::QtSettingsStore settings;
    qtbackend::QtShell shell;
    qtbackend::QtTray tray(icon);
    qtbackend::QtBackend backend(icon);
    const platform::NumberFormat numberFormat{QLocale::system().decimalPoint().toStdString()};
    app::Program program(backend, {memory, instance, tray, processes, files, resources, starter, clock, settings,
                                   shell, numberFormat});

    WatchSignals(qapp, program, starter);
    // The desktop session ending (or anything else that quits the loop) leaves as an exit does.
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&program] {
        if (!program.App().Ended())
            program.EndSession();
    });

    if (!program.Start())
        return program.App().ExitCode();
    return QApplication::exec();
}
