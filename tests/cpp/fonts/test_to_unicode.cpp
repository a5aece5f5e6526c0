// ToUnicode CMaps: bfchar and bfrange blocks, the span and mapping limits,
// malformed maps and the Unicode facts read from destinations.

#include <gtest/gtest.h>

#include <string>

#include "fonts/to_unicode.hpp"

namespace vaskel::font_embedding {
namespace {

using Mappings = std::map<std::string, std::string, std::less<>>;

std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned value : values) out.push_back(static_cast<char>(value));
    return out;
}

std::optional<UnicodeCmap> parsed(std::string_view text, std::uint64_t limit = 1000000) {
    auto result = UnicodeCmap::parse(text, limit);
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : std::nullopt;
}

TEST(ToUnicode, BfcharAndBothBfrangeForms) {
    auto single = parsed("/CIDInit /ProcSet findresource begin\n1 beginbfchar <01> <0041> endbfchar end");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->mappings, (Mappings{{bytes({1}), bytes({0, 0x41})}}));
    EXPECT_FALSE(single->has_reserved_values);

    // The increment carries into the destination's higher byte.
    auto range = parsed("1 beginbfrange <00> <FF> <0041> endbfrange");
    ASSERT_TRUE(range);
    ASSERT_EQ(range->mappings.size(), 256u);
    EXPECT_EQ(range->mappings.at(bytes({0})), bytes({0, 0x41}));
    EXPECT_EQ(range->mappings.at(bytes({0xFF})), bytes({0x01, 0x40}));

    // Two-byte codes, a surrogate pair destination, and a later entry
    // replacing an earlier one.
    auto wide = parsed("2 beginbfchar <0102> <D83DDE00> <0003> <0042> endbfchar 1 beginbfchar <0003> <0043> endbfchar");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->mappings, (Mappings{{bytes({1, 2}), bytes({0xD8, 0x3D, 0xDE, 0x00})},
                                        {bytes({0, 3}), bytes({0, 0x43})}}));
}

TEST(ToUnicode, EntriesWithoutSpaces) {
    // Strings, names and comments end a token without a space, as
    // Ghostscript writes its ToUnicode maps.
    struct Case {
        std::string_view text;
        Mappings mappings;
    };
    const Case cases[] = {
        {"1 beginbfchar <01><0041> endbfchar", {{bytes({1}), bytes({0, 0x41})}}},
        {"/CMapName/R32 def 1 begincodespacerange\n<0000><ffff>\nendcodespacerange\n"
         "2 beginbfrange\n<0001><0001><65e5>\n<0002><0003><0020>\nendbfrange",
         {{bytes({0, 1}), bytes({0x65, 0xE5})}, {bytes({0, 2}), bytes({0, 0x20})}, {bytes({0, 3}), bytes({0, 0x21})}}},
        {"2 beginbfchar<20><0020>% space\n<21><0021>endbfchar",
         {{bytes({0x20}), bytes({0, 0x20})}, {bytes({0x21}), bytes({0, 0x21})}}},
        {"/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)>>def 1 beginbfchar<41><0041>endbfchar",
         {{bytes({0x41}), bytes({0, 0x41})}}},
    };
    for (const Case& c : cases) {
        const auto map = parsed(c.text);
        ASSERT_TRUE(map) << c.text;
        EXPECT_EQ(map->mappings, c.mappings) << c.text;
    }
}

TEST(ToUnicode, MalformedMaps) {
    const std::string_view cases[] = {
        "1 beginbfchar <01> <0041> endbfchar 2 beginbfchar <02> <0042> endbfchar",  // second source is endbfchar
        "1 beginbfrange <00> <05> [<0041> <0042>] endbfrange",                      // array destination
        "1 beginbfrange <05> <00> <0041> endbfrange",                               // backwards
        "1 beginbfrange <00> <0005> <0041> endbfrange",                             // bounds differ in length
        "1 beginbfrange <000000> <010000> <0041> endbfrange",                       // span of 65,537 codes
        "1 begincidchar <01> 5 endcidchar",                                         // no bfchar or bfrange mapping
        "1 beginbfchar <01> <D800> endbfchar",                                      // lone high surrogate
        "1 beginbfchar <01> <DC00> endbfchar",                                      // lone low surrogate
        "1 beginbfchar <01> <004142> endbfchar",                                    // odd destination
        "1 beginbfchar (a) <0041> endbfchar",                                       // literal string source
        // Without spaces between the tokens, the same faults.
        "2 beginbfrange <00><01><0041> endbfrange",                                 // second low is endbfrange
        "1 beginbfchar <01><004> endbfchar",                                        // odd digits
        "1 beginbfchar <01><00g1> endbfchar",                                       // not hexadecimal
        "1 beginbfchar <01><0041 endbfchar",                                        // unterminated string
        "1 beginbfchar <01><00 41> endbfchar",                                      // space inside the string
        "1 beginbfrange <00><0001><0041> endbfrange",                               // bounds differ in length
        "1 beginbfrange <01><00><0041> endbfrange",                                 // backwards
        "1 beginbfrange <00><05>[<0041><0042>] endbfrange",                         // array destination
        "1 beginbfchar (a)<0041> endbfchar",                                        // literal string source
        "1 beginbfchar <01>/A endbfchar",                                           // name destination
        "% 1 beginbfchar <01> <0041> endbfchar",                                    // only a comment
        "",
    };
    for (std::string_view text : cases) EXPECT_FALSE(parsed(text)) << text;
}

TEST(ToUnicode, WidestRangeAndReservedValues) {
    // 65,536 codes pass the span test and the limit; the destinations run
    // through the surrogates, which makes the map malformed.
    auto widest = UnicodeCmap::parse("1 beginbfrange <0000> <FFFF> <0000> endbfrange", 65536);
    ASSERT_TRUE(widest.has_value());
    EXPECT_FALSE(*widest);
    auto wide = parsed("1 beginbfrange <0000> <D7FF> <0000> endbfrange");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->mappings.size(), 0xD800u);
    EXPECT_TRUE(wide->has_reserved_values);

    // The destination is cut to its two bytes: FFFF maps to 0000.
    auto wrapped = parsed("1 beginbfrange <FFFE> <FFFF> <FFFF> endbfrange");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->mappings.at(bytes({0xFF, 0xFF})), bytes({0, 0}));
    EXPECT_TRUE(wrapped->has_reserved_values);

    for (std::string_view text : {"1 beginbfchar <01> <0000> endbfchar", "1 beginbfchar <01> <0041FEFF> endbfchar",
                                  "1 beginbfchar <01> <FFFE> endbfchar"}) {
        auto map = parsed(text);
        ASSERT_TRUE(map) << text;
        EXPECT_TRUE(map->has_reserved_values) << text;
    }
    // Only units at even offsets count.
    auto shifted = parsed("1 beginbfchar <01> <00FE FF00> endbfchar");
    EXPECT_FALSE(shifted);  // a space inside the destination: malformed
    auto odd_offset = parsed("1 beginbfchar <01> <41FEFF41> endbfchar");
    ASSERT_TRUE(odd_offset);
    EXPECT_FALSE(odd_offset->has_reserved_values);
}

TEST(ToUnicode, MappingLimitCountsBeforeStoring) {
    struct Case {
        std::string_view text;
        std::uint64_t limit;
        std::optional<std::uint64_t> actual;  // absent: within the limit
    };
    const Case cases[] = {
        {"3 beginbfchar <01> <0041> <02> <0042> <03> <0043> endbfchar", 2, 3},
        {"1 beginbfchar <01> <0041> endbfchar 1 beginbfrange <02> <04> <0042> endbfrange", 2, 4},
        {"1 beginbfchar <01> <0041> endbfchar 1 beginbfrange <02> <04> <0042> endbfrange", 4, std::nullopt},
        // Duplicates count.
        {"2 beginbfchar <01> <0041> <01> <0042> endbfchar", 1, 2},
        {"1 beginbfrange <0000> <FFFF> <0041> endbfrange", 65535, 65536},
    };
    for (const Case& c : cases) {
        auto result = UnicodeCmap::parse(c.text, c.limit);
        if (!c.actual) {
            EXPECT_TRUE(result.has_value()) << c.text;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().kind, PdfError::Kind::UnicodeCmapMappingLimit);
        EXPECT_EQ(result.error().message(),
                  "ToUnicode CMap expands to " + std::to_string(*c.actual) + " mappings, exceeding the configured " +
                      std::to_string(c.limit) + "-mapping limit");
    }
}

TEST(ToUnicode, HugeDeclaredCountReadsOnlyPresentEntries) {
    // A declared count far beyond the entries present ends at the tokens.
    EXPECT_FALSE(parsed("4294967295 beginbfchar <01> <0041> endbfchar"));
    auto map = parsed("99999999999 beginbfchar 1 beginbfchar <01> <0041> endbfchar");
    ASSERT_TRUE(map);  // the oversized count is not a number token
    EXPECT_EQ(map->mappings.size(), 1u);
}

TEST(ToUnicode, UnicodeFacts) {
    EXPECT_TRUE(valid_unicode_bytes(bytes({0, 0x41})));
    EXPECT_TRUE(valid_unicode_bytes(bytes({0xD8, 0x3D, 0xDE, 0x00})));
    EXPECT_FALSE(valid_unicode_bytes(""));
    EXPECT_FALSE(valid_unicode_bytes(bytes({0xDE, 0x00, 0xD8, 0x3D})));

    EXPECT_TRUE(contains_private_use_code_point(bytes({0, 0x41, 0xE0, 0x01})));
    EXPECT_TRUE(contains_private_use_code_point(bytes({0xDB, 0x80, 0xDC, 0x00})));  // U+F0000
    EXPECT_TRUE(contains_private_use_code_point(bytes({0xF8, 0xFF, 0x41})));         // odd byte ignored
    EXPECT_FALSE(contains_private_use_code_point(bytes({0xF9, 0x00})));
    EXPECT_FALSE(contains_private_use_code_point(bytes({0xE0, 0x01, 0xDC, 0x00})));  // does not decode

    EXPECT_EQ(parse_cmap_integer("+12"), 12u);
    EXPECT_EQ(parse_cmap_integer("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_cmap_integer("4294967296"));
    EXPECT_FALSE(parse_cmap_integer("-1"));
    EXPECT_EQ(parse_cmap_bytes("<0a0B0c0D0e>"), bytes({0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));
    EXPECT_FALSE(parse_cmap_bytes("<>"));
    EXPECT_FALSE(parse_cmap_bytes("<abc>"));
}

TEST(FontNames, SubsetTagsAndCharSets) {
    EXPECT_TRUE(is_subset_font_name("ABCDEF+Foo"));
    EXPECT_TRUE(is_subset_font_name("ABCDEF+"));
    for (std::string_view name : {"ABCDE+Foo", "abcdef+Foo", "ABCDEFG+Foo", "ABCDEF"}) {
        EXPECT_FALSE(is_subset_font_name(name)) << name;
    }
    using Names = std::set<std::string, std::less<>>;
    EXPECT_EQ(type1_charset_names("/A /B/C"), (Names{"A", "B", "C"}));
    EXPECT_EQ(type1_charset_names("/A B"), (Names{"A"}));
    EXPECT_EQ(type1_charset_names("x/ /#41"), (Names{"#41"}));
    EXPECT_EQ(type1_charset_names("/A/\xff"), Names{});
}

}  // namespace
}  // namespace vaskel::font_embedding
