#pragma once

#include "app/Program.h"
#include "sim/SimBackend.h"
#include "sim/SimPlatform.h"

#include <memory>

namespace sim {

// A whole program on the simulated platform, for scenario tests.
struct World {
    SimBackend backend;
    SimMemory memory{backend.journal};
    SimInstance instance;
    SimTray tray{backend.journal};
    SimProcesses processes;
    SimFileSystem files{backend.journal};
    SimResources resources;
    SimStarter starter{backend.journal, [this] { return backend.Now(); }};
    SimClock clock{[this](std::int64_t ms) { backend.Sleep(ms); }};
    SimSettings settings{backend.journal};
    SimShell shell;
    platform::NumberFormat numberFormat;
    std::unique_ptr<app::Program> program;

    World() { program = std::make_unique<app::Program>(backend, Services()); }
    app::Services Services()
    {
        return {memory, instance, tray, processes, files, resources, starter, clock, settings, shell, numberFormat};
    }

    // Starts the program; the FrmMain it returns is loaded unless start-up ended the program.
    app::FrmMain& Start()
    {
        program->Start();
        return program->MainWindow();
    }
    app::FrmMain& Main() { return program->MainWindow(); }
};

} // namespace sim
