// The embedded font program readers over raw program bytes: the sfnt table
// summary and its cmap records (our own code), and the font table reader's
// OpenType and bare CFF tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fonts/font_programs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vaskel::font_embedding;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto summary = RawTrueType::parse(bytes); summary && summary->cmap) {
        (void)cmap_record_count(*summary->cmap);
        (void)cmap_has_record(*summary->cmap, 3, 1);
    }
    FontTableReader reader;
    if (reader.parses_as_opentype(bytes)) (void)reader.sfnt_table(bytes, sfnt_tag("cmap"));
    (void)reader.parses_as_bare_cff(bytes);
    return 0;
}
