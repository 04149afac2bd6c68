// The cleaning engine's part of the main window.
#include "app/FrmMain.h"
#include "app/Program.h"

namespace app {

void FrmMain::DeployWorkingSetTool() {}

void FrmMain::RefreshProcessList() {}

void FrmMain::CmdClean_Click() {}

void FrmMain::TmrClean_Timer() {}

} // namespace app
