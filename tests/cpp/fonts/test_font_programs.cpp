// The sfnt table summary of embedded TrueType programs, and the font table
// reader's view of sfnt and bare CFF data.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/font_programs.hpp"
#include "fonts/scanner.hpp"
#include "raw_fixture.hpp"

namespace vaskel::font_embedding {
namespace {

// Big-endian: high byte first, as every sfnt and cmap field is written.
std::string u16(unsigned value) { return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)}; }
std::string u32(unsigned value) { return u16(value >> 16) + u16(value & 0xFFFF); }

// An sfnt with the given tables, written in the given order after the
// directory. `declared` overrides the directory's table count.
std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables, std::string version = {"\0\1\0\0", 4},
                 int declared = -1) {
    // The 12-byte sfnt header is the version, the table count and three zero fields; a negative
    // `declared` writes the real count.
    std::string directory = version + u16(declared < 0 ? tables.size() : declared) + u16(0) + u16(0) + u16(0);
    // Table data starts after the header and one 16-byte record per table; with two tables the
    // first lands at 12 + 32 = 44.
    std::size_t offset = 12 + 16 * tables.size();
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        // Each record is tag, a zero checksum, offset and length, so a tag must be exactly four
        // bytes to keep the records aligned.
        directory += tag + u32(0) + u32(offset) + u32(bytes.size());
        data += bytes;
        offset += bytes.size();
    }
    return directory + data;
}

// 'head' of 54 bytes with unitsPerEm and indexToLocFormat.
std::string head(unsigned units_per_em, unsigned loca_format) {
    // Byte 18 holds unitsPerEm and byte 50 indexToLocFormat; every other field stays zero.
    std::string table(54, '\0');
    table.replace(18, 2, u16(units_per_em));
    table.replace(50, 2, u16(loca_format));
    return table;
}

// numberOfHMetrics sits at byte 34, the end of this 36-byte table.
std::string hhea(unsigned metrics) { return std::string(34, '\0') + u16(metrics); }
// Version 0.5 followed by numGlyphs, the shortest maxp.
std::string maxp(unsigned glyphs) { return u32(0x5000) + u16(glyphs); }
std::string cmap(std::vector<std::pair<unsigned, unsigned>> records) {
    std::string table = u16(0) + u16(records.size());
    // Record offsets are zero and no subtables follow, so this cmap only exercises record parsing.
    for (auto [platform, encoding] : records) table += u16(platform) + u16(encoding) + u32(0);
    return table;
}

// A nullopt member means the parser is expected to leave that value unknown.
struct Expected {
    bool parses = true;
    std::optional<std::size_t> glyph_count;
    std::optional<std::size_t> number_of_h_metrics;
    std::optional<std::uint16_t> units_per_em;
    bool has_cmap = false;
};

TEST(RawTrueType, Parse) {
    // Versions wOFF and ttcf are rejected, while OTTO, true and 0x00010000 are accepted, even with
    // no tables at all.
    constexpr std::nullopt_t none = std::nullopt;
    // Expected: parses, glyph count, numberOfHMetrics, unitsPerEm, cmap present.
    const struct Case {
        std::string name;
        std::string data;
        Expected expected;
    } cases[] = {
        {"shorter than a header", std::string("\0\1\0\0\0\0\0\0\0\0\0", 11), {false, none, none, none, false}},
        {"not an sfnt", sfnt({{"maxp", maxp(3)}}, "wOFF"), {false, none, none, none, false}},
        {"collection", sfnt({{"maxp", maxp(3)}}, "ttcf"), {false, none, none, none, false}},
        {"no tables", sfnt({}), {true, none, none, none, false}},
        {"OTTO", sfnt({{"maxp", maxp(3)}}, "OTTO"), {true, 3, none, none, false}},
        {"true", sfnt({{"maxp", maxp(3)}}, "true"), {true, 3, none, none, false}},
        {"directory longer than the data", sfnt({{"maxp", maxp(3)}}, {"\0\1\0\0", 4}, 2), {true, none, none, none, false}},
        {"table beyond the data", sfnt({{"maxp", maxp(3)}}).substr(0, 12 + 16 + 4), {true, none, none, none, false}},
        {"head and hhea", sfnt({{"head", head(1000, 0)}, {"hhea", hhea(2)}}), {true, none, 2, 1000, false}},
        {"zero unitsPerEm and metrics", sfnt({{"head", head(0, 0)}, {"hhea", hhea(0)}}), {true, none, none, none, false}},
        {"maxp before loca", sfnt({{"maxp", maxp(7)}, {"head", head(1000, 0)}, {"loca", std::string(22, '\0')}}),
         {true, 7, none, 1000, false}},
        {"loca with 11 short entries", sfnt({{"head", head(1000, 0)}, {"loca", std::string(22, '\0')}}),
         {true, 10, none, 1000, false}},
        {"loca with 3 long entries", sfnt({{"head", head(1000, 1)}, {"loca", std::string(12, '\0')}}),
         {true, 2, none, 1000, false}},
        {"loca not a whole number of entries", sfnt({{"head", head(1000, 1)}, {"loca", std::string(10, '\0')}}),
         {true, none, none, 1000, false}},
        {"unknown loca format", sfnt({{"head", head(1000, 2)}, {"loca", std::string(8, '\0')}}),
         {true, none, none, 1000, false}},
        {"hmtx with 2 long and 3 short metrics", sfnt({{"hhea", hhea(2)}, {"hmtx", std::string(14, '\0')}}),
         {true, 5, 2, none, false}},
        {"hmtx shorter than its long metrics", sfnt({{"hhea", hhea(2)}, {"hmtx", std::string(6, '\0')}}),
         {true, none, 2, none, false}},
        {"cmap with one record", sfnt({{"cmap", cmap({{3, 1}})}}), {true, none, none, none, true}},
        {"cmap without records", sfnt({{"cmap", cmap({})}}), {true, none, none, none, true}},
        {"cmap cut inside its records", sfnt({{"cmap", cmap({{3, 1}, {3, 0}}).substr(0, 12)}}), {true, none, none, none, false}},
    };
    // Glyph count sources, as the cases show: maxp wins over loca (7, not 10). Short loca 22 bytes
    // / 2 = 11 offsets, so 10 glyphs; long loca 12 / 4 = 3, so 2 glyphs. A loca size that does not
    // divide evenly, or a format other than 0 and 1, gives nothing. An hmtx of 14 bytes with 2
    // long metrics holds 8 + 3 × 2 bytes, so 5 glyphs; one shorter than 8 gives none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RawTrueType> font = RawTrueType::parse(c.data);
        ASSERT_EQ(font.has_value(), c.expected.parses);
        if (!font) continue;
        EXPECT_EQ(font->glyph_count, c.expected.glyph_count);
        EXPECT_EQ(font->number_of_h_metrics, c.expected.number_of_h_metrics);
        // Zero unitsPerEm and zero numberOfHMetrics are reported as unknown rather than zero.
        EXPECT_EQ(font->units_per_em, c.expected.units_per_em);
        // A cmap with zero records still counts as present, but one cut to 12 bytes while
        // declaring two 8-byte records (20 bytes) is dropped.
        EXPECT_EQ(font->cmap.has_value(), c.expected.has_cmap);
    }
}

TEST(RawTrueType, CmapRecords) {
    const std::string data = sfnt({{"cmap", cmap({{1, 0}, {3, 0}, {3, 1}})}});
    const auto font = RawTrueType::parse(data);
    ASSERT_TRUE(font && font->cmap);
    EXPECT_EQ(cmap_record_count(*font->cmap), 3u);
    EXPECT_TRUE(cmap_has_record(*font->cmap, 3, 0));
    EXPECT_TRUE(cmap_has_record(*font->cmap, 3, 1));
    // Records match on the ordered (platform, encoding) pair, so (0,3) is absent though (3,0) is
    // present.
    EXPECT_FALSE(cmap_has_record(*font->cmap, 0, 3));
}

// A 'cmap' table with its subtables after the encoding records.
struct CmapRecord {
    unsigned platform;
    unsigned encoding;
    std::string subtable;
    // Lets a case write offset 0 or one past the table to check that such records are skipped.
    std::optional<unsigned> offset = std::nullopt;  // written instead of the real one
};
std::string cmap_table(const std::vector<CmapRecord>& records) {
    std::string table = u16(0) + u16(records.size());
    std::string subtables;
    // Subtables start after the 4-byte header and 8 bytes per record, and each offset is measured
    // from the start of the cmap table.
    std::size_t offset = 4 + 8 * records.size();
    for (const CmapRecord& record : records) {
        table += u16(record.platform) + u16(record.encoding) + u32(record.offset.value_or(offset + subtables.size()));
        subtables += record.subtable;
    }
    return table + subtables;
}

std::string format0(std::vector<std::pair<unsigned, unsigned>> glyphs) {
    std::string array(256, '\0');
    for (auto [code, glyph] : glyphs) array[code] = static_cast<char>(glyph);
    // The 6-byte header plus 256 glyph bytes gives length 262; the char cast keeps only the low
    // byte of a glyph id.
    return u16(0) + u16(262) + u16(0) + array;
}

// Format 4 segments (start, end, idDelta, glyphs when mapped through
// idRangeOffset); the closing 0xFFFF segment is added.
struct Segment {
    unsigned start;
    unsigned end;
    int delta;  // modulo 65536
    std::vector<unsigned> glyphs = {};
};
std::string format4(std::vector<Segment> segments) {
    // The closing segment's delta of 1 maps 0xFFFF to glyph 0, since 0xFFFF + 1 wraps to 0.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const std::size_t count = segments.size();
    std::string ends, starts, deltas, offsets, glyphs;
    std::size_t glyphs_before = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const Segment& segment = segments[index];
        ends += u16(segment.end);
        starts += u16(segment.start);
        deltas += u16(static_cast<unsigned>(segment.delta) & 0xFFFF);
        // idRangeOffset counts bytes from its own slot: 2 × (count - index) reaches the glyph
        // array, plus 2 bytes per glyph of earlier segments. In the range offset case below, count
        // is 3 and segment 1 gets 4, so 0x61 reads glyph 7, and delta 2 makes 9.
        offsets += u16(segment.glyphs.empty() ? 0 : 2 * (count - index) + 2 * glyphs_before);
        for (unsigned glyph : segment.glyphs) glyphs += u16(glyph);
        glyphs_before += segment.glyphs.size();
    }
    // After segCountX2 come three zero search fields, endCode, a zero pad, startCode, idDelta,
    // idRangeOffset and the glyph array.
    const std::string body = u16(2 * count) + u16(0) + u16(0) + u16(0) + ends + u16(0) + starts + deltas + offsets + glyphs;
    return u16(4) + u16(4 + body.size()) + u16(0) + body;
}

std::string format6(unsigned first, std::vector<unsigned> glyphs, std::optional<unsigned> length = std::nullopt) {
    std::string array;
    for (unsigned glyph : glyphs) array += u16(glyph);
    // The header takes 10 bytes; overriding the length with 14 leaves room for only two entries,
    // so the third code fails.
    return u16(6) + u16(length.value_or(10 + array.size())) + u16(0) + u16(first) + u16(glyphs.size()) + array;
}

std::string format10(unsigned first, std::vector<unsigned> glyphs) {
    std::string array;
    for (unsigned glyph : glyphs) array += u16(glyph);
    // Format 10: format, reserved, 32-bit length of 20 header bytes plus the array, language,
    // first code and count.
    return u16(10) + u16(0) + u32(20 + array.size()) + u32(0) + u32(first) + u32(glyphs.size()) + array;
}

std::string groups(unsigned format, std::vector<std::array<unsigned, 3>> list) {
    std::string body;
    for (const auto& group : list) body += u32(group[0]) + u32(group[1]) + u32(group[2]);
    // Each group is start, end and glyph, 12 bytes; format 12 adds the code's distance from start
    // to the glyph, and format 13 gives the same glyph for the whole range.
    return u16(format) + u16(0) + u32(16 + body.size()) + u32(0) + u32(list.size()) + body;
}

// High-byte mapping: one-byte codes 0x41, 0x42 → glyphs 5, 6 through
// subHeader 0; two-byte codes led by 0x81, 0x8140 → 7 + idDelta 3.
std::string format2() {
    // The key for lead byte 0x81 is 8, selecting the second 8-byte subHeader; every other key is
    // 0, the first subHeader.
    std::string keys(512, '\0');
    keys.replace(2 * 0x81, 2, u16(8));
    // idRangeOffset counts bytes from its own field. subHeader 0's field at byte 6 plus 10 reaches
    // byte 16, the first glyph (5). subHeader 1's field at byte 14 plus 6 reaches the third glyph
    // (7), and idDelta 3 turns 0x8140 into 10.
    const std::string sub_headers = u16(0x41) + u16(2) + u16(0) + u16(10) + u16(0x40) + u16(1) + u16(3) + u16(6);
    const std::string body = keys + sub_headers + u16(5) + u16(6) + u16(7);
    return u16(2) + u16(6 + body.size()) + u16(0) + body;
}

TEST(RawTrueType, CmapSubtableFormats) {
    // Glyph 0 is reported as nullopt, as is any code outside a subtable's range. Format 2: 0x43 is
    // past entryCount 2; 0x81 alone is only a lead byte; 0x4141's lead byte has key 0, so it has
    // no two-byte form. The wrapping delta case gives 0x30 + 0xFFFF mod 65536 = 0x2F. Formats 8
    // and 14, cut tables and empty data give nothing.
    constexpr std::nullopt_t none = std::nullopt;
    const struct Case {
        std::string name;
        std::string subtable;
        std::uint32_t code;
        std::optional<std::uint16_t> glyph;
    } cases[] = {
        {"format 0", format0({{0x41, 3}}), 0x41, 3},
        {"format 0, glyph 0", format0({{0x41, 3}}), 0x42, none},
        {"format 0, code beyond a byte", format0({{0x41, 3}}), 0x141, none},
        {"format 2, one byte", format2(), 0x42, 6},
        {"format 2, past entryCount", format2(), 0x43, none},
        {"format 2, two bytes", format2(), 0x8140, 10},
        {"format 2, lead byte alone", format2(), 0x81, none},
        {"format 2, one-byte code as lead", format2(), 0x4141, none},
        {"format 4, delta", format4({{0x41, 0x43, 100 - 0x41}}), 0x43, 102},
        {"format 4, delta wraps", format4({{0x30, 0x30, 0xFFFF}}), 0x30, 0x2F},
        {"format 4, range offset", format4({{0x41, 0x41, 0}, {0x61, 0x62, 2, {7, 0}}}), 0x61, 9},
        {"format 4, range offset to glyph 0", format4({{0x61, 0x62, 2, {7, 0}}}), 0x62, none},
        {"format 4, between segments", format4({{0x41, 0x43, 10}, {0x61, 0x62, 10}}), 0x50, none},
        {"format 4, beyond 16 bits", format4({{0x41, 0x43, 10}}), 0x10041, none},
        {"format 4, cut", format4({{0x41, 0x43, 10}}).substr(0, 20), 0x41, none},
        {"format 6", format6(0x20, {4, 5, 6}), 0x22, 6},
        {"format 6, past its glyphs", format6(0x20, {4, 5, 6}), 0x23, none},
        {"format 6, declared length cuts the array", format6(0x20, {4, 5, 6}, 14), 0x22, none},
        {"format 10", format10(0x10000, {3, 4}), 0x10001, 4},
        {"format 12", groups(12, {{0x20, 0x7E, 1}, {0x1F600, 0x1F602, 50}}), 0x1F601, 51},
        {"format 12, glyph beyond 16 bits", groups(12, {{0x1F600, 0x1F602, 0xFFFF}}), 0x1F601, none},
        {"format 12, groups cut short", groups(12, {{0x20, 0x7E, 1}}).substr(0, 24), 0x41, none},
        {"format 13", groups(13, {{0x20, 0x7E, 9}}), 0x41, 9},
        {"format 8 gives none", u16(8) + u16(0) + u32(0x2020) + std::string(0x2020 - 8, '\x01'), 0x41, none},
        {"format 14 gives none", u16(14) + u32(10) + u32(0), 0x41, none},
        {"empty", "", 0x41, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cmap_glyph_index takes one subtable directly, without the cmap header or records.
        EXPECT_EQ(cmap_glyph_index(c.subtable, c.code), c.glyph);
    }
}

TEST(RawTrueType, GlyphLookups) {
    // Maps U+F041 to glyph 9: the symbolic byte 0x41 is found through 0xF041.
    const std::string symbol = format4({{0xF041, 0xF041, 9 - 0xF041}});
    const std::string direct_symbol = format4({{0x41, 0x41, 8 - 0x41}});
    const std::string mac = format0({{0x41, 3}, {0x42, 4}});
    const std::string unicode = format4({{0x41, 0x43, 20 - 0x41}});
    const std::string unicode_without_a = format4({{0x42, 0x43, 20 - 0x42}});
    const struct Case {
        std::string name;
        std::vector<CmapRecord> records;
        // Unicode lookups skip (3,0) records and platforms outside the ones they know, and try the
        // rest in record order until one gives a nonzero glyph.
        std::optional<std::uint16_t> for_code_a;         // glyph_index(U+0041)
        // Symbolic lookups also use (3,0) records, matching either the byte itself or the 0xF000
        // form, and otherwise fall back to the same record order.
        std::optional<std::uint16_t> for_symbolic_byte;  // glyph_index_for_symbolic_byte(0x41)
    } cases[] = {
        {"only (3,0) mapping U+F041", {{3, 0, symbol}}, std::nullopt, 9},
        {"(3,0) mapping the byte itself", {{3, 0, direct_symbol}}, std::nullopt, 8},
        {"(3,0) skipped for Unicode lookups", {{3, 0, symbol}, {1, 0, mac}}, 3, 9},
        {"first record with a glyph wins", {{3, 1, unicode}, {1, 0, mac}}, 20, 20},
        {"records without the glyph passed over", {{3, 1, unicode_without_a}, {1, 0, mac}}, 3, 3},
        {"offset 0 and outside skipped",
         {{1, 0, mac, 0}, {1, 0, mac, 0xFFFF}, {0, 3, unicode_without_a}, {3, 10, mac}}, 3, 3},
        {"unknown platform used only for symbolic lookups", {{7, 1, mac}}, std::nullopt, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = sfnt({{"cmap", cmap_table(c.records)}});
        const auto font = RawTrueType::parse(data);
        ASSERT_TRUE(font && font->cmap);
        EXPECT_EQ(font->glyph_index(0x41), c.for_code_a);
        EXPECT_EQ(font->glyph_index_for_symbolic_byte(0x41), c.for_symbolic_byte);
    }
    const auto without_cmap = RawTrueType::parse(sfnt({}));
    ASSERT_TRUE(without_cmap);
    // With no cmap table, both lookups give nullopt rather than glyph 0.
    EXPECT_EQ(without_cmap->glyph_index(0x41), std::nullopt);
    EXPECT_EQ(without_cmap->glyph_index_for_symbolic_byte(0x41), std::nullopt);
}

TEST(RawTrueType, HorizontalAdvance) {
    // Two long metrics (500, 600) and one left side bearing; 4 glyphs.
    const std::string hmtx = u16(500) + u16(0) + u16(600) + u16(0) + u16(7);
    const std::string data = sfnt({{"hhea", hhea(2)}, {"hmtx", hmtx}, {"maxp", maxp(4)}});
    const auto font = RawTrueType::parse(data);
    ASSERT_TRUE(font);
    // Glyphs 2 and 3 lie past the 2 long metrics and reuse the last advance, 600; glyph 4 is not
    // below maxp's count of 4.
    const std::pair<std::size_t, std::optional<std::uint16_t>> cases[] = {
        {0, 500}, {1, 600}, {2, 600}, {3, 600}, {4, std::nullopt},
    };
    for (const auto& [glyph, advance] : cases) EXPECT_EQ(font->glyph_hor_advance(glyph), advance);

    // An 'hmtx' too short for the metric it should hold.
    const std::string cut = sfnt({{"hhea", hhea(2)}, {"hmtx", hmtx.substr(0, 5)}, {"maxp", maxp(4)}});
    // Five bytes hold the first 4-byte metric but not the second, so only glyph 0 still has an
    // advance.
    EXPECT_EQ(RawTrueType::parse(cut)->glyph_hor_advance(1), std::nullopt);
    EXPECT_EQ(RawTrueType::parse(cut)->glyph_hor_advance(0), 500);
    const std::string no_count = sfnt({{"hhea", hhea(2)}, {"hmtx", hmtx.substr(0, 7)}});
    // Without maxp, a 7-byte hmtx gives no glyph count, and then even glyph 0's bytes go unread.
    EXPECT_EQ(RawTrueType::parse(no_count)->glyph_hor_advance(0), std::nullopt);
}

TEST(FontTableReader, RejectsWhatIsNotAFont) {
    FontTableReader reader;
    const std::string not_a_font = sfnt({{"maxp", maxp(1)}});
    // An sfnt holding only maxp parses as RawTrueType above yet is rejected here as OpenType.
    EXPECT_FALSE(reader.parses_as_opentype(not_a_font));
    EXPECT_FALSE(reader.parses_as_opentype("%!PS-AdobeFont-1.0: Test"));
    EXPECT_FALSE(reader.parses_as_bare_cff(not_a_font));
    EXPECT_FALSE(reader.parses_as_bare_cff(std::string("\1\0\4\1", 4)));
    // No table is handed out from data the reader rejects.
    EXPECT_FALSE(reader.sfnt_table(not_a_font, sfnt_tag("maxp")).has_value());
}

// Decoded programs of indirect streams are kept and counted once against the
// total; direct streams are decoded for each request and not counted.
TEST(FontStreams, SharedDecodingCountsTowardsTheTotal) {
    const raw_fixture::ClassicPdf file = raw_fixture::classic_pdf({
        "<< /Type /Catalog >>",
        "<< /Length 6 >>\nstream\nABCDEF\nendstream",
        "<< /Length 4 >>\nstream\nGHIJ\nendstream",
        "<< /Length 4 /Filter /NoSuchFilter >>\nstream\nKLMN\nendstream",
    });
    const auto document = pdf::load(file.text, pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    const pdf::Object first = pdf::Reference{pdf::ObjectId{2, 0}};
    const pdf::Object second = pdf::Reference{pdf::ObjectId{3, 0}};
    const auto& first_stream = *document->find(pdf::ObjectId{2, 0})->as<pdf::Stream>();
    const auto& second_stream = *document->find(pdf::ObjectId{3, 0})->as<pdf::Stream>();
    const auto& undecodable = *document->find(pdf::ObjectId{4, 0})->as<pdf::Stream>();

    SafetyLimits limits;
    limits.max_total_decoded_content_size = 14;
    Scanner scanner(*document, limits);
    // 5 bytes are already counted, so the 14-byte total leaves room for 9.
    scanner.total_decoded_stream_bytes = 5;  // the content walk's bytes
    auto shared = scanner.cached_font_stream(first, first_stream);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(**shared, "ABCDEF");
    // A second request for the same reference returns the same shared program and adds nothing to
    // the total.
    EXPECT_EQ(scanner.cached_font_stream(first, first_stream).value(), *shared);
    EXPECT_EQ(scanner.total_decoded_stream_bytes, 11u);
    // Keyed by the stream itself rather than a reference, the program is decoded again and left
    // out of the total, which stays 11.
    EXPECT_EQ(*scanner.cached_font_stream(first_stream, first_stream).value(), "ABCDEF");
    EXPECT_EQ(scanner.total_decoded_stream_bytes, 11u);

    // 11 + 4 = 15 exceeds 14, so the second stream is refused.
    const auto beyond = scanner.cached_font_stream(second, second_stream);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().message(),
              "decoded content and retained font streams exceed the total decoded-size limit of 14 bytes");

    // A filter that cannot be decoded leaves the program as written, unless
    // the raw bytes alone pass the per-stream limit.
    EXPECT_EQ(scanner.decode_font_stream(undecodable).value(), "KLMN");
    // The undecodable stream's raw 4 bytes now exceed the per-stream limit of 3.
    scanner.limits.max_decoded_stream_size = 3;
    EXPECT_EQ(scanner.decode_font_stream(undecodable).error().message(),
              "embedded font program exceeds the decoded-size limit of 3 bytes");
    // A stream that decodes normally but runs past the per-stream limit fails with the same
    // FontDecodeLimit kind.
    EXPECT_EQ(scanner.decode_font_stream(second_stream).error().kind, PdfError::Kind::FontDecodeLimit);
}

}  // namespace
}  // namespace vaskel::font_embedding
