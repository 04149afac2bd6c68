#pragma once

#include "platform/System.h"

#include <cstdint>

namespace linuxplatform {

// Sleeping the whole time asked for: a signal that interrupts the sleep does not shorten it.
class LinuxClock final : public platform::Clock {
public:
    void Sleep(std::uint32_t milliseconds) override;
};

} // namespace linuxplatform
