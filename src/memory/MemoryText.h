#pragma once

#include <cstdint>
#include <string>

namespace memory {

// " 524288 KB": a byte count as kilobytes.
std::string KilobyteText(std::int64_t bytes);

} // namespace memory
