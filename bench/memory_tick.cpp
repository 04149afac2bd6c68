// One memory tick (sample plus the seven texts) beside the bare read of /proc/meminfo.
#include "Measure.h"
#include "qt/ProcMeminfo.h"
#include "app/Program.h"
#include "sim/SimBackend.h"
#include "sim/SimPlatform.h"

#include <fcntl.h>
#include <unistd.h>

int main()
{
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("/proc/meminfo");
        return 1;
    }
    char buffer[8192];
    // pread at offset 0 rereads the file from its start on each call, so no seek is needed and the
    // open stays outside the timing. The default 20000 calls in each of 9 rounds apply.
    const double read = bench::NanosecondsPerCall([&] {
        [[maybe_unused]] const auto n = pread(fd, buffer, sizeof buffer, 0);
    });
    close(fd);

    sim::SimBackend backend;
    // Only the memory source is the real one; the other services are simulated, so the tick is
    // measured against the same kernel file as the bare read.
    linuxplatform::ProcMeminfo memory;
    sim::SimInstance instance;
    sim::SimTray tray{backend.journal};
    sim::SimProcesses processes;
    sim::SimFileSystem files{backend.journal};
    sim::SimResources resources;
    sim::SimStarter starter{backend.journal, [] { return std::int64_t{0}; }};
    sim::SimClock clock{[](std::int64_t) {}};
    sim::SimSettings settings{backend.journal};
    sim::SimShell shell;
    app::Program program(backend,
                         {memory, instance, tray, processes, files, resources, starter, clock, settings, shell, {}});
    // Start has to come before the main window is taken and its timer fired, since it is what
    // loads the form.
    program.Start();
    app::FrmMain& main = program.MainWindow();
    main.Delay = 3600; // the status line is written as well
    program.Countdown().SetCaption("3600");
    const double tick = bench::NanosecondsPerCall([&] { main.TmrMemory.Fire(); });

    std::printf("read /proc/meminfo alone   %8.0f ns\n", read);
    std::printf("memory tick (sample+texts) %8.0f ns\n", tick);
    // A read of 2000 ns and a tick of 3000 ns give 1.50, the edge of the aim. The ratio is only
    // printed; the exit code stays 0 whatever it is.
    std::printf("ratio tick / read          %8.2f   (aim: at most 1.50)\n", tick / read);
    std::printf("last texts: %s | %s | %s | %s\n", main.txtMemory.Text().c_str(), main.txtAvailMemory.Text().c_str(),
                main.txtPer.Text().c_str(), main.lblStatus.Caption().c_str());
    return 0;
}
