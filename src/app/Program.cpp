/*
 * Ties the windows to one lifetime: accessors load them on demand, EndSession unloads them, and
 * the destructor tears them down while every member still exists.
 */
#include "app/Program.h"

namespace app {

Program::Program(toolkit::Backend& backend, Services services)
    : app_(backend), services_(services), store_(services_.settings), tray_(*this, services_.tray), main_(*this),
      settings_(*this), countdown_(*this)
{
}

Program::~Program()
{
    countdown_.Teardown();
    settings_.Teardown();
    main_.Teardown();
}

bool Program::Start()
{
    main_.EnsureLoaded();
    return !app_.Ended();
}

void Program::EndSession()
{
    // Set before Unload, so the flag already stands when the main window unloads.
    main_.IsExit = true;
    main_.Unload();
    settings_.Unload();
    countdown_.Unload();
}

FrmMain& Program::Main()
{
    main_.EnsureLoaded();
    return main_;
}

settings::FrmSettings& Program::Settings()
{
    settings_.EnsureLoaded();
    return settings_;
}

autoclean::FrmTimer& Program::Countdown()
{
    countdown_.EnsureLoaded();
    return countdown_;
}

} // namespace app
