/*
 * Formats the two build-time version numbers as plain integers joined by a dot.
 */
#include "app/Identity.h"

#include "memory/Conversions.h"

namespace app::identity {

std::string VersionText()
{
    return "Kestrune V" + conv::PlainDecimal(std::int64_t{KESTRUNE_VERSION_MAJOR}) + "." +
           conv::PlainDecimal(std::int64_t{KESTRUNE_VERSION_MINOR});
}

} // namespace app::identity
