/*
 * Lists the document-feature rules, pairing each rule id with the profiles it applies to, and
 * exposes that table through rules::document. The id prefix does not decide where a rule applies;
 * the profile column does. Many PDFA1B ids are bound to pdfa2_and_3, pdfa3 or pdfa2 rather than to
 * pdfa1.
 */
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// The rules on catalog features, page boxes, optional content and embedded
// files. One row per rule, in the order the rules are first named.
constexpr RuleSpec document_rules[] = {
    {"PDFUA1-OPTIONAL-CONTENT-NAME-001", profiles::pdfua1},
    {"PDFUA1-OPTIONAL-CONTENT-AS-001", profiles::pdfua1},
    {"PDFUA1-FILE-SPEC-F-AND-UF-001", profiles::pdfua1},
    {"PDFA1B-NAMES-EMBEDDED-FILES-001", profiles::pdfa1},
    {"PDFA1B-OPTIONAL-CONTENT-001", profiles::pdfa1},
    {"PDFA1B-PAGE-BOUNDARY-001", profiles::pdfa2_and_3},
    {"PDFA1B-PRES-STEPS-001", profiles::pdfa2_and_3},
    {"PDFA1B-CATALOG-REQUIREMENTS-001", profiles::pdfa2_and_3},
    {"PDFA1B-ALTERNATE-PRESENTATIONS-001", profiles::pdfa2_and_3},
    {"PDFA1B-CATALOG-NEEDS-RENDERING-001", profiles::pdfa2_and_3},
    {"PDFA1B-PERMS-ENTRIES-001", profiles::pdfa2_and_3},
    {"PDFA1B-ACROFORM-XFA-001", profiles::pdfa2_and_3},
    {"PDFA1B-OPTIONAL-CONTENT-NAME-001", profiles::pdfa2_and_3},
    {"PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", profiles::pdfa2_and_3},
    {"PDFA1B-OPTIONAL-CONTENT-ORDER-001", profiles::pdfa2_and_3},
    {"PDFA1B-OPTIONAL-CONTENT-AS-001", profiles::pdfa2_and_3},
    {"PDFA1B-SIGNATURE-REFERENCE-001", profiles::pdfa2_and_3},
    {"PDFA1B-FILE-SPEC-F-AND-UF-001", profiles::pdfa2_and_3},
    {"PDFA1B-EMBEDDED-FILE-MIME-001", profiles::pdfa3},
    {"PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", profiles::pdfa3},
    {"PDFA1B-FILE-SPEC-ASSOCIATION-001", profiles::pdfa3},
    {"PDFA1B-EMBEDDED-FILE-PDFA-001", profiles::pdfa2},
    {"PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", profiles::pdfa1},
};

}  // namespace

// The span views the constexpr array with static storage, so it stays valid for the whole program
// and nothing is copied.
std::span<const RuleSpec> rules::document() { return document_rules; }

}  // namespace vaskel
