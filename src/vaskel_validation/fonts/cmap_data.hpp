#pragma once
// The predefined CMap resources as the build compressed them (zlib), one
// entry per name, sorted by name bytes. Defined by the generated source.

#include <cstddef>
#include <string_view>

namespace vaskel::font_embedding::predefined_cmaps {

struct PredefinedCmapResource {
    std::string_view name;
    std::size_t size;  // of the resource once inflated
    std::string_view compressed;
};

extern const PredefinedCmapResource resources[];
extern const std::size_t resource_count;

}  // namespace vaskel::font_embedding::predefined_cmaps
