#include "auto/FrmTimer.h"

#include "app/Program.h"
#include "memory/Conversions.h"

namespace autoclean {

FrmTimer::FrmTimer(app::Program& program)
    : Form(program.App(), {.name = "FrmTimer", .caption = "0", .programIcon = false}), program_(program)
{
    Tmr.onTick = [this] { Tmr_Timer(); };
}

// The countdown lives in the caption as text; a tick counts it down by one second.
void FrmTimer::Tmr_Timer()
{
    const platform::NumberFormat& format = program_.Platform().numberFormat;
    const double x = conv::LeadingNumber(Caption()) - 1;
    SetCaption(conv::PlainDecimal(x, format));
    if (const auto left = conv::StrictNumber(Caption(), format); left && (*left == 1 || *left == 0)) {
        program_.Main().CmdClean_Click();
        SetCaption("");
        return;
    }
    const std::int32_t delay = program_.Main().Delay;
    const double shown = conv::LeadingNumber(Caption());
    if (shown > delay || shown < 0)
        SetCaption(conv::PlainDecimal(std::int64_t{delay}));
}

} // namespace autoclean
