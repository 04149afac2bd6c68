#pragma once

#include "app/FrmMain.h"
#include "app/Services.h"
#include "auto/FrmTimer.h"
#include "settings/FrmSettings.h"
#include "settings/SettingsStore.h"
#include "toolkit/Application.h"
#include "tray/ModuleTray.h"

namespace app {

// The whole program: its windows, its modules and the platform it runs on. Windows are
// reached through the accessors, which load a window on first access.
class Program {
public:
    Program(toolkit::Backend& backend, Services services);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    // Creates the main window, which runs the start-up. False when the program ended during it.
    bool Start();
    // The desktop session ends or the process is told to stop: leave as a confirmed exit does.
    void EndSession();

    FrmMain& Main();
    settings::FrmSettings& Settings();
    autoclean::FrmTimer& Countdown();
    // The windows without loading them, for code that must not bring one back.
    FrmMain& MainWindow() { return main_; }
    settings::FrmSettings& SettingsWindow() { return settings_; }
    autoclean::FrmTimer& CountdownWindow() { return countdown_; }
    const settings::SettingsStore& Store() const { return store_; }

    toolkit::Application& App() { return app_; }
    Services& Platform() { return services_; }
    tray::ModuleTray& Tray() { return tray_; }

private:
    toolkit::Application app_;
    Services services_;
    settings::SettingsStore store_;
    tray::ModuleTray tray_;
    FrmMain main_;
    settings::FrmSettings settings_;
    autoclean::FrmTimer countdown_;
};

} // namespace app
