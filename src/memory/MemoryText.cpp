/*
 * Formats a byte count as kilobytes, fractions included: 1536 gives " 1.5 KB".
 */
#include "memory/MemoryText.h"

#include "memory/Conversions.h"

namespace memory {

std::string KilobyteText(std::int64_t bytes)
{
    return conv::BlankSignedDecimal(static_cast<double>(bytes) / 1024.0) + " KB";
}

} // namespace memory
