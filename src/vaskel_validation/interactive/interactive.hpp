#pragma once
// Interactive features: annotations, actions (with outlines and media clips),
// interactive forms and the file specifications reached from them. Each
// inspector walks the document once and records ready-worded findings; the
// rule functions only pick the lists that apply to a profile.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/page_tree.hpp"
#include "engine/report.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

struct StructureTreeSummary;

// --- actions, outlines and media clips -------------------------------------------

struct ActionSummary {
    std::vector<RuleFailure> invalid_action_types;        // PDF/A-1 list of action types
    std::vector<RuleFailure> invalid_action_types_pdfa2;  // PDF/A-2/3 list of action types
    std::vector<RuleFailure> invalid_named_actions;
    std::vector<RuleFailure> widgets_with_actions;
    std::vector<RuleFailure> widgets_with_additional_actions;
    std::vector<RuleFailure> fields_with_additional_actions;
    std::vector<RuleFailure> catalog_with_additional_actions;
    std::vector<RuleFailure> pages_with_additional_actions;
    std::vector<RuleFailure> outline_entries;
    std::vector<RuleFailure> file_specs_with_embedded_files;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
    std::vector<RuleFailure> media_clips_missing_ct;
    std::vector<RuleFailure> media_clips_missing_alt;
};

void validate_actions(ValidationProfile profile, const ActionSummary& summary, ValidationFailures& sink);
// PDF/UA: the outline language rule, evaluated only when the catalog has no /Lang.
void validate_outline_language(const ActionSummary& summary, ValidationFailures& sink);
// PDF/UA: the media clip rules.
void validate_media_clips(const ActionSummary& summary, ValidationFailures& sink);

// --- annotations -------------------------------------------------------------------

struct AnnotationSummary {
    std::vector<RuleFailure> pages_missing_tabs;
    std::vector<RuleFailure> invalid_subtypes;
    std::vector<RuleFailure> invalid_subtypes_pdfa2;
    std::vector<RuleFailure> invalid_opacities;
    std::vector<RuleFailure> invalid_flags;
    std::vector<RuleFailure> invalid_flags_pdfa2;
    std::vector<RuleFailure> missing_flags_pdfa2;
    std::vector<RuleFailure> missing_appearances_pdfa2;
    std::vector<RuleFailure> color_uses;
    std::vector<RuleFailure> invalid_appearance_entries;
    std::vector<RuleFailure> invalid_button_appearances;
    std::vector<RuleFailure> invalid_other_appearances;
    std::vector<RuleFailure> annotations_not_nested_in_annot;
    std::vector<RuleFailure> links_not_nested_in_link;
    std::vector<RuleFailure> links_missing_contents;
    std::vector<RuleFailure> annotations_missing_contents_or_alt;
    std::vector<RuleFailure> trapnet_annotations;
    std::vector<RuleFailure> printer_mark_annotations;
    std::vector<RuleFailure> contents_language_failures;
};

// `output_color_space`: the four-byte colour space of the PDF/A output
// intent's destination profile, when there is one.
void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                          const AnnotationSummary& summary, ValidationFailures& sink);
// PDF/UA: the annotation contents language rule, evaluated only when the
// catalog has no /Lang.
void validate_annotation_contents_language(const AnnotationSummary& summary, ValidationFailures& sink);
// PDF/UA: the annotation, link, trap-net, printer-mark and tab-order rules.
void validate_pdfua_annotations(const AnnotationSummary& summary, ValidationFailures& sink);

// --- interactive forms ---------------------------------------------------------------

struct FormSummary {
    std::vector<RuleFailure> invalid_need_appearances;
    std::vector<RuleFailure> widgets_without_appearances;
    std::vector<RuleFailure> widgets_missing_tu_or_alt;
    std::vector<RuleFailure> widgets_not_nested_in_form;
    std::vector<RuleFailure> tu_language_failures;
    std::vector<RuleFailure> dynamic_xfa_forms;
};

void validate_forms(const FormSummary& summary, ValidationFailures& sink);
// PDF/UA: the field /TU language rule, evaluated only when the catalog has no /Lang.
void validate_form_field_tu_language(const FormSummary& summary, ValidationFailures& sink);
// PDF/UA: the dynamic XFA rule.
void validate_dynamic_xfa(const FormSummary& summary, ValidationFailures& sink);
// PDF/UA: the field /TU and widget tagging rules.
void validate_pdfua_forms(const FormSummary& summary, ValidationFailures& sink);

// --- file specifications ----------------------------------------------------------------

namespace file_spec {

// "{label} contains an EF entry" when `value` resolves to a dictionary (or a
// stream's dictionary) whose /EF is present and not null; the object id is
// the value's when it is a reference. Nothing for anything else. Errors: the
// reference-depth error of resolution.
Result<std::optional<RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                           const SafetyLimits& limits, std::string_view label);

}  // namespace file_spec

// --- shared walks --------------------------------------------------------------------

// One annotation met by `for_each_page_annotation`.
struct PageAnnotation {
    std::uint64_t page_number = 0;  // 1-based
    std::size_t index = 0;          // 0-based position in the page's /Annots
    const pdf::Dictionary* dictionary = nullptr;
    std::optional<PdfObjectId> object_id;  // when the /Annots element is a reference
    const pdf::Dictionary* page = nullptr;
    std::size_t page_index = 0;  // 0-based position in the page list
};

// Every annotation of every page, in page order: elements of each page's
// /Annots that resolve to dictionaries. An element that is a reference met
// before (on this page or an earlier one) is skipped, so a shared annotation
// is visited once, at its first place; direct dictionaries are always visited.
Result<void> for_each_page_annotation(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                      const SafetyLimits& limits,
                                      const std::function<Result<void>(const PageAnnotation&)>& callback);

namespace interactive {

// The inspectors of the area, one per inspection stage. When the plan's need
// is not applicable (`not_applicable`) each returns an empty summary without
// reading anything.
// Errors: ReferenceDepth and TooManyObjects from the bounded walks, and for
// the forms the XFA decode limit.
Result<ActionSummary> inspect_actions(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                      const SafetyLimits& limits, bool not_applicable);
// The form and annotation inspectors find the structure element of a
// widget, field or annotation through `structure`'s role map and the
// document's parent tree.
Result<FormSummary> inspect_forms(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  const StructureTreeSummary& structure, const SafetyLimits& limits,
                                  bool not_applicable);
Result<AnnotationSummary> inspect_annotations(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                              const StructureTreeSummary& structure, bool catalog_contains_lang,
                                              std::uint64_t max_object_count, std::uint64_t max_reference_depth,
                                              bool not_applicable);

// Whether decoded XFA bytes describe a dynamic form: valid UTF-8, well-formed
// XML within the XML bounds, and an element dynamicRender whose text is
// "required". Anything else is not dynamic.
bool is_dynamic_xfa(std::string_view bytes);

}  // namespace interactive

}  // namespace vaskel
