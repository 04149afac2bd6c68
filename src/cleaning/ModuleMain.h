#pragma once

#include "platform/Processes.h"

#include <string>
#include <vector>

namespace cleaning {

// The image names of all running processes, one per snapshot entry, in snapshot order. A name
// is kept whole whatever it contains; a snapshot that cannot be taken gives no names.
std::vector<std::string> GetProcessNames(platform::ProcessSnapshot& snapshot);

} // namespace cleaning
