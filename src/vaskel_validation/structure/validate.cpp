// The rules of the logical structure: the facts of the structure inspector,
// the document features and the content walk turned into failures.

#include "content/content.hpp"
#include "document/document.hpp"
#include "engine/rules.hpp"
#include "engine/text.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace {

// Message texts shared by the PDF/UA and PDF/A variants of the same rule, so both report identical
// wording.
constexpr std::string_view marked_message = "the document catalog MarkInfo dictionary must contain boolean /Marked true";
constexpr FixedRule suspects_rule{"PDFUA1-SUSPECTS-001",
                                  "the document catalog MarkInfo dictionary must not contain boolean /Suspects true"};
constexpr std::string_view root_message =
    "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy";
constexpr std::string_view cycle_message = "the StructTreeRoot RoleMap must not contain a circular mapping";
constexpr std::string_view unmapped_message =
    "every non-standard structure type must resolve through RoleMap to a standard structure type";
constexpr std::string_view standard_remap_message = "a standard structure type must not be remapped";

// Every failure pushed through here is of the Conformance category.
void push(std::string_view rule_id, std::string_view message, std::optional<PdfObjectId> object_id,
          ValidationFailures& sink) {
    sink.push(failure(rule_id, message, object_id, FailureCategory::Conformance));
}

// Locates tree-wide failures at the StructTreeRoot when it was reached by reference, and otherwise
// at the catalog.
std::optional<PdfObjectId> root_or_catalog(const DocumentFeatureSummary& features,
                                           const StructureTreeSummary& structure) {
    return structure.root_object_id ? structure.root_object_id : features.catalog_id;
}

// Both overloads aggregate a list under one rule id with no location override. The vector is
// viewed as a span and the repeated-failures list is passed as it stands.
void aggregate(const std::vector<RuleFailure>& list, std::string_view rule_id, ValidationFailures& sink) {
    aggregate_failures_with_location(std::span<const RuleFailure>(list), rule_id, std::nullopt, sink);
}

// Takes a RepeatedFailures list, as the content walk's lists are, in place of a plain vector.
void aggregate(const RepeatedFailures& list, std::string_view rule_id, ValidationFailures& sink) {
    aggregate_failures_with_location(list, rule_id, std::nullopt, sink);
}

using ElementList = std::vector<RuleFailure> StructureTreeSummary::*;

// Pairs a rule id with a pointer to the summary member holding that rule's failures. The
// validators read each list as `structure.*list`.
struct ElementRule {
    std::string_view id;
    ElementList list;
};

// In the order the rules are evaluated.
constexpr ElementRule element_rules[] = {
    {"PDFUA1-STRUCT-ELEMENT-PARENT-001", &StructureTreeSummary::structure_elements_missing_parent},
    {"PDFUA1-FORM-CHILDREN-001", &StructureTreeSummary::form_elements_without_role_with_invalid_children},
    {"PDFUA1-TOCI-PARENT-001", &StructureTreeSummary::toci_elements_not_contained_in_toc},
    {"PDFUA1-TR-PARENT-001", &StructureTreeSummary::tr_elements_not_contained_in_table_section},
    {"PDFUA1-LI-PARENT-001", &StructureTreeSummary::li_elements_not_contained_in_list},
    {"PDFUA1-LBODY-PARENT-001", &StructureTreeSummary::lbody_elements_not_contained_in_li},
    {"PDFUA1-THEAD-PARENT-001", &StructureTreeSummary::thead_elements_not_contained_in_table},
    {"PDFUA1-TBODY-PARENT-001", &StructureTreeSummary::tbody_elements_not_contained_in_table},
    {"PDFUA1-TFOOT-PARENT-001", &StructureTreeSummary::tfoot_elements_not_contained_in_table},
    {"PDFUA1-TH-PARENT-001", &StructureTreeSummary::th_elements_not_contained_in_tr},
    {"PDFUA1-TD-PARENT-001", &StructureTreeSummary::td_elements_not_contained_in_tr},
    {"PDFUA1-TR-KIDS-001", &StructureTreeSummary::tr_elements_with_invalid_children},
    {"PDFUA1-TOC-KIDS-001", &StructureTreeSummary::toc_elements_with_invalid_children},
    {"PDFUA1-TOC-CAPTION-001", &StructureTreeSummary::toc_elements_with_caption_not_first},
    {"PDFUA1-L-CAPTION-001", &StructureTreeSummary::list_elements_with_caption_not_first},
    {"PDFUA1-L-KIDS-001", &StructureTreeSummary::list_elements_with_invalid_children},
    {"PDFUA1-LI-KIDS-001", &StructureTreeSummary::list_items_with_invalid_children},
    {"PDFUA1-TABLE-KIDS-001", &StructureTreeSummary::table_elements_with_invalid_children},
    {"PDFUA1-THEAD-KIDS-001", &StructureTreeSummary::thead_elements_with_invalid_children},
    {"PDFUA1-TBODY-KIDS-001", &StructureTreeSummary::tbody_elements_with_invalid_children},
    {"PDFUA1-TFOOT-KIDS-001", &StructureTreeSummary::tfoot_elements_with_invalid_children},
    {"PDFUA1-TABLE-CAPTION-COUNT-001", &StructureTreeSummary::table_elements_with_multiple_captions},
    {"PDFUA1-TABLE-CAPTION-POSITION-001", &StructureTreeSummary::table_elements_with_caption_not_first_or_last},
    {"PDFUA1-TABLE-THEAD-COUNT-001", &StructureTreeSummary::table_elements_with_multiple_theads},
    {"PDFUA1-TABLE-TFOOT-COUNT-001", &StructureTreeSummary::table_elements_with_multiple_tfoots},
    {"PDFUA1-TABLE-TFOOT-TBODY-001", &StructureTreeSummary::table_elements_with_tfoot_without_tbody},
    {"PDFUA1-TABLE-THEAD-TBODY-001", &StructureTreeSummary::table_elements_with_thead_without_tbody},
    {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", &StructureTreeSummary::table_elements_with_unequal_column_row_spans},
    {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", &StructureTreeSummary::table_elements_with_unequal_row_column_spans},
    {"PDFUA1-TABLE-CELL-INTERSECTION-001", &StructureTreeSummary::table_cells_with_intersections},
    {"PDFUA1-TABLE-HEADERS-SCOPE-001", &StructureTreeSummary::table_cells_with_undetermined_headers},
    {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", &StructureTreeSummary::table_cells_with_undefined_headers},
    {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", &StructureTreeSummary::figure_elements_missing_alternative_text},
    {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", &StructureTreeSummary::formula_elements_missing_alternative_text},
    {"PDFUA1-NOTE-ID-001", &StructureTreeSummary::note_elements_missing_id},
    {"PDFUA1-NOTE-ID-UNIQUE-001", &StructureTreeSummary::note_elements_with_duplicate_id},
};

// The heading lists, aggregated separately from the element rules. The last list is filled from
// the H headings when the tree uses numbered headings.
constexpr ElementRule heading_rules[] = {
    {"PDFUA1-HEADING-NESTING-001", &StructureTreeSummary::heading_elements_with_invalid_nesting},
    {"PDFUA1-HEADING-CHILD-COUNT-001", &StructureTreeSummary::structure_elements_with_multiple_h_children},
    {"PDFUA1-HEADING-STRUCTURE-001", &StructureTreeSummary::heading_elements_with_h_in_presence_of_hn},
};

// The object id of a form XObject in messages: "(12, 0)".
std::string parenthesised(PdfObjectId id) { return format("({}, {})", id.object_number, id.generation); }

}  // namespace

// Passes only when MarkInfo is a dictionary and Marked compares equal to true; every other case
// fails. The failure sits on the MarkInfo object when it has an id, else on the catalog.
void validate_mark_info(const DocumentFeatureSummary& features, std::string_view rule_id, ValidationFailures& sink) {
    if (features.mark_info_is_dictionary && features.marked == true) return;
    push(rule_id, marked_message,
         features.mark_info_object_id ? features.mark_info_object_id : features.catalog_id, sink);
}

// Fails only when Suspects compares equal to true. It is located like the Marked failure.
void validate_suspects(const DocumentFeatureSummary& features, ValidationFailures& sink) {
    if (features.suspects != true) return;
    push(suspects_rule.id, suspects_rule.message,
         features.mark_info_object_id ? features.mark_info_object_id : features.catalog_id, sink);
}

// PDF/UA needs only the StructTreeRoot key; whether the root is a dictionary is not checked here.
void validate_struct_tree_root_presence(const DocumentFeatureSummary& features, ValidationFailures& sink) {
    if (features.struct_tree_root_present) return;
    push("PDFUA1-STRUCT-TREE-ROOT-001", root_message, features.catalog_id, sink);
}

// The three role-map flags are independent, so one document can get up to three failures, all
// located at the root or the catalog.
void validate_pdfua_role_map(const DocumentFeatureSummary& features, const StructureTreeSummary& structure,
                             ValidationFailures& sink) {
    const std::optional<PdfObjectId> object_id = root_or_catalog(features, structure);
    if (structure.role_map_has_cycle) push("PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", cycle_message, object_id, sink);
    if (structure.has_unmapped_type) push("PDFUA1-STRUCT-TREE-ROLE-MAP-001", unmapped_message, object_id, sink);
    if (structure.role_map_has_standard_remap) {
        push("PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", standard_remap_message, object_id, sink);
    }
}

// The PDF/A variant also fails when the root is present but not a dictionary. Its standard-remap
// failure is located at the root's id alone, with no fallback to the catalog.
void validate_structure_tree(const DocumentFeatureSummary& features, const StructureTreeSummary& structure,
                             ValidationFailures& sink) {
    const std::optional<PdfObjectId> object_id = root_or_catalog(features, structure);
    if (!features.struct_tree_root_present || !features.struct_tree_root_valid) {
        push("PDFA1A-STRUCT-TREE-ROOT-001", root_message, object_id, sink);
    }
    if (structure.role_map_has_cycle) push("PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001", cycle_message, object_id, sink);
    if (structure.has_unmapped_type) push("PDFA1A-STRUCT-TREE-ROLE-MAP-001", unmapped_message, object_id, sink);
    if (structure.role_map_has_standard_remap) {
        push("PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", standard_remap_message, structure.root_object_id, sink);
    }
}

void validate_pdfua_structure_elements(const StructureTreeSummary& structure, ValidationFailures& sink) {
    // Aggregates each list in table order, so failures come out in the order the rules are listed.
    for (const ElementRule& rule : element_rules) aggregate(structure.*rule.list, rule.id, sink);
}

void validate_pdfua_headings(const StructureTreeSummary& structure, ValidationFailures& sink) {
    for (const ElementRule& rule : heading_rules) aggregate(structure.*rule.list, rule.id, sink);
}

// The three tagging lists from the content walk are aggregated under their own rule ids before the
// per-form check.
void validate_content_tagging(const ContentExecutionSummary& content, ValidationFailures& sink) {
    aggregate(content.artifacts_inside_tagged_content, "PDFUA1-ARTIFACT-NESTED-001", sink);
    aggregate(content.tagged_content_inside_artifacts, "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", sink);
    aggregate(content.untagged_content, "PDFUA1-CONTENT-TAGGING-001", sink);
    // A form whose marked content is drawn from two places has two
    // structural parents for one MCID: one failure per such form.
    for (const auto& [id, use] : content.form_xobjects) {
        // Only a form that holds MCIDs and is referenced at least twice fails. A form used once,
        // or one without MCIDs, passes.
        if (!use.contains_mcid || use.references < 2) continue;
        push("PDFUA1-FORM-STRUCTURE-001",
             format("Form XObject {} contains marked content with MCIDs and is referenced {} times; its semantic "
                    "parent is not unique",
                    parenthesised(id), use.references),
             id, sink);
    }
}

// Produces at most one failure for both sources. The structure list is taken whole, the content
// list only by its distinct entries, and the joined failure supplies the description and location.
void validate_language_tags(const StructureTreeSummary& structure, const ContentExecutionSummary& content,
                            ValidationFailures& sink) {
    // One aggregation over both lists: the structure's findings first.
    std::vector<RuleFailure> distinct = structure.language_failures_pdfua1;
    const auto from_content = content.language_failures_pdfua1.distinct();
    distinct.insert(distinct.end(), from_content.begin(), from_content.end());
    // With no findings in either list, nothing is pushed and no checks are counted.
    if (distinct.empty()) return;
    RuleFailure joined = joined_failure(distinct);
    sink.entries.push_back(ValidationFailure{"PDFUA1-LANGUAGE-TAG-001", std::move(joined.description), joined.object_id,
                                             FailureCategory::Conformance});
    // The checks counted are the sizes of both lists, not the number of distinct entries.
    sink.add_checks(saturating_add(structure.language_failures_pdfua1.size(), content.language_failures_pdfua1.size()));
}

// Seven independent aggregations, each list under its own rule id. Empty lists are handed on as
// they are.
void validate_text_language(const StructureTreeSummary& structure, const ContentExecutionSummary& content,
                            ValidationFailures& sink) {
    aggregate(structure.actual_text_language_failures, "PDFUA1-ACTUAL-TEXT-LANGUAGE-001", sink);
    aggregate(structure.alt_text_language_failures, "PDFUA1-ALT-TEXT-LANGUAGE-001", sink);
    aggregate(structure.expansion_text_language_failures, "PDFUA1-E-TEXT-LANGUAGE-001", sink);
    aggregate(content.span_actual_text_language_failures, "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", sink);
    aggregate(content.span_alt_text_language_failures, "PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", sink);
    aggregate(content.span_expansion_text_language_failures, "PDFUA1-SPAN-E-TEXT-LANGUAGE-001", sink);
    aggregate(content.text_language_failures, "PDFUA1-TEXT-LANGUAGE-001", sink);
}

// Profiles without tagged structure skip this entirely. PDF/A-1 reports the General-grammar lists,
// and other profiles report the PDF/A-2/3 grammar lists, all under the same rule id.
void validate_tagged_language(ValidationProfile profile, const StructureTreeSummary& structure,
                              const ContentExecutionSummary& content, ValidationFailures& sink) {
    if (!requires_tagged_structure(profile)) return;
    if (is_pdfa1(profile)) {
        aggregate(structure.language_failures, "PDFA1A-LANG-001", sink);
        aggregate(content.language_failures, "PDFA1A-LANG-001", sink);
    } else {
        aggregate(structure.language_failures_pdfa23, "PDFA1A-LANG-001", sink);
        aggregate(content.language_failures_pdfa23, "PDFA1A-LANG-001", sink);
    }
}

}  // namespace vaskel
