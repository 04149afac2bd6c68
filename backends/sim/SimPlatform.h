#pragma once

#include "platform/Instance.h"
#include "platform/Memory.h"
#include "platform/Tray.h"

#include <string>
#include <vector>

namespace sim {

class SimMemory final : public platform::MemorySource {
public:
    explicit SimMemory(std::vector<std::string>& journal) : journal_(journal) {}
    std::int64_t total = 536870912;
    std::int64_t available = 134217728;
    int samples = 0;

    void GlobalMemoryStatus(platform::MemoryStatus& status) override
    {
        status = {};
        status.dwLength = sizeof status;
        status.dwTotalPhys = total;
        status.dwAvailPhys = available;
        ++samples;
        journal_.push_back("memory sample");
    }

private:
    std::vector<std::string>& journal_;
};

class SimInstance final : public platform::InstanceGuard {
public:
    bool anotherRunning = false;
    bool AnotherInstanceRunning() override { return anotherRunning; }
};

// The notification area: it keeps the icons it was given, as a tray would show them.
class SimTray final : public platform::TrayService {
public:
    struct Call {
        std::uint32_t action;
        platform::NotifyIconData data;
    };
    explicit SimTray(std::vector<std::string>& journal) : journal_(journal) {}

    std::vector<Call> calls;
    bool iconShown = false;
    std::u16string tip; // the text before the first NUL

    bool Shell_NotifyIcon(std::uint32_t action, const platform::NotifyIconData& data) override;

private:
    std::vector<std::string>& journal_;
};

} // namespace sim
