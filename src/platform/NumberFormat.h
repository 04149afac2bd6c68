#pragma once

#include <string>

namespace platform {

// The user's number settings that the text-number conversions depend on.
struct NumberFormat {
    std::string decimalSeparator = ".";
};

} // namespace platform
