#pragma once

#include "platform/Memory.h"

#include <string>

namespace linuxplatform {

// The memory figures from the kernel's meminfo file. It is polled twice a second for the life
// of the program, so it keeps the file open and reads it into a stack buffer without allocating.
class ProcMeminfo final : public platform::MemorySource {
public:
    explicit ProcMeminfo(std::string path = "/proc/meminfo");
    ~ProcMeminfo() override;
    ProcMeminfo(const ProcMeminfo&) = delete;
    ProcMeminfo& operator=(const ProcMeminfo&) = delete;

    void GlobalMemoryStatus(platform::MemoryStatus& status) override;

private:
    bool Reopen();
    void Close();

    std::string path_;
    int fd_ = -1;
};

} // namespace linuxplatform
