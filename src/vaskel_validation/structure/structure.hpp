#pragma once
// Logical structure: the structure tree and its role map, the PDF/UA element
// rules, tagged content, artifacts and natural language. The structure-tree
// walk joins here later; until then the rules read the catalog facts of the
// document features, append nothing, and the rule table marks the area's
// rules as not checked.

#include <string_view>

#include "content/content.hpp"
#include "document/document.hpp"
#include "engine/report.hpp"
#include "interactive/interactive.hpp"

namespace vaskel {

// PDF/A "a" levels and PDF/UA: /MarkInfo with /Marked true, under `rule_id`.
inline void validate_mark_info(const DocumentFeatureSummary& summary, std::string_view rule_id,
                               ValidationFailures& sink) {}
inline void validate_suspects(const DocumentFeatureSummary& summary, ValidationFailures& sink) {}
inline void validate_struct_tree_root_presence(const DocumentFeatureSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the role-map rules (cycle, unmapped type, remapped standard type).
inline void validate_pdfua_role_map(const DocumentFeatureSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the structure element rules with the optional-content rules, the
// two aggregations of file references (document features, then actions)
// and the heading rules, in their interleaved order.
inline void validate_pdfua_structure_elements(const DocumentFeatureSummary& summary, const ActionSummary& actions,
                                              ValidationFailures& sink) {}
// PDF/UA: artifacts, tagged content and form structure in content.
inline void validate_content_tagging(const DocumentFeatureSummary& summary, const ContentExecutionSummary& content,
                                     ValidationFailures& sink) {}
// PDF/UA: the language tag grammar rule.
inline void validate_language_tags(const DocumentFeatureSummary& summary, const ContentExecutionSummary& content,
                                   ValidationFailures& sink) {}
// PDF/UA: the text language rules, evaluated only when the catalog has no /Lang.
inline void validate_text_language(const DocumentFeatureSummary& summary, const ContentExecutionSummary& content,
                                   ValidationFailures& sink) {}
// PDF/A "a" levels: the structure tree root and role-map rules.
inline void validate_structure_tree(const DocumentFeatureSummary& summary, ValidationFailures& sink) {}
// PDF/A "a" levels: the two language aggregations (structure tree, then content).
inline void validate_tagged_language(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                     const ContentExecutionSummary& content, ValidationFailures& sink) {}
}  // namespace vaskel
