#pragma once

#include "platform/Processes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linuxplatform {

// The process list from procfs: every numeric entry of the root, by ascending pid, with the
// name the kernel keeps in <pid>/comm. It is taken at the start of every cleaning pass, so it
// costs one open and one read per process and reuses the storage of closed snapshots.
class ProcSnapshot final : public platform::ProcessSnapshot {
public:
    explicit ProcSnapshot(std::string root = "/proc");
    ~ProcSnapshot() override = default;
    ProcSnapshot(const ProcSnapshot&) = delete;
    ProcSnapshot& operator=(const ProcSnapshot&) = delete;

    Handle CreateToolhelp32Snapshot() override;
    bool Process32First(Handle snapshot, platform::ProcessEntry32& entry) override;
    bool Process32Next(Handle snapshot, platform::ProcessEntry32& entry) override;
    bool CloseHandle(Handle snapshot) override;

    // How many snapshots are created and not yet closed.
    std::size_t OpenSnapshots() const;

private:
    struct Process {
        std::uint32_t pid;
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
    };
    struct Snapshot {
        Handle handle = InvalidHandle; // InvalidHandle: the slot is free
        std::vector<Process> processes;
        std::string names; // all names, back to back
        std::size_t next = 0;
    };

    Snapshot* Find(Handle snapshot);
    bool Fill(Snapshot& snapshot, platform::ProcessEntry32& entry);
    bool Take(Snapshot& snapshot, std::vector<std::uint32_t>& pids);

    std::string root_;
    std::vector<Snapshot> slots_;
    std::vector<std::uint32_t> pids_; // scratch for the directory walk
    Handle lastHandle_ = 0;
};

} // namespace linuxplatform
