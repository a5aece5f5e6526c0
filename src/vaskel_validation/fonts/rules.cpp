// The font rules: which finding list each profile reports under which rule.
// Every list becomes at most one failure (the first instance's text), and
// every instance counts as a failed check.

#include <algorithm>
#include <vector>

#include "fonts/fonts.hpp"
#include "engine/rules.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

using FontList = std::vector<RuleFailure> FontEmbeddingSummary::*;

// One row per reported rule, in evaluation order; a null member means the
// rule has no list in that family of profiles.
struct FontDictionaryRule {
    // The rule id reported for whichever list the profile family selects. The same id can sit on
    // several rows, so one rule may be fed more than one list, and each list goes through
    // aggregate_failures separately.
    std::string_view id;
    // Member pointer into FontEmbeddingSummary that is read for PDF/A-1 profiles. A nullptr means
    // the row adds nothing for them.
    FontList pdfa1;
    // Member pointer read for every other PDF/A profile. Several rows point at a "_pdfa2" variant,
    // so PDF/A-2 and 3 can report a different set of findings than PDF/A-1 under the same id.
    FontList pdfa2_and_3;
};

using S = FontEmbeddingSummary;

// Walked top to bottom by validate_font_dictionaries. For example, under PDF/A-1 the
// CID-SUBSET-CIDSET id gets invalid_cid_subset_cidsets and later missing_cid_subset_cidsets. Under
// PDF/A-2 it gets only the first list, and invalid_nonsymbolic_truetype_cmaps moves to the
// NONSYMBOLIC-CMAP id instead.
constexpr FontDictionaryRule font_dictionary_rules[] = {
    {"PDFA1B-FONT-TYPE-001", &S::invalid_types, &S::invalid_types},
    {"PDFA1B-FONT-SUBTYPE-001", &S::invalid_subtypes, &S::invalid_subtypes},
    {"PDFA1B-FONT-BASEFONT-001", &S::invalid_base_fonts, &S::invalid_base_fonts},
    {"PDFA1B-FONT-FIRSTCHAR-001", &S::invalid_first_chars, &S::invalid_first_chars},
    {"PDFA1B-FONT-LASTCHAR-001", &S::invalid_last_chars, &S::invalid_last_chars},
    {"PDFA1B-FONT-WIDTHS-001", &S::invalid_widths, &S::invalid_widths},
    {"PDFA1B-FONT-FILE-SUBTYPE-001", &S::invalid_font_file_subtypes, &S::invalid_font_file_subtypes_pdfa2},
    {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", &S::incompatible_type0_system_info,
     &S::incompatible_type0_system_info_pdfa2},
    {"PDFA1B-CIDTOGIDMAP-001", &S::invalid_cid_to_gid_maps, &S::invalid_cid_to_gid_maps_pdfa2},
    {"PDFA1B-CMAP-EMBEDDING-001", nullptr, &S::unembedded_cmaps},
    {"PDFA1B-CMAP-WMODE-001", &S::invalid_cmap_wmodes, &S::invalid_cmap_wmodes},
    {"PDFA1B-CMAP-CID-RANGE-001", &S::invalid_cmap_cids, &S::invalid_cmap_cids},
    {"PDFA1B-CMAP-REFERENCE-001", nullptr, &S::invalid_cmap_references},
    {"PDFA1B-CMAP-MAX-CID-001", &S::oversized_cmap_cids, &S::oversized_cmap_cids},
    {"PDFA1B-TYPE1-SUBSET-CHARSET-001", &S::invalid_type1_subset_charsets, &S::invalid_type1_subset_charsets_pdfa2},
    {"PDFA1B-CID-SUBSET-CIDSET-001", &S::invalid_cid_subset_cidsets, &S::invalid_cid_subset_cidsets},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", &S::invalid_nonsymbolic_truetype_encodings,
     &S::invalid_nonsymbolic_truetype_encodings_pdfa2},
    {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", &S::invalid_symbolic_truetype_encodings,
     &S::invalid_symbolic_truetype_encodings},
    {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", &S::invalid_symbolic_truetype_cmaps,
     &S::invalid_symbolic_truetype_cmaps_pdfa2},
    {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", &S::missing_truetype_glyphs, &S::missing_truetype_glyphs},
    {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", &S::missing_type1_glyphs, &S::missing_type1_glyphs},
    {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", &S::inconsistent_truetype_widths, &S::inconsistent_truetype_widths},
    // PDF/A-1 reports these findings as second instances of rules above.
    {"PDFA1B-CID-SUBSET-CIDSET-001", &S::missing_cid_subset_cidsets, nullptr},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", &S::invalid_nonsymbolic_truetype_cmaps, nullptr},
    {"PDFA1B-CMAP-EMBEDDING-001", &S::unembedded_predefined_cmaps, nullptr},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", nullptr, &S::invalid_nonsymbolic_truetype_cmaps},
};

// One PDF/UA-1 rule and the summary list it reports. validate_pdfua_fonts walks the rows in order.
struct PdfUaFontRule {
    std::string_view id;
    FontList list;  // null: the merged glyph-presence list
};

// Several rows reuse PDF/A lists, such as the _pdfa2 symbolic cmap and CIDToGIDMap variants, so
// PDF/UA-1 sees the findings PDF/A-2 and 3 see there. FONT-EMBEDDING-001 reads the same failures
// list that validate_font_embedding reports for PDF/A.
constexpr PdfUaFontRule pdfua_font_rules[] = {
    {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", &S::incompatible_type0_system_info_pdfua1},
    {"PDFUA1-FONT-EMBEDDING-001", &S::failures},
    {"PDFUA1-FONT-TYPE1-CHARSET-001", &S::invalid_type1_charsets_pdfua1},
    {"PDFUA1-CID-SUBSET-CIDSET-001", &S::invalid_cid_subset_cidsets_pdfua1},
    {"PDFUA1-FONT-GLYPH-PRESENCE-001", nullptr},
    {"PDFUA1-FONT-GLYPH-WIDTH-001", &S::inconsistent_truetype_widths},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", &S::invalid_nonsymbolic_truetype_cmaps},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", &S::invalid_nonsymbolic_truetype_encodings_pdfua1},
    {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", &S::invalid_symbolic_truetype_encodings},
    {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", &S::invalid_symbolic_truetype_cmaps_pdfa2},
    {"PDFUA1-FONT-UNICODE-MAPPING-001", &S::invalid_unicode_mappings},
    {"PDFUA1-FONT-UNICODE-VALUE-001", &S::invalid_unicode_values_pdfua1},
    {"PDFUA1-NOTDEF-GLYPH-001", &S::notdef_glyphs_pdfua1},
    {"PDFUA1-CIDTOGIDMAP-001", &S::invalid_cid_to_gid_maps_pdfa2},
    {"PDFUA1-CMAP-EMBEDDING-001", &S::unembedded_cmaps},
    {"PDFUA1-CMAP-WMODE-001", &S::invalid_cmap_wmodes},
    {"PDFUA1-CMAP-REFERENCE-001", &S::invalid_cmap_references},
};

// The TrueType and Type 1 glyph findings as one list, ordered by object
// (findings without an object first) and then by text.
std::vector<RuleFailure> merged_glyph_presence(const FontEmbeddingSummary& summary) {
    // Works on a copy, so the summary's own lists stay unchanged. TrueType findings go in before
    // Type 1 findings.
    std::vector<RuleFailure> merged = summary.missing_truetype_glyphs;
    merged.insert(merged.end(), summary.missing_type1_glyphs.begin(), summary.missing_type1_glyphs.end());
    // stable_sort keeps the TrueType-before-Type1 order between findings whose object and text are
    // both equal, so exact duplicates stay in insertion order.
    std::stable_sort(merged.begin(), merged.end(), [](const RuleFailure& left, const RuleFailure& right) {
        // Compares object ids first. This ordering is what places findings without an object ahead
        // of the rest.
        if (left.object_id != right.object_id) return left.object_id < right.object_id;
        // Ties on the object fall back to byte-wise comparison of the description text.
        return left.description < right.description;
    });
    return merged;
}

}  // namespace

// Reports the dictionary-level font rules and the nesting rule for PDF/A profiles.
void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                ValidationFailures& sink) {
    // PDF/UA-1 reads its own table through validate_pdfua_fonts. Returning here keeps every PDF/A
    // id out of its report.
    if (profile == ValidationProfile::PdfUa1) return;
    // Decides, once for the whole table, which of the two list columns this call reads.
    const bool pdfa1 = is_pdfa1(profile);
    for (const FontDictionaryRule& rule : font_dictionary_rules) {
        // Only one profile family applies per call, so each row contributes at most one list.
        const FontList list = pdfa1 ? rule.pdfa1 : rule.pdfa2_and_3;
        // The member-pointer dereference picks that list out of the summary. A null column means
        // the rule has no list for this family and is skipped.
        if (list != nullptr) aggregate_failures(summary.*list, rule.id, sink);
    }
    // The content walk's nesting findings, counted per instance (the report
    // orders failures by rule id, so its place after the table is free).
    aggregate_failures(summary.excessive_graphics_state_nesting, "PDFA1B-GRAPHICS-STATE-NESTING-001", sink);
}

// Reports the Unicode rules, each gated by its own profile set. A profile in none of these sets
// gets nothing from this function.
void validate_font_unicode(ValidationProfile profile, const FontEmbeddingSummary& summary,
                           ValidationFailures& sink) {
    using P = ValidationProfile;
    // Uses the same two sets the rule table grants PDFA1A-UNICODE-MAPPING-001, so the mapping is
    // checked wherever that rule is listed.
    const bool a_or_u_level = profiles::a_levels.contains(profile) || profiles::u_levels.contains(profile);
    if (a_or_u_level) {
        // PDF/A-1 reports every mapping finding as it stands; there is no Type3 exemption for it.
        if (is_pdfa1(profile)) {
            aggregate_failures(summary.invalid_unicode_mappings, "PDFA1A-UNICODE-MAPPING-001", sink);
        } else {
            // PDF/A-2 and 3 accept Type3 fonts whose encoding names each glyph.
            std::vector<RuleFailure> reported;
            // Each finding is compared against every exemption. A finding is dropped only when
            // some exemption matches both its text and its object id exactly.
            for (const RuleFailure& finding : summary.invalid_unicode_mappings) {
                const bool exempt = std::any_of(
                    summary.unicode_mapping_type3_exemptions.begin(), summary.unicode_mapping_type3_exemptions.end(),
                    [&](const RuleFailure& exemption) {
                        return exemption.description == finding.description && exemption.object_id == finding.object_id;
                    });
                if (!exempt) reported.push_back(finding);
            }
            // Same id as the PDF/A-1 branch, so for PDF/A-2 and 3 this rule reflects only the
            // findings that were not exempted.
            aggregate_failures(reported, "PDFA1A-UNICODE-MAPPING-001", sink);
        }
    }
    // Excludes PDF/A-1a even though it passes the a_or_u_level check, so only a and u levels from
    // PDF/A-2 on report Unicode values.
    if (a_or_u_level && !is_pdfa1(profile)) {
        aggregate_failures(summary.invalid_unicode_values, "PDFA1B-UNICODE-VALUE-001", sink);
    }
    // Only the two a-level profiles beyond PDF/A-1, the same pair the rule table lists for
    // PUA-ACTUALTEXT.
    if (profile == P::PdfA2a || profile == P::PdfA3a) {
        aggregate_failures(summary.unicode_pua_without_actual_text, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001", sink);
    }
    // Notdef findings go to every PDF/A-2 and 3 profile, not only to the a and u levels.
    if (is_pdfa2_or_3(profile)) aggregate_failures(summary.notdef_glyphs, "PDFA1B-NOTDEF-GLYPH-001", sink);
}

// Builds its one entry by hand instead of calling aggregate_failures, so the reported text can be
// wrapped in a sentence.
void validate_font_embedding(const FontEmbeddingSummary& summary, ValidationFailures& sink) {
    // An empty list adds neither a failure nor any checks.
    if (summary.failures.empty()) return;
    // joined_failure supplies the text and object id that this single entry shows for the whole
    // list.
    const RuleFailure representative = joined_failure(summary.failures);
    sink.entries.push_back(failure("PDFA1B-FONT-EMBEDDING-001",
                                   format("font program is not embedded for {}", representative.description),
                                   representative.object_id, FailureCategory::Conformance));
    // Each unembedded font counts as one check. For example, three unembedded fonts add one entry
    // and three checks.
    sink.add_checks(summary.failures.size());
}

// Walks the PDF/UA-1 table in order. The location argument is std::nullopt for every row.
void validate_pdfua_fonts(const FontEmbeddingSummary& summary, ValidationFailures& sink) {
    for (const PdfUaFontRule& rule : pdfua_font_rules) {
        if (rule.list != nullptr) {
            // Passes the summary's list directly, by member pointer.
            aggregate_failures_with_location(summary.*rule.list, rule.id, std::nullopt, sink);
        } else {
            // The null row gets a merged list that is built anew on each call.
            aggregate_failures_with_location(merged_glyph_presence(summary), rule.id, std::nullopt, sink);
        }
    }
}

// --- the rule table ------------------------------------------------------------

namespace {

constexpr FailureCategory conformance = FailureCategory::Conformance;
constexpr RuleStatus not_checked = RuleStatus::NotChecked;

// The font rules: dictionaries and embedding, glyphs, CMaps, Unicode mapping and subsets. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec fonts_rules[] = {
    {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", profiles::pdfua1},
    {"PDFA1B-GRAPHICS-STATE-NESTING-001", profiles::pdfa},
    {"PDFA1B-FONT-TYPE-001", profiles::pdfa},
    {"PDFA1B-FONT-SUBTYPE-001", profiles::pdfa},
    {"PDFA1B-FONT-BASEFONT-001", profiles::pdfa},
    {"PDFA1B-FONT-FIRSTCHAR-001", profiles::pdfa},
    {"PDFA1B-FONT-LASTCHAR-001", profiles::pdfa},
    {"PDFA1B-FONT-WIDTHS-001", profiles::pdfa},
    {"PDFA1B-FONT-FILE-SUBTYPE-001", profiles::pdfa},
    {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", profiles::pdfa},
    {"PDFA1B-CIDTOGIDMAP-001", profiles::pdfa},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", profiles::pdfa},
    {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", profiles::pdfa},
    {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", profiles::pdfa},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", profiles::pdfa2_and_3},
    {"PDFA1B-FONT-EMBEDDING-001", profiles::pdfa},
    {"PDFUA1-FONT-EMBEDDING-001", profiles::pdfua1},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", profiles::pdfua1},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", profiles::pdfua1},
    {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", profiles::pdfua1},
    {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", profiles::pdfua1},
    {"PDFUA1-CIDTOGIDMAP-001", profiles::pdfua1},
    {"PDFA1B-CMAP-EMBEDDING-001", profiles::pdfa},
    {"PDFA1B-CMAP-WMODE-001", profiles::pdfa},
    {"PDFA1B-CMAP-CID-RANGE-001", profiles::pdfa},
    {"PDFA1B-CMAP-REFERENCE-001", profiles::pdfa2_and_3},
    {"PDFA1B-CMAP-MAX-CID-001", profiles::pdfa},
    {"PDFUA1-CMAP-EMBEDDING-001", profiles::pdfua1},
    {"PDFUA1-CMAP-WMODE-001", profiles::pdfua1},
    {"PDFUA1-CMAP-REFERENCE-001", profiles::pdfua1},
    {"PDFA1B-NOTDEF-GLYPH-001", profiles::pdfa2_and_3},
    {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", profiles::pdfa},
    {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", profiles::pdfa},
    {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", profiles::pdfa},
    {"PDFUA1-FONT-GLYPH-PRESENCE-001", profiles::pdfua1},
    {"PDFUA1-FONT-GLYPH-WIDTH-001", profiles::pdfua1},
    {"PDFUA1-NOTDEF-GLYPH-001", profiles::pdfua1},
    {"PDFA1B-UNICODE-NAME-001", profiles::pdfa2_and_3},
    {"PDFA1A-UNICODE-MAPPING-001", profiles::a_levels | profiles::u_levels},
    {"PDFA1B-UNICODE-VALUE-001", profiles::u_levels | ProfileSet::of(ValidationProfile::PdfA2a) | ProfileSet::of(ValidationProfile::PdfA3a)},
    {"PDFA1A-UNICODE-PUA-ACTUALTEXT-001", ProfileSet::of(ValidationProfile::PdfA2a) | ProfileSet::of(ValidationProfile::PdfA3a)},
    {"PDFUA1-FONT-UNICODE-MAPPING-001", profiles::pdfua1},
    {"PDFUA1-FONT-UNICODE-VALUE-001", profiles::pdfua1},
    {"PDFA1B-TYPE1-SUBSET-CHARSET-001", profiles::pdfa},
    {"PDFA1B-CID-SUBSET-CIDSET-001", profiles::pdfa},
    {"PDFUA1-FONT-TYPE1-CHARSET-001", profiles::pdfua1},
    {"PDFUA1-CID-SUBSET-CIDSET-001", profiles::pdfua1},
};

}  // namespace

// Returns a span over the static table, so the view stays valid for the whole program and keeps
// the table's order.
std::span<const RuleSpec> rules::fonts() { return fonts_rules; }

}  // namespace vaskel
