// A cleaning pass on the real event loop (Qt, offscreen) and the real 20 ms pause: the time per
// name beside the pause, with starts that cost nothing and with real starts of a short program.
#include "app/Program.h"
#include "qt/LinuxClock.h"
#include "qt/PosixStarter.h"
#include "qt/QtBackend.h"
#include "sim/SimPlatform.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Starts /bin/true in the tool's place, so that each start costs what a real spawn costs.
class TrueStarter final : public platform::ProgramStarter {
public:
    linuxplatform::PosixStarter real;
    bool StartHidden(const std::string&, const std::vector<std::string>& arguments) override
    {
        return real.StartHidden("/bin/true", arguments);
    }
};

class FreeStarter final : public platform::ProgramStarter {
public:
    bool StartHidden(const std::string&, const std::vector<std::string>&) override { return true; }
};

double MillisecondsPerName(platform::ProgramStarter& starter, int names)
{
    std::vector<std::string> journal;
    qtbackend::QtBackend backend{QIcon()};
    sim::SimMemory memory{journal};
    sim::SimInstance instance;
    sim::SimTray tray{journal};
    sim::SimProcesses processes;
    processes.names.assign(static_cast<std::size_t>(names), "bench");
    sim::SimFileSystem files{journal};
    sim::SimResources resources;
    linuxplatform::LinuxClock clock;
    sim::SimSettings settings{journal};
    sim::SimShell shell;
    app::Program program(backend, {memory, instance, tray, processes, files, resources, starter, clock, settings,
                                   shell, platform::NumberFormat{}});
    program.Start();
    app::FrmMain& main = program.MainWindow();
    QElapsedTimer elapsed;
    elapsed.start();
    main.CmdClean_Click();
    while (main.IsCleaning)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6 / names;
    program.EndSession();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    constexpr int names = 200;
    FreeStarter free;
    TrueStarter real;
    const double freeMs = MillisecondsPerName(free, names);
    const double realMs = MillisecondsPerName(real, names);
    std::printf("pass over %d names, starts that cost nothing  %6.2f ms per name (pause 20 ms: %+5.1f %%)\n", names,
                freeMs, (freeMs / 20.0 - 1) * 100);
    std::printf("pass over %d names, real starts of /bin/true  %6.2f ms per name (pause 20 ms: %+5.1f %%)\n", names,
                realMs, (realMs / 20.0 - 1) * 100);
    std::printf("aim: within 10 %% of the pause\n");
    return 0;
}
