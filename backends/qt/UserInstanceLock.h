#pragma once

#include "platform/Instance.h"

#include <string>

namespace linuxplatform {

// The single-instance test: an exclusive flock on a file in a directory only this user can
// write to. The kernel drops the lock when its process dies, so a crashed instance leaves
// nothing that blocks the next start.
class UserInstanceLock final : public platform::InstanceGuard {
public:
    // An empty directory means the default: $XDG_RUNTIME_DIR when it is safe to use, otherwise
    // $XDG_STATE_HOME/kestrune or $HOME/.local/state/kestrune.
    explicit UserInstanceLock(std::string directory = {});
    ~UserInstanceLock() override; // releases the lock
    UserInstanceLock(const UserInstanceLock&) = delete;
    UserInstanceLock& operator=(const UserInstanceLock&) = delete;

    bool AnotherInstanceRunning() override;

private:
    bool Open();

    std::string directory_;
    int fd_ = -1;
    bool held_ = false;
};

} // namespace linuxplatform
