/*
 * Lists the logical-structure, tagging and language rules as a constant table and hands it to the
 * rule engine as a span. Each row pairs a rule id with the profile group it belongs to, either
 * PDF/UA-1 or the PDF/A "a" levels, and its failure category. Every row here uses the conformance
 * category. The table lives at namespace scope with static storage, so the span returned below
 * stays valid for the whole run and never copies the rows.
 */
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// A short alias so that each row fits on one line; every row of the table uses it.
constexpr FailureCategory conformance = FailureCategory::Conformance;

// The logical-structure, tagging and language rules. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec structure_rules[] = {
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", profiles::pdfua1, conformance},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-001", profiles::pdfua1, conformance},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", profiles::pdfua1, conformance},
    {"PDFA1A-TAGGED-DOCUMENT-001", profiles::a_levels, conformance},
    {"PDFA1A-STRUCT-TREE-ROOT-001", profiles::a_levels, conformance},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001", profiles::a_levels, conformance},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-001", profiles::a_levels, conformance},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", profiles::a_levels, conformance},
    {"PDFUA1-TAGGED-DOCUMENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-SUSPECTS-001", profiles::pdfua1, conformance},
    {"PDFUA1-STRUCT-TREE-ROOT-001", profiles::pdfua1, conformance},
    {"PDFUA1-HEADING-NESTING-001", profiles::pdfua1, conformance},
    {"PDFUA1-HEADING-CHILD-COUNT-001", profiles::pdfua1, conformance},
    {"PDFUA1-HEADING-STRUCTURE-001", profiles::pdfua1, conformance},
    {"PDFUA1-STRUCT-ELEMENT-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-FORM-CHILDREN-001", profiles::pdfua1, conformance},
    {"PDFUA1-TOCI-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TR-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-LI-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-LBODY-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-THEAD-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TBODY-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TFOOT-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TH-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TD-PARENT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TR-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TOC-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TOC-CAPTION-001", profiles::pdfua1, conformance},
    {"PDFUA1-L-CAPTION-001", profiles::pdfua1, conformance},
    {"PDFUA1-L-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-LI-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-THEAD-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TBODY-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TFOOT-KIDS-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-CAPTION-COUNT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-CAPTION-POSITION-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-THEAD-COUNT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-TFOOT-COUNT-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-TFOOT-TBODY-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-THEAD-TBODY-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-CELL-INTERSECTION-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-HEADERS-SCOPE-001", profiles::pdfua1, conformance},
    {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", profiles::pdfua1, conformance},
    {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", profiles::pdfua1, conformance},
    {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", profiles::pdfua1, conformance},
    {"PDFUA1-NOTE-ID-001", profiles::pdfua1, conformance},
    {"PDFUA1-NOTE-ID-UNIQUE-001", profiles::pdfua1, conformance},
    {"PDFUA1-ARTIFACT-NESTED-001", profiles::pdfua1, conformance},
    {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", profiles::pdfua1, conformance},
    {"PDFUA1-CONTENT-TAGGING-001", profiles::pdfua1, conformance},
    {"PDFUA1-FORM-STRUCTURE-001", profiles::pdfua1, conformance},
    {"PDFUA1-LANGUAGE-TAG-001", profiles::pdfua1, conformance},
    {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-ALT-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-E-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFUA1-TEXT-LANGUAGE-001", profiles::pdfua1, conformance},
    {"PDFA1A-LANG-001", profiles::a_levels, conformance},
};

}  // namespace

// The array converts to a span whose length is taken from the initializer, so adding or removing a
// row needs no change here.
std::span<const RuleSpec> rules::structure() { return structure_rules; }

}  // namespace vaskel
