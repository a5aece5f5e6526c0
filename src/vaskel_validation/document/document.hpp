#pragma once
// Document-level features: the catalog facts about tagging and viewing, the
// structure tree and the catalog features PDF/A restricts. For now the
// inspector gathers the catalog facts; the structure-tree walk, the
// feature groups and their rules join here later.

#include <cstdint>
#include <optional>
#include <vector>

#include "interactive/actions.hpp"
#include "content/content.hpp"
#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "engine/page_tree.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"

namespace vaskel {

// Which groups of document-level facts the inspector collects; chosen per
// profile by the inspection plan.
using FeatureDemand = std::uint16_t;

struct DocumentFeatureSummary {
    std::optional<PdfObjectId> catalog_id;
    bool catalog_contains_lang = false;        // /Lang present and not null
    bool catalog_has_acro_form = false;        // /AcroForm present and not null
    bool catalog_has_action_candidates = false;  // one of /AA, /OpenAction, /Outlines, /AcroForm not null

    std::optional<PdfObjectId> mark_info_object_id;  // when /MarkInfo is a reference
    bool mark_info_is_dictionary = false;
    std::optional<bool> marked;    // /Marked, when it is a boolean
    std::optional<bool> suspects;  // /Suspects, when it is a boolean

    std::optional<PdfObjectId> viewer_preferences_object_id;  // when /ViewerPreferences is a reference
    bool viewer_preferences_is_dictionary = false;
    std::optional<bool> display_doc_title;  // /DisplayDocTitle, when it is a boolean

    std::optional<PdfObjectId> struct_tree_root_object_id;  // when /StructTreeRoot is a reference
    bool struct_tree_root_present = false;                  // present and not null
    bool struct_tree_root_valid = false;                    // resolves to a dictionary
};

namespace document_features {

// Reads the catalog of the loaded document. A document without a catalog
// gives the empty summary. Errors: the reference-depth error of the bounded
// resolution helpers.
Result<DocumentFeatureSummary> inspect(const pdf::Document& document, const SafetyLimits& limits,
                                       const std::optional<std::vector<PageEntry>>& pages, FeatureDemand demand);

}  // namespace document_features

// --- rules over the structure facts; they join here with the structure-tree walk.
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
// PDF/A: the catalog features that PDF/A restricts.
inline void validate_document_features(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                       const ActionSummary& actions, ValidationFailures& sink) {}
// PDF/A-1: file specifications with embedded files (document features, then actions).
inline void validate_pdf_specifications(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                        const ActionSummary& actions, ValidationFailures& sink) {}

}  // namespace vaskel
