// The XMP packet parser, from the decoded bytes of a metadata stream.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata/xmp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vaskel::xmp::parse_xmp(bytes);
    return 0;
}
