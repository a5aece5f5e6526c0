// Catalog and page-tree walks, the normalised document facts and the ICC
// header, over documents assembled object by object.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/page_tree.hpp"
#include "engine/preparation.hpp"

namespace {

using namespace vaskel;

// A fixture that fails to parse records a failure and yields a default Object, so the remaining
// cases still run.
pdf::Object parse(std::string_view text) {
    auto object = pdf::parse_object(text);
    EXPECT_TRUE(object.has_value()) << text;
    return object ? std::move(*object) : pdf::Object{};
}

// The text must parse to a dictionary, because the as<Dictionary>() result is dereferenced
// unchecked.
pdf::Dictionary dictionary(std::string_view text) { return *parse(text).as<pdf::Dictionary>(); }

// A stream whose data is `raw` (which must outlive the document).
pdf::Object stream(std::string_view dictionary_text, std::string_view raw) {
    pdf::Stream s;
    s.dict = dictionary(dictionary_text);
    s.raw = raw;
    return s;
}

// Objects "N 0" given as text, or as ready objects, and the trailer text.
struct DocumentLayout {
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    // The default trailer points /Root at object 1, where most layouts put the catalog.
    std::string trailer = "<< /Root 1 0 R >>";
    // Objects built directly rather than parsed, such as streams over raw bytes.
    std::vector<std::pair<std::uint32_t, pdf::Object>> extra = {};
};

pdf::Document make_document(const DocumentLayout& layout) {
    pdf::Document document;
    // The version is fixed; TrailerFacts expects it back as 1.7.
    document.version = "1.7";
    document.trailer = dictionary(layout.trailer);
    for (const auto& [number, text] : layout.objects) {
        document.objects.emplace_back(pdf::ObjectId{number, 0}, parse(text));
    }
    for (const auto& [number, object] : layout.extra) document.objects.emplace_back(pdf::ObjectId{number, 0}, object);
    // Parsed and extra objects are merged and then sorted by id, so a layout may list them in any
    // order.
    std::sort(document.objects.begin(), document.objects.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return document;
}

// Page entries as "N" for an indirect page and "direct" for an inline one.
std::vector<std::string> entry_texts(const std::vector<PageEntry>& pages) {
    std::vector<std::string> texts;
    for (const PageEntry& page : pages) {
        texts.push_back(page.indirect_id() ? std::to_string(page.indirect_id()->object_number) : "direct");
    }
    return texts;
}

Result<std::vector<PageEntry>> pages_of(const pdf::Document& document, const SafetyLimits& limits = {}) {
    // The catalog is resolved with the same limits. The expectation that it exists is only
    // reported, so the dereference below relies on the fixture having a catalog.
    auto catalog = resolve_catalog(document, limits);
    EXPECT_TRUE(catalog.has_value() && catalog->has_value());
    return collect_pages(document, *(*catalog)->dictionary, limits);
}

Result<ValidationPreparation> prepare(const DocumentLayout& layout, const SafetyLimits& limits = {},
                                      bool with_font_summary = true) {
    // Runs the whole preparation on a freshly built document, with the font summary on by default.
    return prepare_loaded_document(make_document(layout), limits, with_font_summary);
}

// A catalog in object 1 that points to the page tree root in object 2, shared by most layouts.
const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
// The walker's error for a node that is neither a page nor a Pages node, including kids that are
// not dictionaries and a non-dictionary /Pages.
const std::string unrecognized =
    "required object has an unexpected type: page tree node has a missing or unrecognized /Type";

TEST(PrepPageTree, ShapesOfTheTree) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        std::vector<std::string> pages;  // expected entries, or
        std::string error;               // the expected error message
    };
    // Leaves come out depth first in /Kids order, with inline page dictionaries as direct entries.
    // A page or subtree reached twice is listed each time, while a node that contains itself runs
    // into the default depth of 256.
    const Case cases[] = {
        {"nested trees in /Kids order",
         {{1, catalog},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Pages /Kids [5 0 R] >>"},
          {5, "<< /Type /Page >>"},
          {6, "<< /Type /Page >>"}},
         {"3", "5", "6"},
         ""},
        {"the same page twice",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         {"3", "3"},
         ""},
        {"one subtree through two parents is no cycle",
         {{1, catalog},
          {2, "<< /Type /Pages /Kids [4 0 R 4 0 R] >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Pages /Kids [3 0 R << /Type /Page /Rotate 90 >>] >>"}},
         {"3", "direct", "3", "direct"},
         ""},
        {"inline page dictionary",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         {"direct", "3"},
         ""},
        {"missing kid skipped",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [9 0 R 3 0 R] >>"}, {3, "<< /Type /Page >>"}},
         {"3"},
         ""},
        {"indirect /Kids array and indirect /Type",
         {{1, catalog},
          {2, "<< /Type 7 0 R /Kids 6 0 R >>"},
          {3, "<< /Type /Page >>"},
          {6, "[3 0 R]"},
          {7, "/Pages"}},
         {"3"},
         ""},
        {"/Kids missing or not an array",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, "<< /Type /Pages /Kids 5 >>"}},
         {},
         ""},
        {"/Pages missing", {{1, "<< /Type /Catalog >>"}}, {}, ""},
        {"/Pages null", {{1, "<< /Type /Catalog /Pages null >>"}}, {}, ""},
        {"/Pages to a missing object", {{1, catalog}}, {}, ""},
        {"/Kids holding its own node",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Pages /Kids [2 0 R] >>"}},
         {},
         "reference chain exceeds the configured depth of 256"},
        {"page without /Type",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /MediaBox [0 0 1 1] >>"}},
         {},
         unrecognized},
        {"inline node with another /Type",
         {{1, catalog}, {2, "<< /Type /Pages /Kids [<< /Type /Annot >>] >>"}},
         {},
         unrecognized},
        {"kid that is not a dictionary", {{1, catalog}, {2, "<< /Type /Pages /Kids [5] >>"}}, {}, unrecognized},
        {"/Pages that is not a dictionary", {{1, catalog}, {2, "[3 0 R]"}}, {}, unrecognized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // {c.objects} keeps the default trailer, so /Root is 1 0 R.
        const pdf::Document document = make_document({c.objects});
        // A dangling kid is skipped. A missing, null or dangling /Pages, or a /Kids that is not an
        // array, yields an empty list rather than an error.
        const auto pages = pages_of(document);
        if (c.error.empty()) {
            ASSERT_TRUE(pages.has_value()) << pages.error().message();
            EXPECT_EQ(entry_texts(*pages), c.pages);
        } else {
            ASSERT_FALSE(pages.has_value());
            EXPECT_EQ(pages.error().message(), c.error);
        }
    }
}

TEST(PrepPageTree, InlinePageIsACopyOfTheDictionary) {
    const pdf::Document document =
        make_document({{{1, catalog}, {2, "<< /Type /Pages /Kids [<< /Type /Page /Rotate 90 >>] >>"}}});
    const auto pages = pages_of(document);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1u);
    // An inline page has no object id; page_dictionary hands back a dictionary equal to the one
    // written in /Kids.
    const auto dictionary = page_dictionary(document, (*pages)[0], {});
    ASSERT_TRUE(dictionary.has_value() && *dictionary != nullptr);
    EXPECT_EQ(**dictionary, ::dictionary("<< /Type /Page /Rotate 90 >>"));
}

// /Pages is a chain of `levels` Pages nodes (objects 2, 3, ...) ending in one page.
pdf::Document deep_tree(std::uint32_t levels) {
    DocumentLayout layout{{{1, catalog}}};
    // Objects 2 to levels + 1 each have the next as their only kid, and the page follows; with
    // levels 3 that gives 2, 3, 4 and page 5.
    for (std::uint32_t n = 2; n < levels + 2; ++n) {
        layout.objects.emplace_back(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    }
    layout.objects.emplace_back(levels + 2, "<< /Type /Page >>");
    return make_document(layout);
}

TEST(PrepPageTree, DepthAndNodeCountLimits) {
    struct Case {
        std::uint32_t levels;  // Pages nodes above the page; the page lies at depth `levels`
        std::uint64_t max_depth;
        std::uint64_t max_objects;
        std::string error;
    };
    // The page at depth d needs a depth limit above d: with 3 levels it passes at 4 and fails at
    // 3, and with 0 levels /Pages is the page itself at depth 0, already over a limit of 0. The
    // node count covers the Pages nodes and the page, so 3 levels make 4 nodes, allowed at 4 and
    // rejected at 3.
    const Case cases[] = {
        {3, 4, 100, ""},
        {3, 3, 100, "reference chain exceeds the configured depth of 3"},
        {0, 0, 100, "reference chain exceeds the configured depth of 0"},
        {3, 10, 4, ""},
        {3, 10, 3, "PDF contains 4 objects, exceeding the 3-object limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, depth " << c.max_depth << ", " << c.max_objects);
        SafetyLimits limits;
        limits.max_reference_depth = c.max_depth;
        limits.max_object_count = c.max_objects;
        const pdf::Document document = c.levels == 0 ? make_document({{{1, catalog}, {2, "<< /Type /Page >>"}}})
                                                     : deep_tree(c.levels);
        // The catalog is found with default limits, so only collect_pages meets the tight limits
        // under test.
        const auto catalog_found = resolve_catalog(document, SafetyLimits{});
        const auto pages = collect_pages(document, *(*catalog_found)->dictionary, limits);
        if (c.error.empty()) {
            ASSERT_TRUE(pages.has_value()) << pages.error().message();
            EXPECT_EQ(pages->size(), 1u);
        } else {
            ASSERT_FALSE(pages.has_value());
            EXPECT_EQ(pages.error().message(), c.error);
        }
    }
}

TEST(PrepCatalog, RootShapes) {
    struct Case {
        const char* name;
        std::string trailer;
        std::vector<std::pair<std::uint32_t, std::string>> objects;
        std::optional<std::uint32_t> catalog;
        bool depth_error = false;
    };
    // A catalog is found when /Root is a reference to a dictionary whose /Type, directly or
    // through another reference, is Catalog. A direct /Root, a dangling reference, a missing /Type
    // or a non-dictionary give success with no catalog, and here only the reference cycle is an
    // error.
    const Case cases[] = {
        {"catalog", "<< /Root 1 0 R >>", {{1, "<< /Type /Catalog >>"}}, 1},
        {"indirect /Type", "<< /Root 1 0 R >>", {{1, "<< /Type 2 0 R >>"}, {2, "/Catalog"}}, 1},
        {"no /Root", "<< /Size 2 >>", {{1, "<< /Type /Catalog >>"}}, std::nullopt},
        {"direct /Root", "<< /Root << /Type /Catalog >> >>", {}, std::nullopt},
        {"missing object", "<< /Root 5 0 R >>", {{1, "<< /Type /Catalog >>"}}, std::nullopt},
        {"no /Type", "<< /Root 1 0 R >>", {{1, "<< /Pages 2 0 R >>"}}, std::nullopt},
        {"not a dictionary", "<< /Root 1 0 R >>", {{1, "[/Catalog]"}}, std::nullopt},
        {"reference cycle", "<< /Root 1 0 R >>", {{1, "2 0 R"}, {2, "1 0 R"}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = resolve_catalog(make_document({c.objects, c.trailer}), {});
        if (c.depth_error) {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error().kind, PdfError::Kind::ReferenceDepth);
            continue;
        }
        ASSERT_TRUE(found.has_value());
        // The outer result holds the lookup's success, and the inner optional holds whether a
        // catalog was found.
        ASSERT_EQ(found->has_value(), c.catalog.has_value());
        if (c.catalog) {
            EXPECT_EQ((*found)->object_id, (PdfObjectId{*c.catalog, 0}));
        }
    }
}

TEST(PrepNormalize, InformationDictionaryEntries) {
    struct Case {
        const char* name;
        std::string info_entries;
        std::map<std::string, std::string> values;
    };
    // Keys outside the fixed selection are dropped, lowercase title included. Text strings are
    // decoded and other values take their text form. A null value, direct or referenced, or a
    // reference to an absent object leaves the key out.
    const Case cases[] = {
        {"text strings", "/Title (Report) /Author <FEFF00C4>", {{"Title", "Report"}, {"Author", "\xC3\x84"}}},
        {"other objects in their text form",
         "/Trapped /False /Keywords 7 0 R",
         {{"Trapped", "/False"}, {"Keywords", "42"}}},
        {"null entries are no entries", "/Title null /Subject 8 0 R /Creator 9 0 R /Producer (p)", {{"Producer", "p"}}},
        {"keys outside the selection", "/Custom (c) /title (t)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prepared = prepare({{{1, catalog},
                                        {2, "<< /Type /Pages /Kids [] >>"},
                                        {5, "<< " + c.info_entries + " >>"},
                                        {7, "42"},
                                        {8, "null"}},
                                       "<< /Root 1 0 R /Info 5 0 R >>"});
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->normalized.info.values, c.values);
        // The reference to the information dictionary is kept whatever its entries hold.
        EXPECT_EQ(prepared->normalized.info_object, (PdfObjectId{5, 0}));
    }
}

TEST(PrepNormalize, TrailerFacts) {
    const auto prepared = prepare({{{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}},
                                   "<< /Size 4 /Root 1 0 R /ID [<0102> (ab)] /K#ff 1 /Size 5 >>"});
    ASSERT_TRUE(prepared.has_value());
    const PdfDocument& facts = prepared->normalized;
    EXPECT_EQ(facts.version, "1.7");
    // Keys appear once each in first-seen order, so the second /Size adds nothing, and the byte
    // from the #ff escape, not valid UTF-8, becomes a replacement character.
    EXPECT_EQ(facts.trailer_keys, (std::vector<std::string>{"Size", "Root", "ID", "K\xEF\xBF\xBD"}));
    // Both ID strings keep their bytes, hexadecimal and literal alike.
    EXPECT_EQ(facts.trailer_id, (std::vector<std::string>{"\x01\x02", "ab"}));
    EXPECT_EQ(facts.catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_TRUE(facts.catalog_present);
    EXPECT_EQ(facts.page_count, 1u);
    // The count is the number of objects stored in the document, three here.
    EXPECT_EQ(facts.object_count, 3u);
    EXPECT_FALSE(facts.encrypted);
    EXPECT_FALSE(facts.info_object.has_value());
    ASSERT_TRUE(prepared->pages.has_value());

    // One non-string element makes the whole trailer ID absent.
    const auto mixed_id = prepare({{{1, catalog}}, "<< /Root 1 0 R /ID [(a) 3] >>"});
    ASSERT_TRUE(mixed_id.has_value());
    EXPECT_FALSE(mixed_id->normalized.trailer_id.has_value());
}

TEST(PrepNormalize, NoCatalogMeansNoPages) {
    const auto prepared = prepare({{{1, "<< /Type /Pages /Kids [] >>"}}, "<< /Size 2 >>"});
    ASSERT_TRUE(prepared.has_value());
    EXPECT_FALSE(prepared->normalized.catalog_present);
    EXPECT_FALSE(prepared->normalized.catalog_reference.has_value());
    // Without a catalog there is no page list, yet preparation still succeeds.
    EXPECT_FALSE(prepared->pages.has_value());
    EXPECT_EQ(prepared->normalized.page_count, 0u);
}

TEST(PrepNormalize, EncryptedDocumentKeepsOnlyDocumentLevelFacts) {
    const auto prepared =
        prepare({{{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"},
                  {4, "<< /Title (t) >>"}, {8, "<< /Filter /Standard /P -3904 >>"}},
                 "<< /Root 1 0 R /Info 4 0 R /Encrypt 8 0 R /ID [(a) (b)] >>"});
    ASSERT_TRUE(prepared.has_value());
    const PdfDocument& facts = prepared->normalized;
    // A real /Encrypt dictionary keeps trailer-level facts: the /P value -3904 stored as its
    // 64-bit two's complement, the encryption dictionary id, the catalog reference, the ID and the
    // object count of five. catalog_present is false, so there are no pages and no information
    // entries.
    EXPECT_TRUE(facts.encrypted);
    EXPECT_TRUE(facts.encrypted_content_unavailable);
    EXPECT_EQ(facts.encryption_permissions, static_cast<std::uint64_t>(std::int64_t{-3904}));
    EXPECT_EQ(facts.encryption_dictionary_object, (PdfObjectId{8, 0}));
    EXPECT_EQ(facts.catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_EQ(facts.trailer_id, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(facts.object_count, 5u);
    EXPECT_FALSE(facts.catalog_present);
    EXPECT_EQ(facts.page_count, 0u);
    EXPECT_FALSE(prepared->pages.has_value());
    EXPECT_TRUE(facts.info.values.empty());
    EXPECT_FALSE(facts.info_object.has_value());

    // A null /Encrypt counts as no encryption, and catalog_present is true again.
    const auto null_encrypt = prepare({{{1, catalog}, {2, "<< /Type /Pages >>"}}, "<< /Root 1 0 R /Encrypt null >>"});
    ASSERT_TRUE(null_encrypt.has_value());
    EXPECT_FALSE(null_encrypt->normalized.encrypted);
    EXPECT_FALSE(null_encrypt->normalized.encrypted_content_unavailable);
    EXPECT_TRUE(null_encrypt->normalized.catalog_present);
}

TEST(PrepNormalize, MetadataStream) {
    struct Case {
        const char* name;
        std::string metadata_entry;  // the catalog's /Metadata value, empty for none
        std::optional<std::string> bytes;
        std::optional<std::string> error;
        CatalogMetadataStream shape;
    };
    // In these cases /Metadata problems do not fail preparation. Each lands in xmp_parse_error,
    // and xmp_bytes holds the stream bytes only when they could be obtained, including through the
    // /AHx filter for object 11, while the XML parse that follows can still fail.
    const Case cases[] = {
        {"no metadata", "", std::nullopt, std::nullopt, {}},
        {"plain stream", "10 0 R", "<x:xmpmeta/>", "unbound XML namespace prefix x", {true, true, true, true, false}},
        {"hexadecimal stream", "11 0 R", "AB", "No document element found", {true, true, false, false, true}},
        {"undecodable", "12 0 R", std::nullopt, "could not decode XMP stream: unsupported filter /DCTDecode",
         {true, true, false, false, true}},
        {"missing object", "9 0 R", std::nullopt, "Metadata reference does not resolve to an object", {true}},
        {"not a stream", "<< /Type /Metadata >>", std::nullopt, "Metadata is not a stream", {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root =
            c.metadata_entry.empty() ? catalog : "<< /Type /Catalog /Pages 2 0 R /Metadata " + c.metadata_entry + " >>";
        // Objects 10 to 12 are the candidate metadata streams; each case picks one of them, the
        // missing object 9, or a direct dictionary.
        const auto prepared = prepare({{{1, root}, {2, "<< /Type /Pages >>"}},
                                       "<< /Root 1 0 R >>",
                                       {{10, stream("<< /Type /Metadata /Subtype /XML >>", "<x:xmpmeta/>")},
                                        {11, stream("<< /Filter /AHx >>", "41 42>")},
                                        {12, stream("<< /Filter /DCTDecode >>", "xx")}}});
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->xmp_bytes, c.bytes);
        EXPECT_EQ(prepared->normalized.xmp_parse_error, c.error);
        const CatalogMetadataStream& shape = prepared->normalized.catalog_metadata;
        EXPECT_EQ(shape.present, c.shape.present);
        EXPECT_EQ(shape.is_stream, c.shape.is_stream);
        EXPECT_EQ(shape.type_is_metadata, c.shape.type_is_metadata);
        EXPECT_EQ(shape.subtype_is_xml, c.shape.subtype_is_xml);
        EXPECT_EQ(shape.has_filter, c.shape.has_filter);
    }
}

// An ICC header prefix: class "mntr", space "RGB ", version 2.1.
const std::string icc20 = std::string(8, '\0') + "\x02\x10" + std::string(2, '\0') + "mntrRGB ";

TEST(PrepNormalize, OutputIntents) {
    // The 20 bytes of icc20 written as hexadecimal digits, with spaces and a closing >.
    const std::string icc_hex = "00000000 00000000 0210 0000 6D6E7472 52474220>";
    // /OutputIntents holds seven entries in this order: a reference to object 4, an inline
    // GTS_PDFX intent with the 19-byte profile 11, the integer 5, then inline intents whose
    // profiles are the hexadecimal copy 12, the DCTDecode stream 13, the invalid hexadecimal 14
    // and the missing 15.
    const auto prepared = prepare(
        {{{1, "<< /Type /Catalog /Pages 2 0 R /OutputIntents [4 0 R << /S /GTS_PDFX /DestOutputProfile 11 0 R "
              "/DestOutputProfileRef << >> >> 5 << /DestOutputProfile 12 0 R >> << /DestOutputProfile 13 0 R >> "
              "<< /DestOutputProfile 14 0 R >> << /DestOutputProfile 15 0 R >>] >>"},
          {2, "<< /Type /Pages >>"},
          {4, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 10 0 R >>"}},
         "<< /Root 1 0 R >>",
         {{10, stream("<< /N 3 >>", icc20)},
          {11, stream("<< /N 3 >>", std::string_view(icc20).substr(0, 19))},
          {12, stream("<< /Filter /ASCIIHexDecode >>", icc_hex)},
          {13, stream("<< /Filter /DCTDecode >>", icc20)},
          {14, stream("<< /Filter /ASCIIHexDecode >>", "4G")}}});
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    const OutputIntentsSummary& intents = prepared->normalized.output_intents_summary;
    EXPECT_TRUE(intents.present);
    EXPECT_TRUE(intents.is_array);
    // The integer 5 is counted as an entry too.
    ASSERT_EQ(intents.entries.size(), 7u);
    const IccHeader display{"mntr", "RGB ", 2, 1};

    const OutputIntentSummary& first = intents.entries[0];
    EXPECT_EQ(first.object_id, (PdfObjectId{4, 0}));
    EXPECT_TRUE(first.is_dictionary_based);
    EXPECT_EQ(first.subtype, "GTS_PDFA1");
    EXPECT_TRUE(first.dest_output_profile_present && first.dest_output_profile_is_stream);
    EXPECT_EQ(first.dest_output_profile_id, (PdfObjectId{10, 0}));
    EXPECT_EQ(first.dest_output_profile_header, display);
    EXPECT_FALSE(first.dest_output_profile_ref_present);

    const OutputIntentSummary& short_profile = intents.entries[1];
    EXPECT_FALSE(short_profile.object_id.has_value());
    EXPECT_EQ(short_profile.subtype, "GTS_PDFX");
    EXPECT_TRUE(short_profile.dest_output_profile_ref_present);
    EXPECT_TRUE(short_profile.dest_output_profile_is_stream);
    // A profile too short for a header yields neither a header nor a decode error.
    EXPECT_FALSE(short_profile.dest_output_profile_header.has_value());
    EXPECT_FALSE(short_profile.dest_output_profile_decode_error.has_value());

    EXPECT_FALSE(intents.entries[2].is_dictionary_based);
    EXPECT_FALSE(intents.entries[3].subtype_present);
    // An entry without /S still gets its profile read, and the hexadecimal profile decodes to the
    // same header as the plain one.
    EXPECT_EQ(intents.entries[3].dest_output_profile_header, display);
    EXPECT_EQ(intents.entries[4].dest_output_profile_decode_error,
              "could not decode ICC output profile stream: unsupported filter /DCTDecode");
    // Hexadecimal data that neither the filter chain nor the direct reading accepts.
    EXPECT_FALSE(intents.entries[5].dest_output_profile_header.has_value());
    EXPECT_EQ(intents.entries[5].dest_output_profile_decode_error,
              "could not decode ICC output profile stream: ASCIIHexDecode: invalid character 0x47");

    const OutputIntentSummary& missing_profile = intents.entries[6];
    EXPECT_TRUE(missing_profile.dest_output_profile_present);
    EXPECT_EQ(missing_profile.dest_output_profile_id, (PdfObjectId{15, 0}));
    // A dangling profile reference still counts as present and keeps its id.
    EXPECT_FALSE(missing_profile.dest_output_profile_is_stream);
}

TEST(PrepNormalize, DecodeLimitsAbort) {
    SafetyLimits limits;
    limits.max_decoded_stream_size = 19;
    // Forty hexadecimal digits decode to 20 bytes, one over the limit of 19.
    const std::string_view twenty_bytes = "0000000000000000000000000000000000000000";
    const auto xmp = prepare({{{1, "<< /Type /Catalog /Metadata 10 0 R >>"}},
                              "<< /Root 1 0 R >>",
                              {{10, stream("<< /Filter /ASCIIHexDecode >>", twenty_bytes)}}},
                             limits);
    // Going over the decoded-size limit aborts preparation, unlike the filter and parse errors,
    // which are recorded and passed over.
    ASSERT_FALSE(xmp.has_value());
    EXPECT_EQ(xmp.error().message(), "XMP metadata stream exceeds the decoded-size limit: limit exceeded");

    const auto icc = prepare({{{1, "<< /Type /Catalog /OutputIntents [<< /DestOutputProfile 10 0 R >>] >>"}},
                              "<< /Root 1 0 R >>",
                              {{10, stream("<< /Filter /ASCIIHexDecode >>", twenty_bytes)}}},
                             limits);
    ASSERT_FALSE(icc.has_value());
    EXPECT_EQ(icc.error().message(), "ICC profile stream exceeds the decoded-size limit: limit exceeded");
}

TEST(PrepNormalize, FontSummaryOnlyWhenAsked) {
    const DocumentLayout layout{{{1, catalog},
                             {2, "<< /Type /Pages >>"},
                             {3, "<< /Type /Font /Subtype /TrueType /FontDescriptor 4 0 R >>"},
                             {4, "<< /Type /FontDescriptor /FontFile2 5 0 R >>"},
                             {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                             {7, "<< /Type /Font /FontDescriptor << /FontFile null >> >>"}}};
    const auto with = prepare(layout, {}, true);
    ASSERT_TRUE(with.has_value());
    // Objects 3, 6 and 7 are counted. Only object 3 reaches an embedded file, through its
    // descriptor's /FontFile2, and the null /FontFile in object 7 does not count.
    EXPECT_EQ(with->normalized.fonts.total, 3u);
    EXPECT_EQ(with->normalized.fonts.embedded, 1u);
    const auto without = prepare(layout, {}, false);
    ASSERT_TRUE(without.has_value());
    // Without the summary nothing is counted.
    EXPECT_EQ(without->normalized.fonts.total, 0u);
}

TEST(PrepIccHeader, ParseAndInputProfileConformance) {
    // icc20 is 20 bytes long, so its first 19 bytes are one short of a header.
    EXPECT_FALSE(IccHeader::parse(icc20.substr(0, 19)).has_value());
    // The version bytes 0x02 0x10 read as major 2, minor 1, and the device class and color space
    // are the four-byte signatures at offsets 12 and 16.
    EXPECT_EQ(IccHeader::parse(icc20), (IccHeader{"mntr", "RGB ", 2, 1}));
    // A signature byte 0x80 or above is one character of that code point.
    const auto high = IccHeader::parse(icc20.substr(0, 12) + "\x80prtCMYK");
    ASSERT_TRUE(high.has_value());
    EXPECT_EQ(high->device_class, "\xC2\x80prt");

    struct Case {
        std::string device_class, color_space;
        std::uint8_t major;
        bool pdfa1, pdfa2;
    };
    // PDF/A-1 accepts scnr with Lab at major 2 but not spac with GRAY at major 4, which PDF/A-2
    // accepts. Both reject major 5, the link class, a three-character Lab and XYZ.
    const Case cases[] = {
        {"scnr", "Lab ", 2, true, true}, {"spac", "GRAY", 4, false, true}, {"prtr", "CMYK", 5, false, false},
        {"link", "RGB ", 2, false, false}, {"mntr", "Lab", 2, false, false}, {"mntr", "XYZ ", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_class + "/" + c.color_space);
        const IccHeader header{c.device_class, c.color_space, c.major, 0};
        EXPECT_EQ(header.conforms_to_pdfa_1_input_profile(), c.pdfa1);
        EXPECT_EQ(header.conforms_to_pdfa_2_input_profile(), c.pdfa2);
    }
}

}  // namespace
