#include "EmbeddedResources.h"

namespace linuxplatform {

namespace {

// Resource types are compared as the platform compares them: ASCII letters without case.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameType(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (Lower(left[i]) != Lower(right[i]))
            return false;
    return true;
}

} // namespace

std::span<const std::uint8_t> EmbeddedResources::LoadResource(int id, std::string_view type)
{
    for (const EmbeddedResource& resource : table_)
        if (resource.id == id && resource.type != nullptr && SameType(resource.type, type))
            return {resource.bytes, resource.size};
    return {};
}

} // namespace linuxplatform
