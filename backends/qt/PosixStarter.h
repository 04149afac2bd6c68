#pragma once

#include "platform/System.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace linuxplatform {

// Starts the working-set tool: posix_spawn of a full path, never through a shell or a PATH
// search, with its standard streams on /dev/null and no signal state inherited from us. Only
// the pids are kept, so that every child can be reaped without blocking; nothing else is.
class PosixStarter final : public platform::ProgramStarter {
public:
    PosixStarter() = default;
    ~PosixStarter() override; // reaps what has finished; a child still running goes on
    PosixStarter(const PosixStarter&) = delete;
    PosixStarter& operator=(const PosixStarter&) = delete;

    bool StartHidden(const std::string& program, const std::vector<std::string>& arguments) override;

    // Collects the children that have ended. Never waits, and never touches another child of
    // this process: only the pids started here are asked about.
    void ReapFinished();

    // Children started here and not reaped yet.
    std::size_t Unreaped() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

} // namespace linuxplatform
