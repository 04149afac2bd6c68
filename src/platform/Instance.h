#pragma once

namespace platform {

// The test for another running instance of the program, per user.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // True when another instance of this user's program is running. Otherwise this instance
    // becomes the running one until the process ends.
    virtual bool AnotherInstanceRunning() = 0;
};

} // namespace platform
