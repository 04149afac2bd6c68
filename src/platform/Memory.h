#pragma once

#include <cstdint>

namespace platform {

// The memory-status record, in the field order of the Windows record it stands for. The two
// physical figures are 64-bit byte counts of the real values; the rest are not used.
struct MemoryStatus {
    std::uint32_t dwLength = 0;
    std::uint32_t dwMemoryLoad = 0;
    std::int64_t dwTotalPhys = 0;
    std::int64_t dwAvailPhys = 0;
    std::int64_t dwTotalPageFile = 0;
    std::int64_t dwAvailPageFile = 0;
    std::int64_t dwTotalVirtual = 0;
    std::int64_t dwAvailVirtual = 0;
};

class MemorySource {
public:
    virtual ~MemorySource() = default;
    // Overwrites the whole record. Has no failure result: a source that cannot read its
    // figures reports a total of 0.
    virtual void GlobalMemoryStatus(MemoryStatus& status) = 0;
};

} // namespace platform
