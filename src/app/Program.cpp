#include "app/Program.h"

namespace app {

Program::Program(toolkit::Backend& backend, Services services)
    : app_(backend), services_(services), tray_(*this, services_.tray), main_(*this), countdown_(*this)
{
}

bool Program::Start()
{
    main_.EnsureLoaded();
    return !app_.Ended();
}

void Program::EndSession()
{
    main_.IsExit = true;
    main_.Unload();
    countdown_.Unload();
}

FrmMain& Program::Main()
{
    main_.EnsureLoaded();
    return main_;
}

autoclean::FrmTimer& Program::Countdown()
{
    countdown_.EnsureLoaded();
    return countdown_;
}

} // namespace app
