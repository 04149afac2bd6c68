#pragma once

#include "platform/Instance.h"
#include "platform/Memory.h"
#include "platform/NumberFormat.h"
#include "platform/Processes.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Tray.h"

namespace app {

// The platform services the program runs on, handed over as one bundle.
struct Services {
    platform::MemorySource& memory;
    platform::InstanceGuard& instance;
    platform::TrayService& tray;
    platform::ProcessSnapshot& processes;
    platform::FileSystem& files;
    platform::Resources& resources;
    platform::ProgramStarter& starter;
    platform::Clock& clock;
    platform::SettingsService& settings;
    platform::Shell& shell;
    platform::NumberFormat numberFormat;
};

} // namespace app
