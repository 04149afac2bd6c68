// The settings' part of the main window.
#include "app/FrmMain.h"
#include "app/Program.h"

namespace app {

void FrmMain::ReloadSettings() {}

} // namespace app
