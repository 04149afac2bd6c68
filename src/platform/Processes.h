#pragma once

#include <array>
#include <cstdint>

namespace platform {

// One entry of a process snapshot, in the shape of the platform's process record: the name is
// the bytes of szExeFile before its first NUL; whatever follows the NUL is left from earlier.
struct ProcessEntry32 {
    std::uint32_t dwSize = 0;
    std::uint32_t cntUsage = 0;
    std::uint32_t th32ProcessID = 0;
    std::uint32_t th32DefaultHeapID = 0;
    std::uint32_t th32ModuleID = 0;
    std::uint32_t cntThreads = 0;
    std::uint32_t th32ParentProcessID = 0;
    std::int32_t pcPriClassBase = 0;
    std::uint32_t dwFlags = 0;
    std::array<char, 260> szExeFile{};
};

inline constexpr std::uint32_t ProcessEntry32Size = 296;

// A point-in-time list of the running processes, walked first to last.
class ProcessSnapshot {
public:
    using Handle = std::intptr_t;
    static constexpr Handle InvalidHandle = -1;

    virtual ~ProcessSnapshot() = default;
    virtual Handle CreateToolhelp32Snapshot() = 0;
    virtual bool Process32First(Handle snapshot, ProcessEntry32& entry) = 0;
    virtual bool Process32Next(Handle snapshot, ProcessEntry32& entry) = 0;
    virtual bool CloseHandle(Handle snapshot) = 0;
};

} // namespace platform
