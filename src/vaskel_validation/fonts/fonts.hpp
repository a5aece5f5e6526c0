#pragma once
// Fonts: the inspector that turns the fonts the content actually uses into
// findings (font dictionaries, descriptors, embedded programs, TrueType
// encodings and cmaps, CIDToGIDMaps), and the font rules of every profile.
//
// Only used fonts are inspected: the content walk hands over one record per
// font it saw selected and used by a text-showing operator. The glyph,
// CMap, Unicode and subset passes add their findings to the lists marked
// below as filled by them.

#include <vector>

#include "content/content.hpp"
#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"
// The simple-font encodings and the shown-text extraction, shared with the
// content walk.
#include "fonts/encodings.hpp"
#include "fonts/unicode_names.hpp"

namespace vaskel {

// One list of findings per finding kind; each entry is worded
// "{font description} {detail}" and carries the font's object id.
struct FontEmbeddingSummary {
    // Visible used fonts (not Type0, not Type3) without a valid embedded
    // program; each entry is the bare font description.
    std::vector<RuleFailure> failures;
    std::vector<RuleFailure> invalid_types;
    // Never filled: fonts of another /Subtype are not inspected at all.
    std::vector<RuleFailure> invalid_subtypes;
    std::vector<RuleFailure> invalid_base_fonts;
    std::vector<RuleFailure> invalid_first_chars;
    std::vector<RuleFailure> invalid_last_chars;
    std::vector<RuleFailure> invalid_widths;
    std::vector<RuleFailure> invalid_font_file_subtypes;
    std::vector<RuleFailure> invalid_font_file_subtypes_pdfa2;  // OpenType programs accepted
    std::vector<RuleFailure> incompatible_type0_system_info;
    std::vector<RuleFailure> incompatible_type0_system_info_pdfa2;
    std::vector<RuleFailure> incompatible_type0_system_info_pdfua1;
    std::vector<RuleFailure> invalid_cid_to_gid_maps;        // visible uses only
    std::vector<RuleFailure> invalid_cid_to_gid_maps_pdfa2;  // every use
    // Filled by the CMap checks.
    std::vector<RuleFailure> unembedded_cmaps;
    std::vector<RuleFailure> unembedded_predefined_cmaps;
    std::vector<RuleFailure> invalid_cmap_wmodes;
    std::vector<RuleFailure> invalid_cmap_cids;
    std::vector<RuleFailure> invalid_cmap_references;
    std::vector<RuleFailure> oversized_cmap_cids;
    // Filled by the subset checks.
    // Type 1 subsets without a /CharSet, then rendered glyphs a /CharSet
    // leaves out; PDF/A-2 and 3 require no /CharSet, so their list holds
    // only the second kind.
    std::vector<RuleFailure> invalid_type1_subset_charsets;
    std::vector<RuleFailure> invalid_type1_subset_charsets_pdfa2;
    std::vector<RuleFailure> invalid_type1_charsets_pdfua1;
    std::vector<RuleFailure> invalid_cid_subset_cidsets;
    std::vector<RuleFailure> invalid_cid_subset_cidsets_pdfua1;
    std::vector<RuleFailure> missing_cid_subset_cidsets;
    // Filled here: TrueType encodings and cmaps.
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfa2;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfua1;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_encodings;
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps_pdfa2;  // a (3,0) cmap makes several acceptable
    // Filled by the Unicode passes.
    std::vector<RuleFailure> invalid_unicode_mappings;
    std::vector<RuleFailure> unicode_mapping_type3_exemptions;
    std::vector<RuleFailure> invalid_unicode_values;
    std::vector<RuleFailure> invalid_unicode_values_pdfua1;
    std::vector<RuleFailure> unicode_pua_without_actual_text;
    // Filled by the glyph passes.
    std::vector<RuleFailure> notdef_glyphs;
    std::vector<RuleFailure> notdef_glyphs_pdfua1;
    std::vector<RuleFailure> missing_truetype_glyphs;
    std::vector<RuleFailure> missing_type1_glyphs;
    std::vector<RuleFailure> inconsistent_truetype_widths;
    // A copy of the content walk's graphics-state nesting findings, reported
    // with the font dictionary rules.
    RepeatedFailures excessive_graphics_state_nesting;
};

namespace font_embedding {

// Inspects every font of `execution.fonts` once, in the walk's order. With
// `not_applicable` (no font is used) only the walk's nesting findings are
// carried over. Errors: FontDecodeLimit, TotalDecodedStreamLimit and the
// depth error of resolution; everything malformed below a limit is a
// finding or is ignored.
Result<FontEmbeddingSummary> inspect(const pdf::Document& document, const ContentExecutionSummary& execution,
                                     const SafetyLimits& limits, bool not_applicable);

}  // namespace font_embedding

// The PDF/A font dictionary rules, from FONT-TYPE to the PDF/A-1-only
// second instances of the CIDSet, TrueType encoding and CMap rules.
void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                ValidationFailures& sink);
// The Unicode-mapping and .notdef aggregations that follow the font dictionary rules.
void validate_font_unicode(ValidationProfile profile, const FontEmbeddingSummary& summary, ValidationFailures& sink);
// "PDFA1B-FONT-EMBEDDING-001": one failure for every visible used font
// without an embedded program.
void validate_font_embedding(const FontEmbeddingSummary& summary, ValidationFailures& sink);
// PDF/UA: the font rules, from the CIDSystemInfo rule to the CMap reference rule.
void validate_pdfua_fonts(const FontEmbeddingSummary& summary, ValidationFailures& sink);

}  // namespace vaskel
