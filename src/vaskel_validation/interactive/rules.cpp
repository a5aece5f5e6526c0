#include "engine/rules.hpp"

namespace vaskel {

namespace {

constexpr FailureCategory conformance = FailureCategory::Conformance;
constexpr RuleStatus not_checked = RuleStatus::NotChecked;

// The annotation, action and form rules. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec interactive_rules[] = {
    {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-ANNOTATION-ANNOT-TAG-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-LINK-LINK-TAG-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-LINK-CONTENTS-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-ANNOTATION-CONTENTS-ALT-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-TRAPNET-ANNOTATION-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-PRINTER-MARK-ARTIFACT-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-PAGE-TABS-001", profiles::pdfua1, conformance, not_checked},
    {"PDFA1B-ANNOTATION-SUBTYPE-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-ANNOTATION-OPACITY-001", profiles::pdfa1, conformance, not_checked},
    {"PDFA1B-ANNOTATION-FLAGS-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", profiles::pdfa2_and_3, conformance, not_checked},
    {"PDFA1B-ANNOTATION-AP-REQUIRED-001", profiles::pdfa2_and_3, conformance, not_checked},
    {"PDFA1B-ANNOTATION-AP-ENTRIES-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-ANNOTATION-COLOR-001", profiles::pdfa1, conformance, not_checked},
    {"PDFUA1-OUTLINE-LANGUAGE-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-MEDIA-CLIP-CT-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-MEDIA-CLIP-ALT-001", profiles::pdfua1, conformance, not_checked},
    {"PDFA1B-WIDGET-ACTION-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", profiles::pdfa1, conformance, not_checked},
    {"PDFA1B-ACTION-TYPE-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-NAMED-ACTION-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", profiles::pdfa2_and_3, conformance, not_checked},
    {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-DYNAMIC-XFA-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-FORM-FIELD-TU-ALT-001", profiles::pdfua1, conformance, not_checked},
    {"PDFUA1-WIDGET-FORM-TAG-001", profiles::pdfua1, conformance, not_checked},
    {"PDFA1B-ACROFORM-NEED-APPEARANCES-001", profiles::pdfa, conformance, not_checked},
    {"PDFA1B-WIDGET-APPEARANCE-001", profiles::pdfa, conformance, not_checked},
};

}  // namespace

std::span<const RuleSpec> rules::interactive() { return interactive_rules; }

}  // namespace vaskel
