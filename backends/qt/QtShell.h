#pragma once

#include "platform/Shell.h"

namespace qtbackend {

// Opens addresses with the desktop's default application.
class QtShell final : public platform::Shell {
public:
    bool ShellExecute(std::uint32_t hwnd, const std::string& address) override;
};

} // namespace qtbackend
