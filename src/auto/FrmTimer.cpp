#include "auto/FrmTimer.h"

#include "app/Program.h"

namespace autoclean {

FrmTimer::FrmTimer(app::Program& program)
    : Form(program.App(), {.name = "FrmTimer", .caption = "0", .programIcon = false}), program_(program)
{
    Tmr.onTick = [this] { Tmr_Timer(); };
}

void FrmTimer::Tmr_Timer() {}

} // namespace autoclean
