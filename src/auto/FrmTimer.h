#pragma once

#include "toolkit/Form.h"

namespace app {
class Program;
}

namespace autoclean {

// The never-shown window whose caption holds the interval countdown's remaining seconds.
class FrmTimer final : public toolkit::Form {
public:
    explicit FrmTimer(app::Program& program);

    toolkit::Timer Tmr{*this, "Tmr", 1000, false};

private:
    void Tmr_Timer();

    app::Program& program_;
};

} // namespace autoclean
