#pragma once
// Readers of embedded font programs: a summary of the sfnt tables of a
// TrueType program read by our own code, and the font table reader
// (FreeType) that tells whether bytes open as an OpenType/TrueType font or
// as a bare CFF font.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vaskel::font_embedding {

inline constexpr std::uint32_t sfnt_tag(const char (&tag)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

// What the glyph and cmap checks need from an sfnt program. The views point
// into the bytes given to `parse`, which must outlive the summary.
struct RawTrueType {
    std::optional<std::size_t> number_of_h_metrics;
    std::optional<std::size_t> glyph_count;
    std::optional<std::string_view> cmap;  // the whole 'cmap' table, its encoding records readable
    std::optional<std::string_view> hmtx;
    std::optional<std::uint16_t> units_per_em;

    // Absent for data that is not an sfnt (00 01 00 00, "OTTO" or "true").
    // Truncated or missing tables leave the facts they give absent.
    static std::optional<RawTrueType> parse(std::string_view bytes);

    // The glyph of a Unicode code point: the cmap subtables of platform 0,
    // platform 1 and platform 3 (any encoding but 0, Symbol) in table order,
    // the first that gives a glyph.
    std::optional<std::uint16_t> glyph_index(std::uint32_t code_point) const;
    // The glyph of a byte of a symbolic font: every subtable in table order,
    // a (3,0) one trying 0xF000 + byte before the byte itself.
    std::optional<std::uint16_t> glyph_index_for_symbolic_byte(std::uint8_t byte) const;
    // The advance width of a glyph below the glyph count, in font units.
    std::optional<std::uint16_t> glyph_hor_advance(std::size_t glyph) const;
};

// The glyph a cmap subtable (formats 0, 2, 4, 6, 10, 12, 13) gives a
// character code; formats 8 and 14 and glyph 0 give none. `subtable` runs
// from the subtable's start to the end of the 'cmap' table at most; a
// declared length beyond it is cut to it, and every read is checked.
std::optional<std::uint16_t> cmap_glyph_index(std::string_view subtable, std::uint32_t code);

// The encoding records of a 'cmap' table that passed RawTrueType's size test
// (or any table at least 4 + 8 × numTables bytes long).
std::size_t cmap_record_count(std::string_view cmap);
bool cmap_has_record(std::string_view cmap, std::uint16_t platform, std::uint16_t encoding);

// The font table reader. One FreeType library per validation, made on first
// use and released with the reader; faces are opened from memory (face
// index 0) and closed before each call returns.
class FontTableReader {
public:
    FontTableReader() = default;
    FontTableReader(const FontTableReader&) = delete;
    FontTableReader& operator=(const FontTableReader&) = delete;
    ~FontTableReader();

    // Data that begins like an sfnt (a TrueType, OpenType or collection
    // header) and opens as a font.
    bool parses_as_opentype(std::string_view data);
    // A CFF font without an sfnt wrapper (major version 1) that opens as a font.
    bool parses_as_bare_cff(std::string_view data);
    // A table of face 0 of an sfnt that opens as a font; absent when the
    // data does not open or the table is missing.
    std::optional<std::string> sfnt_table(std::string_view data, std::uint32_t tag);

private:
    // Opaque FreeType handles, kept out of this header.
    void* library_ = nullptr;
    void* memory_ = nullptr;
    bool unavailable_ = false;

    void* library();
};

}  // namespace vaskel::font_embedding
