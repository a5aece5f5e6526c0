// The embedded font program readers over raw program bytes: the sfnt table
// summary with its cmap lookups and advances, the Type 1 reader (names,
// charstring widths, encoding), the CFF reader (charset, encoding, CIDs,
// charstring widths), and the font table reader's OpenType and bare CFF
// tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fonts/cff_program.hpp"
#include "fonts/font_programs.hpp"
#include "fonts/type1_program.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vaskel::font_embedding;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto summary = RawTrueType::parse(bytes)) {
        if (summary->cmap) {
            (void)cmap_record_count(*summary->cmap);
            (void)cmap_has_record(*summary->cmap, 3, 1);
        }
        for (const std::uint32_t code : {0x20u, 0x41u, 0xE9u, 0x20ACu, 0xF041u, 0x1F600u}) (void)summary->glyph_index(code);
        for (const std::uint8_t byte : {0x00, 0x41, 0xFF}) (void)summary->glyph_index_for_symbolic_byte(byte);
        for (std::size_t glyph = 0; glyph < 8; ++glyph) (void)summary->glyph_hor_advance(glyph);
    }
    // The bytes as one cmap subtable.
    for (const std::uint32_t code : {0x41u, 0x8140u, 0x1F600u}) (void)cmap_glyph_index(bytes, code);

    const auto shared = std::make_shared<const std::string>(bytes);
    const CachedType1Program type1(shared);
    (void)type1.char_names();
    (void)type1.charstring_widths();
    (void)type1.encoding();

    const CachedCffProgram cff(shared);
    std::size_t glyphs = 16;
    if (const auto& parsed = cff.parsed()) glyphs = parsed->glyph_names.size() < 64 ? parsed->glyph_names.size() : 64;
    for (std::size_t glyph = 0; glyph <= glyphs; ++glyph) {
        (void)cff.glyph_width(static_cast<std::uint16_t>(glyph));
        (void)cff.cid_glyph_width(static_cast<std::uint16_t>(glyph));
    }
    (void)cff_cid_glyph_width(bytes, 1);

    FontTableReader reader;
    if (reader.parses_as_opentype(bytes)) (void)reader.sfnt_table(bytes, sfnt_tag("cmap"));
    (void)reader.parses_as_bare_cff(bytes);
    return 0;
}
