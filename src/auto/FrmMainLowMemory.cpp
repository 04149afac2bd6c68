// The low-memory trigger's part of the main window.
#include "app/FrmMain.h"
#include "app/Program.h"

namespace app {

void FrmMain::TmrUnder_Timer()
{
    const std::int64_t total = MemStatus.dwTotalPhys;
    const std::int64_t available = MemStatus.dwAvailPhys;
    if (total == 0)
        return;
    // Both sides are compared in single precision, strictly: equality starts nothing.
    const auto ratio =
        static_cast<float>((static_cast<double>(available) / 1024.0) / (static_cast<double>(total) / 1024.0));
    const auto threshold = static_cast<float>(CleanUnderPer / 100.0);
    if (threshold > ratio && !IsCleaning)
        CmdClean_Click();
}

} // namespace app
