// The low-memory trigger's part of the main window.
#include "app/FrmMain.h"
#include "app/Program.h"

namespace app {

void FrmMain::TmrUnder_Timer() {}

} // namespace app
