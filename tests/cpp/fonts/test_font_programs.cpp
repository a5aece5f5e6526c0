// The sfnt table summary of embedded TrueType programs, and the font table
// reader's view of sfnt and bare CFF data.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fonts/font_programs.hpp"
#include "fonts/scanner.hpp"
#include "raw_fixture.hpp"

namespace vaskel::font_embedding {
namespace {

std::string u16(unsigned value) { return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)}; }
std::string u32(unsigned value) { return u16(value >> 16) + u16(value & 0xFFFF); }

// An sfnt with the given tables, written in the given order after the
// directory. `declared` overrides the directory's table count.
std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables, std::string version = {"\0\1\0\0", 4},
                 int declared = -1) {
    std::string directory = version + u16(declared < 0 ? tables.size() : declared) + u16(0) + u16(0) + u16(0);
    std::size_t offset = 12 + 16 * tables.size();
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        directory += tag + u32(0) + u32(offset) + u32(bytes.size());
        data += bytes;
        offset += bytes.size();
    }
    return directory + data;
}

// 'head' of 54 bytes with unitsPerEm and indexToLocFormat.
std::string head(unsigned units_per_em, unsigned loca_format) {
    std::string table(54, '\0');
    table.replace(18, 2, u16(units_per_em));
    table.replace(50, 2, u16(loca_format));
    return table;
}

std::string hhea(unsigned metrics) { return std::string(34, '\0') + u16(metrics); }
std::string maxp(unsigned glyphs) { return u32(0x5000) + u16(glyphs); }
std::string cmap(std::vector<std::pair<unsigned, unsigned>> records) {
    std::string table = u16(0) + u16(records.size());
    for (auto [platform, encoding] : records) table += u16(platform) + u16(encoding) + u32(0);
    return table;
}

struct Expected {
    bool parses = true;
    std::optional<std::size_t> glyph_count;
    std::optional<std::size_t> number_of_h_metrics;
    std::optional<std::uint16_t> units_per_em;
    bool has_cmap = false;
};

TEST(RawTrueType, Parse) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RawTrueType> font = RawTrueType::parse(c.data);
        ASSERT_EQ(font.has_value(), c.expected.parses);
        if (!font) continue;
        EXPECT_EQ(font->glyph_count, c.expected.glyph_count);
        EXPECT_EQ(font->number_of_h_metrics, c.expected.number_of_h_metrics);
        EXPECT_EQ(font->units_per_em, c.expected.units_per_em);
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
    EXPECT_FALSE(cmap_has_record(*font->cmap, 0, 3));
}

TEST(FontTableReader, RejectsWhatIsNotAFont) {
    FontTableReader reader;
    const std::string not_a_font = sfnt({{"maxp", maxp(1)}});
    EXPECT_FALSE(reader.parses_as_opentype(not_a_font));
    EXPECT_FALSE(reader.parses_as_opentype("%!PS-AdobeFont-1.0: Test"));
    EXPECT_FALSE(reader.parses_as_bare_cff(not_a_font));
    EXPECT_FALSE(reader.parses_as_bare_cff(std::string("\1\0\4\1", 4)));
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
    scanner.total_decoded_stream_bytes = 5;  // the content walk's bytes
    auto shared = scanner.cached_font_stream(first, first_stream);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(**shared, "ABCDEF");
    EXPECT_EQ(scanner.cached_font_stream(first, first_stream).value(), *shared);
    EXPECT_EQ(scanner.total_decoded_stream_bytes, 11u);
    EXPECT_EQ(*scanner.cached_font_stream(first_stream, first_stream).value(), "ABCDEF");
    EXPECT_EQ(scanner.total_decoded_stream_bytes, 11u);

    const auto beyond = scanner.cached_font_stream(second, second_stream);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().message(),
              "decoded content and retained font streams exceed the total decoded-size limit of 14 bytes");

    // A filter that cannot be decoded leaves the program as written, unless
    // the raw bytes alone pass the per-stream limit.
    EXPECT_EQ(scanner.decode_font_stream(undecodable).value(), "KLMN");
    scanner.limits.max_decoded_stream_size = 3;
    EXPECT_EQ(scanner.decode_font_stream(undecodable).error().message(),
              "embedded font program exceeds the decoded-size limit of 3 bytes");
    EXPECT_EQ(scanner.decode_font_stream(second_stream).error().kind, PdfError::Kind::FontDecodeLimit);
}

}  // namespace
}  // namespace vaskel::font_embedding
