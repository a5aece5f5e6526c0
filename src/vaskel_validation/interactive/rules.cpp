/*
 * Maps the interactive area's inspection summaries onto rule identifiers. The rule table lists
 * every rule the area can report, with the profiles each applies to, and rules::interactive hands
 * that table to the engine. Each validate function takes a summary that the matching inspector
 * filled beforehand and passes each list of ready-worded findings to an aggregation helper under a
 * single rule id. The functions only choose which lists apply, by profile or by output intent, and
 * never read the document. PDF/UA lists go through aggregate_pdfua, which drops the location text.
 */
#include "engine/rules.hpp"
#include "interactive/interactive.hpp"

namespace vaskel {

namespace {

// Short names that keep each row of the table below on one line; every row uses both.
constexpr FailureCategory conformance = FailureCategory::Conformance;
constexpr RuleStatus checked = RuleStatus::Checked;

// The annotation, action and form rules. One row per rule, in
// the order the rules are first named.
constexpr RuleSpec interactive_rules[] = {
    {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-ANNOTATION-ANNOT-TAG-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-LINK-LINK-TAG-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-LINK-CONTENTS-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-ANNOTATION-CONTENTS-ALT-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-TRAPNET-ANNOTATION-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-PRINTER-MARK-ARTIFACT-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-PAGE-TABS-001", profiles::pdfua1, conformance, checked},
    {"PDFA1B-ANNOTATION-SUBTYPE-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-ANNOTATION-OPACITY-001", profiles::pdfa1, conformance, checked},
    {"PDFA1B-ANNOTATION-FLAGS-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", profiles::pdfa2_and_3, conformance, checked},
    {"PDFA1B-ANNOTATION-AP-REQUIRED-001", profiles::pdfa2_and_3, conformance, checked},
    {"PDFA1B-ANNOTATION-AP-ENTRIES-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-ANNOTATION-COLOR-001", profiles::pdfa1, conformance, checked},
    {"PDFUA1-OUTLINE-LANGUAGE-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-MEDIA-CLIP-CT-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-MEDIA-CLIP-ALT-001", profiles::pdfua1, conformance, checked},
    {"PDFA1B-WIDGET-ACTION-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", profiles::pdfa1, conformance, checked},
    {"PDFA1B-ACTION-TYPE-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-NAMED-ACTION-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", profiles::pdfa2_and_3, conformance, checked},
    {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-DYNAMIC-XFA-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-FORM-FIELD-TU-ALT-001", profiles::pdfua1, conformance, checked},
    {"PDFUA1-WIDGET-FORM-TAG-001", profiles::pdfua1, conformance, checked},
    {"PDFA1B-ACROFORM-NEED-APPEARANCES-001", profiles::pdfa, conformance, checked},
    {"PDFA1B-WIDGET-APPEARANCE-001", profiles::pdfa, conformance, checked},
};

}  // namespace

// The span views a namespace-scope constexpr array, so it stays valid for the whole program. The
// profile sets in the table match the gating below: for example, opacity and colour apply only
// under PDF/A-1, and page additional actions only under PDF/A-2 and 3.
std::span<const RuleSpec> rules::interactive() { return interactive_rules; }

// --- rule functions ---------------------------------------------------------------------

namespace {

// PDF/UA rules aggregate without a location text.
void aggregate_pdfua(const std::vector<RuleFailure>& list, std::string_view rule_id, ValidationFailures& sink) {
    // Passing std::nullopt as the location is the only difference from aggregate_failures. Every
    // PDF/UA list in this file except the dynamic XFA one goes through here.
    aggregate_failures_with_location(list, rule_id, std::nullopt, sink);
}

}  // namespace

// When is_pdfa1 holds, widget /A and /AA findings go to separate rules and action types are
// checked against the PDF/A-1 list. Any profile for which is_pdfa1 is false takes the else branch.
void validate_actions(ValidationProfile profile, const ActionSummary& summary, ValidationFailures& sink) {
    if (is_pdfa1(profile)) {
        aggregate_failures(summary.widgets_with_actions, "PDFA1B-WIDGET-ACTION-001", sink);
        aggregate_failures(summary.widgets_with_additional_actions, "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", sink);
        aggregate_failures(summary.invalid_action_types, "PDFA1B-ACTION-TYPE-001", sink);
    } else {
        // PDF/A-2 and 3 forbid both under one rule.
        std::vector<RuleFailure> widgets = summary.widgets_with_actions;
        // Example: one widget with /A and two with /AA give a merged list of three findings, the
        // /A one first, all under PDFA1B-WIDGET-ACTION-001. On this branch
        // PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001 is never reported.
        widgets.insert(widgets.end(), summary.widgets_with_additional_actions.begin(),
                       summary.widgets_with_additional_actions.end());
        aggregate_failures(widgets, "PDFA1B-WIDGET-ACTION-001", sink);
        aggregate_failures(summary.invalid_action_types_pdfa2, "PDFA1B-ACTION-TYPE-001", sink);
    }
    // These three rules sit outside both branches, so their lists are reported whatever the
    // profile.
    aggregate_failures(summary.invalid_named_actions, "PDFA1B-NAMED-ACTION-001", sink);
    aggregate_failures(summary.fields_with_additional_actions, "PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", sink);
    aggregate_failures(summary.catalog_with_additional_actions, "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", sink);
    // Page /AA findings are dropped under PDF/A-1 and under any profile that is_pdfa2_or_3
    // rejects.
    if (is_pdfa2_or_3(profile)) {
        aggregate_failures(summary.pages_with_additional_actions, "PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", sink);
    }
}

// outline_entries is reported whole. Deciding whether the rule applies at all is left to the
// caller.
void validate_outline_language(const ActionSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.outline_entries, "PDFUA1-OUTLINE-LANGUAGE-001", sink);
}

void validate_media_clips(const ActionSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.media_clips_missing_ct, "PDFUA1-MEDIA-CLIP-CT-001", sink);
    aggregate_pdfua(summary.media_clips_missing_alt, "PDFUA1-MEDIA-CLIP-ALT-001", sink);
}

// Subtype and flag findings come from either the PDF/A-1 list or the PDF/A-2/3 list, chosen by one
// flag, so each of those rules draws on exactly one list whatever the profile.
void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                          const AnnotationSummary& summary, ValidationFailures& sink) {
    const bool pdfa1 = is_pdfa1(profile);
    aggregate_failures(pdfa1 ? summary.invalid_subtypes : summary.invalid_subtypes_pdfa2,
                       "PDFA1B-ANNOTATION-SUBTYPE-001", sink);
    // Opacity is checked only under PDF/A-1.
    if (pdfa1) aggregate_failures(summary.invalid_opacities, "PDFA1B-ANNOTATION-OPACITY-001", sink);
    aggregate_failures(pdfa1 ? summary.invalid_flags : summary.invalid_flags_pdfa2, "PDFA1B-ANNOTATION-FLAGS-001",
                       sink);
    // Missing /F and missing /AP are findings only outside PDF/A-1.
    if (!pdfa1) {
        aggregate_failures(summary.missing_flags_pdfa2, "PDFA1B-ANNOTATION-FLAGS-PRESENT-001", sink);
        aggregate_failures(summary.missing_appearances_pdfa2, "PDFA1B-ANNOTATION-AP-REQUIRED-001", sink);
    }
    aggregate_failures(summary.invalid_appearance_entries, "PDFA1B-ANNOTATION-AP-ENTRIES-001", sink);
    aggregate_failures(summary.invalid_button_appearances, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001", sink);
    aggregate_failures(summary.invalid_other_appearances, "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", sink);
    // Colours are device RGB; with an RGB output intent they need nothing more.
    if (pdfa1 && output_color_space != "RGB ") {
        aggregate_failures(summary.color_uses, "PDFA1B-ANNOTATION-COLOR-001", sink);
    }
}

// The list is reported whole. Whether the rule applies is decided by the caller.
void validate_annotation_contents_language(const AnnotationSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.contents_language_failures, "PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", sink);
}

// Seven PDF/UA lists, each under its own rule id. The tab-order list holds pages, yet it is filled
// by the annotation inspector.
void validate_pdfua_annotations(const AnnotationSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.annotations_not_nested_in_annot, "PDFUA1-ANNOTATION-ANNOT-TAG-001", sink);
    aggregate_pdfua(summary.links_not_nested_in_link, "PDFUA1-LINK-LINK-TAG-001", sink);
    aggregate_pdfua(summary.links_missing_contents, "PDFUA1-LINK-CONTENTS-001", sink);
    aggregate_pdfua(summary.annotations_missing_contents_or_alt, "PDFUA1-ANNOTATION-CONTENTS-ALT-001", sink);
    aggregate_pdfua(summary.trapnet_annotations, "PDFUA1-TRAPNET-ANNOTATION-001", sink);
    aggregate_pdfua(summary.printer_mark_annotations, "PDFUA1-PRINTER-MARK-ARTIFACT-001", sink);
    aggregate_pdfua(summary.pages_missing_tabs, "PDFUA1-PAGE-TABS-001", sink);
}

// No profile check is made here, so both PDF/A form lists are reported whenever this runs, each
// with its location text.
void validate_forms(const FormSummary& summary, ValidationFailures& sink) {
    aggregate_failures(summary.invalid_need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001", sink);
    aggregate_failures(summary.widgets_without_appearances, "PDFA1B-WIDGET-APPEARANCE-001", sink);
}

void validate_form_field_tu_language(const FormSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.tu_language_failures, "PDFUA1-FORM-FIELD-TU-LANGUAGE-001", sink);
}

// Goes through aggregate_failures with its default location handling rather than through
// aggregate_pdfua.
void validate_dynamic_xfa(const FormSummary& summary, ValidationFailures& sink) {
    aggregate_failures(summary.dynamic_xfa_forms, "PDFUA1-DYNAMIC-XFA-001", sink);
}

// Missing /TU or alternate text and widgets outside a Form element are reported under separate
// rule ids.
void validate_pdfua_forms(const FormSummary& summary, ValidationFailures& sink) {
    aggregate_pdfua(summary.widgets_missing_tu_or_alt, "PDFUA1-FORM-FIELD-TU-ALT-001", sink);
    aggregate_pdfua(summary.widgets_not_nested_in_form, "PDFUA1-WIDGET-FORM-TAG-001", sink);
}

}  // namespace vaskel
