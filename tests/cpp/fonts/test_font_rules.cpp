// Which font finding list each profile reports under which rule.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fonts/fonts.hpp"

namespace vaskel {
namespace {

// Builds one finding: its message text and the font's object id, or nullopt for a direct font.
RuleFailure instance(std::string description, std::optional<PdfObjectId> id) {
    return RuleFailure{std::move(description), id};
}

// Keeps rule id and message in entry order and drops object ids.
std::vector<std::pair<std::string, std::string>> reported(const ValidationFailures& failures) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const ValidationFailure& failure : failures.entries) found.emplace_back(failure.rule_id, failure.message);
    return found;
}

// Each summary list holds one finding so that each result shows which lists a profile reports.
TEST(FontRules, PdfaOneReportsSomeFindingsAsSecondInstances) {
    FontEmbeddingSummary summary;
    summary.invalid_cid_subset_cidsets = {instance("font object 1 0 a", PdfObjectId{1, 0})};
    summary.missing_cid_subset_cidsets = {instance("font object 2 0 b", PdfObjectId{2, 0})};
    summary.invalid_nonsymbolic_truetype_cmaps = {instance("font object 3 0 c", PdfObjectId{3, 0})};
    summary.unembedded_predefined_cmaps = {instance("font object 4 0 d", PdfObjectId{4, 0})};
    summary.unembedded_cmaps = {instance("font object 5 0 e", PdfObjectId{5, 0})};

    ValidationFailures pdfa1;
    // PDF/A-1 reports both invalid and missing CIDSets under one rule, the TrueType finding under
    // the encoding rule, and only predefined CMaps; unembedded_cmaps is left out.
    validate_font_dictionaries(ValidationProfile::PdfA1a, summary, pdfa1);
    EXPECT_EQ(reported(pdfa1), (std::vector<std::pair<std::string, std::string>>{
                                   {"PDFA1B-CID-SUBSET-CIDSET-001", "font object 1 0 a"},
                                   {"PDFA1B-CID-SUBSET-CIDSET-001", "font object 2 0 b"},
                                   {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", "font object 3 0 c"},
                                   {"PDFA1B-CMAP-EMBEDDING-001", "font object 4 0 d"},
                               }));

    ValidationFailures pdfa2;
    // PDF/A-3 reports unembedded_cmaps first, only invalid CIDSets, the TrueType finding under the
    // cmap rule, and no predefined CMaps.
    validate_font_dictionaries(ValidationProfile::PdfA3u, summary, pdfa2);
    EXPECT_EQ(reported(pdfa2), (std::vector<std::pair<std::string, std::string>>{
                                   {"PDFA1B-CMAP-EMBEDDING-001", "font object 5 0 e"},
                                   {"PDFA1B-CID-SUBSET-CIDSET-001", "font object 1 0 a"},
                                   {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", "font object 3 0 c"},
                               }));

    ValidationFailures pdfua;
    validate_font_dictionaries(ValidationProfile::PdfUa1, summary, pdfua);
    // PDF/UA-1 reports none of these lists.
    EXPECT_TRUE(pdfua.empty());
}

TEST(FontRules, EmbeddingNamesTheFirstFontAndCountsEveryOne) {
    FontEmbeddingSummary summary;
    summary.failures = {instance("font object 7 0", PdfObjectId{7, 0}), instance("font object 7 0", PdfObjectId{7, 0})};
    ValidationFailures same;
    // Two findings for the same font make one entry with the message prefixed, while failed_checks
    // counts each finding.
    validate_font_embedding(summary, same);
    ASSERT_EQ(same.entries.size(), 1u);
    EXPECT_EQ(same.entries[0].rule_id, "PDFA1B-FONT-EMBEDDING-001");
    EXPECT_EQ(same.entries[0].message, "font program is not embedded for font object 7 0");
    EXPECT_EQ(same.entries[0].object_id, (PdfObjectId{7, 0}));
    EXPECT_EQ(same.failed_checks, 2u);

    summary.failures.push_back(instance("direct font /F1 in page 1", std::nullopt));
    ValidationFailures mixed;
    validate_font_embedding(summary, mixed);
    // Once any finding lacks an object id, the single entry carries none, and the count still
    // rises to 3.
    EXPECT_EQ(mixed.entries[0].object_id, std::nullopt);
    EXPECT_EQ(mixed.failed_checks, 3u);

    ValidationFailures none;
    validate_font_embedding(FontEmbeddingSummary{}, none);
    EXPECT_TRUE(none.empty());
}

TEST(FontRules, PdfuaGlyphPresenceMergesByObjectThenText) {
    FontEmbeddingSummary summary;
    summary.missing_truetype_glyphs = {instance("font object 9 0 x", PdfObjectId{9, 0}),
                                       instance("font object 2 0 z", PdfObjectId{2, 0})};
    summary.missing_type1_glyphs = {instance("font object 2 0 y", PdfObjectId{2, 0})};
    summary.failures = {instance("font object 4 0", PdfObjectId{4, 0})};
    summary.invalid_cid_to_gid_maps_pdfa2 = {instance("font object 5 0 m", PdfObjectId{5, 0})};
    summary.invalid_cid_to_gid_maps = {instance("font object 6 0 m", PdfObjectId{6, 0})};

    ValidationFailures sink;
    validate_pdfua_fonts(summary, sink);
    EXPECT_EQ(reported(sink), (std::vector<std::pair<std::string, std::string>>{
                                  {"PDFUA1-FONT-EMBEDDING-001", "font object 4 0"},
                                  {"PDFUA1-FONT-GLYPH-PRESENCE-001", "font object 2 0 y"},
                                  {"PDFUA1-CIDTOGIDMAP-001", "font object 5 0 m"},
                              }));
    // Glyph findings from both lists collapse into one entry for the lowest object id and then the
    // lowest text (2 0 y before 2 0 z). The count is 1 + 3 + 1 = 5, since invalid_cid_to_gid_maps
    // is neither reported nor counted here.
    EXPECT_EQ(sink.failed_checks, 5u);

    summary.missing_type1_glyphs.push_back(instance("direct font /F0 in page 1 w", std::nullopt));
    ValidationFailures without_id;
    validate_pdfua_fonts(summary, without_id);
    // A finding without an object id is picked before every finding that has one.
    EXPECT_EQ(without_id.entries[1].message, "direct font /F0 in page 1 w");
}

}  // namespace
}  // namespace vaskel
