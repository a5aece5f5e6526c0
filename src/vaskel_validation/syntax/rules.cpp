/*
 * Holds the table of syntax rules. Each RuleSpec row pairs a rule id with the profile group it
 * applies to, such as every PDF/A profile, PDF/A-1 only, PDF/A-2 and PDF/A-3, or PDF/UA-1. Some
 * ids that begin with PDFA1B apply only to the PDF/A-2 and PDF/A-3 group. rules::syntax hands out
 * the whole constant array as one span.
 */
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// The file-structure, object-limit and stream rules. One row per rule, in
// the order the rules are first named.
constexpr RuleSpec syntax_rules[] = {
    {"PDFA1B-HEADER-001", profiles::pdfa},
    {"PDFUA1-HEADER-001", profiles::pdfua1},
    {"PDFA1B-TRAILER-ID-001", profiles::pdfa},
    {"PDFA1B-LINEARIZED-TRAILER-ID-001", profiles::pdfa1},
    {"PDFA1B-HEADER-BINARY-COMMENT-001", profiles::pdfa},
    {"PDFA1B-POST-EOF-DATA-001", profiles::pdfa},
    {"PDFA1B-XREF-STREAM-001", profiles::pdfa1},
    {"PDFA1B-HEX-STRING-LENGTH-001", profiles::pdfa},
    {"PDFA1B-HEX-STRING-CHARACTERS-001", profiles::pdfa},
    {"PDFA1B-XREF-SUBSECTION-SPACING-001", profiles::pdfa1},
    {"PDFA1B-XREF-EOL-001", profiles::pdfa},
    {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", profiles::pdfa},
    {"PDFA1B-STREAM-LENGTH-001", profiles::pdfa},
    {"PDFA1B-STREAM-EOL-001", profiles::pdfa},
    {"PDFA1B-INTEGER-RANGE-001", profiles::pdfa},
    {"PDFA1B-REAL-RANGE-001", profiles::pdfa},
    {"PDFA1B-STRING-LENGTH-001", profiles::pdfa},
    {"PDFA1B-NAME-LENGTH-001", profiles::pdfa},
    {"PDFA1B-ARRAY-LENGTH-001", profiles::pdfa1},
    {"PDFA1B-DICTIONARY-LENGTH-001", profiles::pdfa1},
    {"PDFA1B-REAL-MINIMUM-001", profiles::pdfa2_and_3},
    {"PDFA1B-INDIRECT-OBJECT-COUNT-001", profiles::pdfa},
    {"PDFA1B-STREAM-EXTERNAL-DATA-001", profiles::pdfa},
    {"PDFA1B-STREAM-LZW-001", profiles::pdfa1},
    {"PDFA1B-STREAM-FILTER-001", profiles::pdfa2_and_3},
    {"PDFA1B-SIGNATURE-BYTERANGE-001", profiles::pdfa2_and_3},
    {"PDFA1B-SIGNATURE-CERTIFICATE-001", profiles::pdfa2_and_3},
    {"PDFA1B-SIGNATURE-SIGNER-COUNT-001", profiles::pdfa2_and_3},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// keeps the rows in table order.
std::span<const RuleSpec> rules::syntax() { return syntax_rules; }

}  // namespace vaskel
