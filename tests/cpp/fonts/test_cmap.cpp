// CMaps: tokens and codes, the blocks of a CMap, usecmap bases, the decoder
// of shown bytes, the predefined resources and the facts the rules read.

#include <gtest/gtest.h>

#include "fonts/cmap.hpp"
#include "fonts/cmap_data.hpp"
#include "fonts/scanner.hpp"
#include "raw_fixture.hpp"

namespace vaskel::font_embedding {
namespace {

using Cids = std::vector<std::uint16_t>;
using Codes = std::vector<std::string>;

CmapDecoder decoder_of(std::string_view text) {
    std::set<std::string, std::less<>> active;
    auto cmap = parse_cmap_with_bases(text, active, 0);
    EXPECT_TRUE(active.empty());
    return cmap ? CmapDecoder::parsed(std::move(*cmap)) : CmapDecoder::unavailable();
}

TEST(CmapTokens, PostScriptDelimitersSplitTokens) {
    using Tokens = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"1 begincidchar % comment <01>\r<01><02>\t 5\fendcidchar\n%x\n/A",
         {"1", "begincidchar", "<01>", "<02>", "5", "endcidchar", "/A"}},
        {" \n% only a comment", {}},
        {"%<01> 1\r2", {"2"}},
        // Strings written back to back, as Ghostscript writes its entries.
        {"<0001><0001><65e5>", {"<0001>", "<0001>", "<65e5>"}},
        {"<20><7d>231", {"<20>", "<7d>", "231"}},
        {"/CMapName/R32 def", {"/CMapName", "/R32", "def"}},
        {"/CIDSystemInfo<</Registry(Adobe)/Supplement 2>>def",
         {"/CIDSystemInfo", "<<", "/Registry", "(Adobe)", "/Supplement", "2", ">>", "def"}},
        {"[<0041><0042>]", {"[", "<0041>", "<0042>", "]"}},
        {"{dup}bind", {"{", "dup", "}", "bind"}},
        // A literal string balances its parentheses, honours escapes and
        // holds "%" and whitespace.
        {"(a\\)b(c)% x) d", {"(a\\)b(c)% x)", "d"}},
        // A hexadecimal string runs to its ">", whatever it holds.
        {"<00FE FF00> <01 5 <02> 6", {"<00FE FF00>", "<01 5 <02>", "6"}},
        // Unterminated strings run to the end.
        {"1 <0041", {"1", "<0041"}},
        {"(open <01>", {"(open <01>"}},
        {"<<>><>", {"<<", ">>", "<>"}},
        {"a>b)c/", {"a", ">", "b", ")", "c", "/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(cmap_tokens(c.text), c.tokens) << c.text;
}

TEST(CmapCodes, LengthsOfOneToFourBytes) {
    struct Case {
        std::string_view token;
        std::optional<CmapCode> code;
    };
    const Case cases[] = {
        {"<0a>", CmapCode{1, 0x0A}},          {"<FFff>", CmapCode{2, 0xFFFF}},
        {"<010203>", CmapCode{3, 0x010203}},  {"<FFFFFFFF>", CmapCode{4, 0xFFFFFFFF}},
        {"<>", std::nullopt},                 {"<0>", std::nullopt},
        {"<0102030405>", std::nullopt},       {"<0g>", std::nullopt},
        {"(ab)", std::nullopt},               {"<01", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_cmap_code(c.token), c.code) << c.token;
}

TEST(ParseCmap, BlocksAndTheirConditions) {
    const auto cmap = parse_cmap(
        "2 begincodespacerange <20> <10> <0000> <FFFF> endcodespacerange\n"
        "1 begincodespacerange <00> <7F> endcodespacerange\n"
        "4 begincidrange <0100> <01FF> 10 <02> <0300> 5 <0400> <04FF> 65400 <0500> <05FF> 65280 endcidrange\n"
        "3 begincidchar <41> 7 <41> 8 <42> 70000 endcidchar\n"
        "1 beginnotdefrange <0600> <06FF> 1 endnotdefrange\n"
        "1 beginnotdefchar <0700> 2 endnotdefchar\n");
    ASSERT_TRUE(cmap);
    // The malformed code space is dropped; one-byte codes come first.
    EXPECT_EQ(cmap->code_spaces, (std::vector<CmapCodeSpace>{{1, 0, 0x7F}, {2, 0, 0xFFFF}}));
    // Mixed lengths and a last CID beyond 65,535 drop a range; 65,280 + 255 fits.
    EXPECT_EQ(cmap->ranges, (std::vector<CmapCidRange>{{2, 0x100, 0x1FF, 10}, {2, 0x500, 0x5FF, 65280}}));
    EXPECT_EQ(cmap->chars, (std::map<CmapCodeKey, std::uint16_t>{{{1, 0x41}, 8}}));
    EXPECT_EQ(cmap->notdef_ranges, (std::vector<CmapNotDefRange>{{2, 0x600, 0x6FF, 1}}));
    EXPECT_EQ(cmap->notdef_chars, (std::map<CmapCodeKey, std::uint16_t>{{{2, 0x700}, 2}}));
}

TEST(ParseCmap, DeclaredCountsAreBoundedByTheTokens) {
    // A huge count reads the entries that are there and nothing more.
    const auto cmap = parse_cmap("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                 "18446744073709551615 begincidchar <01> 1 <02> 2");
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->chars.size(), 2u);
    // A count too small leaves the rest of the block to ordinary tokens.
    const auto short_count = parse_cmap("1 begincidchar <01> 1 <02> 2 endcidchar");
    ASSERT_TRUE(short_count);
    EXPECT_EQ(short_count->chars.size(), 1u);
    // An overflowing count is no count.
    EXPECT_FALSE(parse_cmap("18446744073709551616 begincidchar <01> 1"));
    EXPECT_EQ(bounded_cmap_entry_count(1000, 7, 3), 2u);
}

TEST(ParseCmap, WhatReadsAsNothing) {
    for (std::string_view text : {"", "begincmap", "/CMapName /X def endcmap", "1 begincidchar <01> x",
                                  "1 begincidrange <02> <01> 0 endcidrange", "%!PS\n%%EndComments\n"}) {
        EXPECT_FALSE(parse_cmap(text)) << text;
    }
    // Ranges alone still make a map (without code spaces it decodes nothing).
    const auto ranges_only = parse_cmap("1 begincidrange <00> <FF> 0 endcidrange");
    ASSERT_TRUE(ranges_only);
    EXPECT_FALSE(CmapDecoder::parsed(*ranges_only).decode("a"));
}

TEST(ParseCmap, PackedEntriesReadAndMalformedEntriesDropped) {
    // Each text has the code space <00> to <ff>; `shown` is decoded.
    struct Case {
        std::string_view entries;
        std::string_view shown;
        std::optional<Cids> cids;  // nothing: the entry was dropped
    };
    const Case cases[] = {
        {"2 begincidrange\n<20><7d>231\n<7e><7e>631\nendcidrange", "A~", Cids{264, 631}},
        {"1 begincidchar<41>7 endcidchar", "A", Cids{7}},
        {"2 begincidchar % two entries\n<41> 7 % the first\n<42>8 endcidchar", "AB", (Cids{7, 8})},
        {"1 beginnotdefrange\n<00><1f>231\nendnotdefrange", "\x01", Cids{231}},
        {"1 beginnotdefchar<41>3 endnotdefchar", "A", Cids{3}},
        {"1 begincidchar <41>7%comment\nendcidchar", "A", Cids{7}},
        // Malformed entries: odd digits, a character that is not hexadecimal,
        // a space inside the string, an unterminated string, bounds of
        // different lengths or running backwards, a literal string, a name,
        // a CID that is no number, a CID beyond 16 bits, an array.
        {"1 begincidchar <041> 7 endcidchar", "A", std::nullopt},
        {"1 begincidchar <4g> 7 endcidchar", "A", std::nullopt},
        {"1 begincidchar <4 1> 7 endcidchar", "A", std::nullopt},
        {"1 begincidchar <41 7 endcidchar", "A", std::nullopt},
        {"1 begincidrange <41><0041>7 endcidrange", "A", std::nullopt},
        {"1 begincidrange <42><41>7 endcidrange", "A", std::nullopt},
        {"1 begincidchar (A) 7 endcidchar", "A", std::nullopt},
        {"1 begincidchar /A 7 endcidchar", "A", std::nullopt},
        {"1 begincidchar <41>x endcidchar", "A", std::nullopt},
        {"1 begincidchar <41>65536 endcidchar", "A", std::nullopt},
        {"1 begincidrange <41><42>[7] endcidrange", "A", std::nullopt},
        // A count of entries that are not there reads those that are.
        {"3 begincidchar <41>7 endcidchar", "A", Cids{7}},
    };
    for (const Case& c : cases) {
        const std::string text = "1 begincodespacerange<00><ff>endcodespacerange\n" + std::string(c.entries);
        EXPECT_EQ(decoder_of(text).decode(c.shown), c.cids) << c.entries;
    }
    // Code spaces packed, and malformed ones dropped: the odd-digit space
    // leaves no code space at all.
    EXPECT_EQ(parse_cmap("2 begincodespacerange<00><80><8140><9ffc>endcodespacerange")->code_spaces,
              (std::vector<CmapCodeSpace>{{1, 0, 0x80}, {2, 0x8140, 0x9FFC}}));
    EXPECT_FALSE(parse_cmap("1 begincodespacerange<000><fff>endcodespacerange"));
}

TEST(CmapDecoder, IdentityBytes) {
    const CmapDecoder identity = CmapDecoder::identity();
    EXPECT_EQ(identity.decode(std::string("\x01\x02\x03", 3)), (Cids{0x0102, 0x03}));
    EXPECT_EQ(identity.decode(""), Cids{});
    EXPECT_EQ(identity.codes(std::string("\x01\x02\x03", 3)), (Codes{"\x01\x02"}));
    EXPECT_FALSE(CmapDecoder::unavailable().decode("ab"));
    EXPECT_FALSE(CmapDecoder::unavailable().codes("ab"));
}

TEST(CmapDecoder, CodeSpacesOfOneToFourBytes) {
    const CmapDecoder decoder = decoder_of(
        "4 begincodespacerange <00> <80> <8100> <81FF> <820000> <82FFFF> <83000000> <83FFFFFF> endcodespacerange\n"
        "4 begincidrange <00> <80> 1 <8100> <81FF> 200 <820000> <8200FF> 500 <83000000> <830000FF> 1000 endcidrange\n");
    const std::string bytes("\x41\x81\x05\x82\x00\x02\x83\x00\x00\x03\x80", 11);
    EXPECT_EQ(decoder.decode(bytes), (Cids{0x42, 205, 502, 1003, 0x81}));
    EXPECT_EQ(decoder.codes(bytes), (Codes{"\x41", "\x81\x05", std::string("\x82\x00\x02", 3),
                                           std::string("\x83\x00\x00\x03", 4), "\x80"}));
    // A code that no code space holds, or that is cut short, spoils all.
    EXPECT_FALSE(decoder.decode("\x41\x90"));
    EXPECT_FALSE(decoder.codes("\x41\x90"));
    EXPECT_FALSE(decoder.decode("\x41\x81"));
    EXPECT_EQ(decoder.decode(""), Cids{});
}

TEST(CmapDecoder, OneByteCodesFirstThenLookupOrder) {
    const CmapDecoder decoder = decoder_of(
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 begincodespacerange <00> <3F> endcodespacerange\n"
        "2 begincidrange <4100> <41FF> 100 <4100> <4100> 900 endcidrange\n"
        "1 begincidchar <4105> 7 endcidchar\n"
        "1 beginnotdefrange <4200> <42FF> 3 endnotdefrange\n"
        "1 beginnotdefchar <4201> 4 endnotdefchar\n"
        "1 begincidrange <00> <3F> 50 endcidrange\n");
    // <20> lies in the one-byte space; <4100> takes the first range containing it.
    EXPECT_EQ(decoder.decode(std::string("\x20\x41\x00\x41\x05\x41\x06\x42\x01\x42\x09", 11)),
              (Cids{82, 100, 7, 106, 4, 3}));
    // A code in a code space without any mapping makes the decode fail, while
    // the codes are still split.
    EXPECT_FALSE(decoder.decode(std::string("\x43\x00", 2)));
    EXPECT_EQ(decoder.codes("\x43\x01\x02"), (Codes{"\x43\x01", "\x02"}));
}

TEST(CmapBases, IdentityBase) {
    // Only an Identity base: the identity itself.
    EXPECT_EQ(decoder_of("/Identity-H usecmap").decode("\x01\x02\x03\x04"), (Cids{0x0102, 0x0304}));
    // With one cidchar: that code maps to its CID, the others by identity.
    const CmapDecoder decoder = decoder_of("/Identity-V usecmap\n1 begincidchar <0102> 9 endcidchar");
    EXPECT_EQ(decoder.decode("\x01\x02\x03\x04"), (Cids{9, 0x0304}));
}

TEST(CmapBases, PredefinedBasesAndCycles) {
    // 90ms-RKSJ-V names 90ms-RKSJ-H as its base: its own vertical forms win,
    // the rest comes from the base.
    const auto vertical = predefined_cmaps::get("90ms-RKSJ-V");
    ASSERT_TRUE(vertical);
    const CmapDecoder decoder = decoder_of(*vertical);
    ASSERT_TRUE(decoder.parsed_cmap());
    EXPECT_EQ(decoder.decode("\x81\x41"), Cids{7887});
    EXPECT_EQ(decoder.decode("A"), Cids{264});  // from the base's one-byte range

    // An unknown base is ignored; a base without its own map is the base.
    EXPECT_EQ(decoder_of("/NoSuchCMap usecmap 1 begincidchar <01> 5 1 begincodespacerange <00> <FF>").decode("\x01"),
              Cids{5});
    EXPECT_EQ(decoder_of("/90ms-RKSJ-H usecmap").decode("A"), Cids{264});

    // A base already being read closes a cycle: no map.
    std::set<std::string, std::less<>> active{"90ms-RKSJ-H"};
    EXPECT_FALSE(parse_cmap_with_bases("/90ms-RKSJ-H usecmap 1 begincidchar <01> 5", active, 0));
    EXPECT_EQ(active, (std::set<std::string, std::less<>>{"90ms-RKSJ-H"}));
    // Beyond the depth bound nothing is read.
    EXPECT_FALSE(parse_cmap_with_bases("1 begincodespacerange <00> <FF>", active, max_usecmap_depth + 1));
    EXPECT_TRUE(parse_cmap_with_bases("1 begincodespacerange <00> <FF>", active, max_usecmap_depth));
}

TEST(CmapBases, InheritMergesCodeSpacesAndKeepsOwnEntriesFirst) {
    ParsedCmap own;
    own.code_spaces = {{2, 0x100, 0x1FF}};
    own.chars = {{{1, 0x21}, 10}};
    own.ranges = {{2, 0x100, 0x1FF, 1}};
    ParsedCmap base;
    base.code_spaces = {{2, 0, 0xFF}, {1, 0x20, 0x7F}, {2, 0x100, 0x1FF}};
    base.chars = {{{1, 0x21}, 20}, {{1, 0x22}, 21}};
    base.ranges = {{2, 0x100, 0x10F, 500}};
    own.inherit(base);
    EXPECT_EQ(own.code_spaces, (std::vector<CmapCodeSpace>{{1, 0x20, 0x7F}, {2, 0, 0xFF}, {2, 0x100, 0x1FF}}));
    EXPECT_EQ(own.chars, (std::map<CmapCodeKey, std::uint16_t>{{{1, 0x21}, 10}, {{1, 0x22}, 21}}));
    EXPECT_EQ(own.ranges, (std::vector<CmapCidRange>{{2, 0x100, 0x1FF, 1}, {2, 0x100, 0x10F, 500}}));
    // Own range first: <0105> is CID 6, not 505.
    EXPECT_EQ(CmapDecoder::parsed(own).decode("\x01\x05\x21\x22"), (Cids{6, 10, 21}));
}

TEST(PredefinedCmaps, LookupByExactName) {
    for (std::string_view name : {"Identity-H", "Identity-V", "UniJIS-UCS2-H", "GB-H", "Adobe-Japan1-UCS2", "H", "V",
                                  "KSCms-UHC-HW-V", "UniAKR-UTF16-H", "Adobe-Japan2-0"}) {
        const auto resource = predefined_cmaps::get(name);
        ASSERT_TRUE(resource) << name;
        EXPECT_TRUE(resource->starts_with("%!PS-Adobe-3.0 Resource-CMap")) << name;
        EXPECT_NE(resource->find("/CMapName /" + std::string(name) + " def"), std::string::npos) << name;
    }
    for (std::string_view name : {"", "h", "Identity", "UniJIS-UCS2-H ", "Identity-UTF16-H"}) {
        EXPECT_FALSE(predefined_cmaps::get(name)) << name;
    }
    EXPECT_EQ(cmap_bytes_system_info(*predefined_cmaps::get("UniJIS-UCS2-H"))->ordering, "Japan1");
}

TEST(PredefinedCmaps, ParsedOncePerProcess) {
    const predefined_cmaps::Parsed* first = predefined_cmaps::parsed("UniJIS-UCS2-H");
    ASSERT_NE(first, nullptr);
    // Later requests share the first one's decoder and read the same CIDs
    // as a decoder of the resource's text.
    EXPECT_EQ(predefined_cmaps::parsed("UniJIS-UCS2-H"), first);
    const std::string_view shown("\x30\x42\x4E\x00", 4);
    EXPECT_EQ(first->decoder->decode(shown), decoder_of(*predefined_cmaps::get("UniJIS-UCS2-H")).decode(shown));
    ASSERT_TRUE(first->system_info);
    EXPECT_EQ(first->system_info->ordering, "Japan1");
    EXPECT_EQ(predefined_cmaps::parsed("UniJIS-UCS2-H "), nullptr);
    EXPECT_EQ(predefined_cmaps::parsed("Foo"), nullptr);
}

TEST(PredefinedCmaps, BaseChainsEndWithinTwoSteps) {
    // An embedded CMap takes its predefined base from the shared copy, read
    // from an empty active set at depth 0; that is the map the usecmap walk
    // would read only because no resource's chain loops or runs deep.
    for (std::size_t index = 0; index < predefined_cmaps::resource_count; ++index) {
        std::string name(predefined_cmaps::resources[index].name);
        std::set<std::string, std::less<>> seen{name};
        while (const std::optional<std::string> base = cmap_usecmap_name(*predefined_cmaps::get(name))) {
            if (!predefined_cmaps::get(*base)) break;
            ASSERT_TRUE(seen.insert(*base).second) << predefined_cmaps::resources[index].name;
            name = *base;
        }
        EXPECT_LE(seen.size(), 3u) << predefined_cmaps::resources[index].name;
    }
}

TEST(EmbeddedCmaps, PredefinedBaseIsTheSharedCopy) {
    // Own codes win over the base's; the rest come from 90ms-RKSJ-V and its
    // own base 90ms-RKSJ-H, as when the bases are read afresh.
    const std::string_view text = "/90ms-RKSJ-V usecmap 1 begincidchar <8141> 5 endcidchar";
    const std::optional<ParsedCmap> shared = parse_embedded_cmap(text);
    ASSERT_TRUE(shared);
    const CmapDecoder decoder = CmapDecoder::parsed(*shared);
    const CmapDecoder fresh = decoder_of(text);
    for (std::string_view shown : {"\x81\x41", "A", "\x81\x42\x81\x41" "A", "\x88\x9f"}) {
        EXPECT_EQ(decoder.decode(shown), fresh.decode(shown)) << shown;
    }
    EXPECT_EQ(decoder.decode("\x81\x41" "A"), (Cids{5, 264}));
    // A name that is no resource is ignored, as before.
    EXPECT_EQ(CmapDecoder::parsed(*parse_embedded_cmap("/NoSuchCMap usecmap 1 begincidchar <01> 5 "
                                                       "1 begincodespacerange <00> <FF>"))
                  .decode("\x01"),
              Cids{5});
}

TEST(PredefinedCmaps, Table118Subset) {
    for (std::string_view name : {"Identity-H", "Identity-V", "GBK-EUC-H", "UniJIS-UCS2-H", "90pv-RKSJ-H",
                                  "KSCpc-EUC-H", "UniCNS-UTF16-V", "H", "V"}) {
        EXPECT_TRUE(is_pdfa_2_3_predefined_cmap(name)) << name;
    }
    for (std::string_view name : {"GB-H", "GBT-EUC-H", "KSCpc-EUC-V", "90pv-RKSJ-V", "UniGB-UTF8-H",
                                  "Adobe-Japan1-UCS2", "Foo", ""}) {
        EXPECT_FALSE(is_pdfa_2_3_predefined_cmap(name)) << name;
    }
}

TEST(PredefinedCmaps, EveryResourceDecodesItsOwnFirstCode) {
    // Every resource reads into a map with code spaces (the Identity ones
    // and their bases included), within the usecmap bound.
    for (std::string_view name : {"83pv-RKSJ-H", "90ms-RKSJ-V", "Add-RKSJ-V", "Adobe-GB1-UCS2", "B5pc-V",
                                  "CNS-EUC-V", "ETenms-B5-V", "EUC-V", "GBK2K-V", "GBT-V", "HKscs-B5-V",
                                  "Identity-V", "KSCms-UHC-HW-V", "UniGB-UTF32-V", "UniJIS-UTF16-V", "V"}) {
        const CmapDecoder decoder = decoder_of(*predefined_cmaps::get(name));
        const ParsedCmap* cmap = decoder.parsed_cmap();
        ASSERT_NE(cmap, nullptr) << name;
        ASSERT_FALSE(cmap->code_spaces.empty()) << name;
    }
}

TEST(CmapFacts, SystemInfoWModeAndUsecmap) {
    const std::string_view text =
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> def\n"
        "/WMode -1 def\n/GBK-EUC-H usecmap\n/Other usecmap";
    const auto info = cmap_bytes_system_info(text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->registry, "Adobe");
    EXPECT_EQ(info->ordering, "Japan1");
    EXPECT_EQ(info->supplement, 4);
    EXPECT_FALSE(cmap_bytes_system_info("/Registry (Adobe) /Ordering (Japan1)"));
    // A literal string is one token, spaces and all, and needs no space around it.
    const auto packed = cmap_bytes_system_info("/CIDSystemInfo<</Registry(Ado be)/Ordering(Japan1)/Supplement 1>>");
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->registry, "Ado be");
    EXPECT_EQ(packed->supplement, 1);
    EXPECT_EQ(cmap_content_wmode(text), -1);
    EXPECT_EQ(cmap_content_wmode("/WMode x /WMode 1"), std::nullopt);
    EXPECT_EQ(cmap_content_wmode("/WMode"), std::nullopt);
    EXPECT_EQ(cmap_content_wmode("/CMapName/X def/WMode 1 def"), 1);
    EXPECT_EQ(cmap_content_wmode("% /WMode 1\n/CMapType 1 def"), std::nullopt);
    EXPECT_EQ(cmap_usecmap_name("/CMapName/X def/GBK-EUC-H usecmap"), "GBK-EUC-H");
    EXPECT_EQ(cmap_usecmap_name(text), "GBK-EUC-H");
    EXPECT_EQ(cmap_usecmap_name("GB-H usecmap"), std::nullopt);
    EXPECT_TRUE(cmap_uses_identity_base("/Identity-H usecmap"));
    EXPECT_FALSE(cmap_uses_identity_base("/Identity-H def"));
    EXPECT_TRUE(cmap_has_explicit_mappings("1 beginnotdefchar"));
    EXPECT_FALSE(cmap_has_explicit_mappings("1 begincodespacerange <00> <FF> endcodespacerange"));
}

TEST(CmapFacts, MaximalCid) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> maximal;
    };
    const Case cases[] = {
        {"1 begincidrange <0000> <00FF> 65500 endcidrange", 65755},
        {"2 begincidchar <01> 70000 <02> 3 endcidchar", 70000},
        {"1 beginnotdefrange <00> <FF> 66000 endnotdefrange 1 beginnotdefchar <00> 12", 66000},
        {"1 begincidrange <FF> <00> 9 endcidrange", 9},
        {"1 begincidrange <00> <FF> 4294967295 endcidrange", 4294967295u},
        {"1 begincidchar <01> x endcidchar", std::nullopt},
        // Entries without spaces count; a commented-out block does not.
        {"1 begincidrange<0000><00ff>65500 endcidrange", 65755},
        {"2 begincidchar\n<01>70000\n<02>3\nendcidchar", 70000},
        {"% 1 begincidchar <01> 70000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cmap_maximal_cid(c.text), c.maximal) << c.text;
}


// The rendered CIDs of used Type0 fonts: decoded once per font through the
// decoder of its /Encoding, which is shared by every font naming the same
// CMap stream.
TEST(RenderedCids, DecodedOncePerUsedType0Font) {
    const std::string cmap = "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 100 endcidrange";
    const raw_fixture::ClassicPdf file = raw_fixture::classic_pdf({
        "<< /Type /Catalog >>",
        format("<< /CMapName /Test-H /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap),
        "<< /Type /Font /Subtype /Type0 /Encoding 2 0 R >>",
        "<< /Type /Font /Subtype /Type0 /Encoding 2 0 R >>",
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>",
        "<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>",
        "<< /Type /Font /Subtype /Type0 >>",
        "<< /Type /Font /Subtype /Type0 /Encoding /Foo >>",
        "<< /Type /Font /Subtype /Type0 /Encoding 2 0 R >>",
        "<< /Length 20 >>\nstream\n/Identity-V usecmap\n\nendstream",
        "<< /Type /Font /Subtype /Type0 /Encoding 10 0 R >>",
        "<< /Length 54 >>\nstream\n/Identity-V usecmap 1 begincidchar <0102> 7 endcidchar\nendstream",
        "<< /Type /Font /Subtype /Type0 /Encoding 12 0 R >>",
    });
    const auto document = pdf::load(file.text, pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    Scanner scanner(*document, SafetyLimits{});
    const std::pair<std::uint32_t, std::string> shown[] = {
        {3, "\x02\x01\x02"}, {4, "\x05"}, {5, std::string("\x00\x41\x00", 3)}, {6, std::string("\x00\x41", 2)},
        {7, "ab"}, {8, "ab"}, {9, ""}, {11, "\x01\x02\x03"}, {13, "\x01\x02\x01\x03"},
    };
    for (const auto& [number, bytes] : shown) {
        const PdfObjectId id{number, 0};
        const SelectedFont font{pdf::Reference{pdf::ObjectId{number, 0}}, format("font object {} 0", number),
                                ResourceKey::indirect(id)};
        ASSERT_TRUE(scanner.record_font(font, 0, bytes, {}).has_value());
    }
    // More bytes of the first font, recorded later, are decoded with the rest.
    const SelectedFont first{pdf::Reference{pdf::ObjectId{3, 0}}, "font object 3 0", ResourceKey::indirect({3, 0})};
    ASSERT_TRUE(scanner.record_font(first, 0, "\x03", {}).has_value());
    ASSERT_TRUE(scanner.decode_rendered_cids().has_value());

    using Rendered = std::optional<std::optional<Cids>>;
    const auto use = [&](std::uint32_t number) -> const FontUse& {
        return scanner.uses.at(ResourceKey::indirect(PdfObjectId{number, 0}));
    };
    EXPECT_EQ(use(3).rendered_cids, Rendered(Cids{102, 101, 102, 103}));
    EXPECT_EQ(use(3).unique_rendered_cids, (std::set<std::uint16_t>{101, 102, 103}));
    EXPECT_EQ(use(4).rendered_cids, Rendered(Cids{105}));
    EXPECT_EQ(use(5).rendered_cids, Rendered(Cids{0x41, 0}));
    EXPECT_EQ(use(6).rendered_cids, Rendered(Cids{34}));
    EXPECT_EQ(use(7).rendered_cids, Rendered());                  // no /Encoding: not computed
    EXPECT_EQ(use(8).rendered_cids, Rendered(std::optional<Cids>()));  // computed, but nothing decodes
    EXPECT_EQ(use(9).rendered_cids, Rendered());                  // nothing shown
    EXPECT_TRUE(use(8).unique_rendered_cids.empty());
    // An embedded CMap that only names an Identity base reads as the
    // identity, a trailing odd byte included; with mappings of its own they
    // come first, the identity after them.
    EXPECT_EQ(use(11).rendered_cids, Rendered(Cids{0x0102, 0x03}));
    EXPECT_EQ(use(13).rendered_cids, Rendered(Cids{7, 0x0103}));
    // One decoder per CMap stream, one per name; a predefined name's is the
    // one the process keeps.
    EXPECT_EQ(scanner.cmap_decoders.size(), 3u);
    EXPECT_EQ(scanner.named_cmap_decoders.size(), 2u);  // Identity-H, Foo
}

}  // namespace
}  // namespace vaskel::font_embedding
