#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The desktop's default action for an address: for a web address, the default browser.
class Shell {
public:
    virtual ~Shell() = default;
    // Returns false when nothing could open it; callers do not report that.
    virtual bool ShellExecute(std::uint32_t hwnd, const std::string& address) = 0;
};

} // namespace platform
