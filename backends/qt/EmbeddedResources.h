#pragma once

#include "platform/System.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace linuxplatform {

// One file carried inside the executable: kestrune_embed_resource() in cmake/EmbedResource.cmake
// turns it into an array at build time.
struct EmbeddedResource {
    int id;
    const char* type;
    const std::uint8_t* bytes;
    std::size_t size;
};

// Every resource embedded in this executable. It is defined by the source that
// kestrune_embed_resource() generates for the executable itself, so it is linked in whatever
// the order of the static libraries; a program that asks for the table without having embedded
// anything fails to link rather than finding nothing at run time.
std::span<const EmbeddedResource> EmbeddedResourceTable();

class EmbeddedResources final : public platform::Resources {
public:
    // Inline, so that only a program that uses the generated table needs one.
    EmbeddedResources() : EmbeddedResources(EmbeddedResourceTable()) {}
    explicit EmbeddedResources(std::span<const EmbeddedResource> table) : table_(table) {}

    std::span<const std::uint8_t> LoadResource(int id, std::string_view type) override;

private:
    std::span<const EmbeddedResource> table_;
};

} // namespace linuxplatform
