#pragma once
// Document-level features: the catalog facts about tagging, language and
// viewing that the structure rules and the driver read, and the catalog
// features PDF/A and PDF/UA restrict: page boxes and presentation steps,
// forbidden catalog entries, signature references under DocMDP, optional
// content configurations, and embedded files, which are themselves
// validated when they are PDF files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "interactive/interactive.hpp"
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

namespace feature {
// Role-map and structure-type facts of the structure-tree walk.
inline constexpr FeatureDemand structure_types = 0x1;
// The per-element rules and the language-presence checks during the walk.
inline constexpr FeatureDemand structure_elements = 0x2;
// The UTF-8 check of structure type names.
inline constexpr FeatureDemand structure_type_names_utf8 = 0x4;
// The /Lang grammar checks reported under the PDF/A rules.
inline constexpr FeatureDemand language_tags_pdfa = 0x8;
// The /Lang grammar check reported under the PDF/UA rule.
inline constexpr FeatureDemand language_tags_pdfua = 0x10;
// Optional-content configurations: /Name present and non-empty, /AS.
inline constexpr FeatureDemand optional_content_names = 0x20;
// Optional-content configurations: duplicate /Name, /Order completeness.
inline constexpr FeatureDemand optional_content_order = 0x40;
// The EF entries of the EmbeddedFiles name tree.
inline constexpr FeatureDemand embedded_file_entries = 0x80;
// Non-empty /F and /UF of embedded-file specifications.
inline constexpr FeatureDemand file_spec_names_non_empty = 0x100;
// The walk over all objects for embedded-file specifications.
inline constexpr FeatureDemand embedded_file_object_walk = 0x200;
// Presence of /F and /UF, and the checks of the embedded file streams.
inline constexpr FeatureDemand file_spec_names_present = 0x400;
// Validation of embedded PDF files as PDF/A-1b or PDF/A-2b.
inline constexpr FeatureDemand embedded_pdf_validation = 0x800;
// Associated files (/AFRelationship, /AF) and MIME subtypes of embedded streams.
inline constexpr FeatureDemand associated_files = 0x1000;

// The structure tree is walked when any of these is demanded.
inline constexpr FeatureDemand structure_tree = structure_types | structure_elements | structure_type_names_utf8;
}  // namespace feature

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

    // Catalog features, in the order they are found.
    bool contains_embedded_files_name = false;  // /Names has /EmbeddedFiles
    std::vector<RuleFailure> file_specs_with_embedded_files;
    bool contains_optional_content = false;  // the catalog has /OCProperties
    std::vector<RuleFailure> optional_content_missing_names;
    std::vector<RuleFailure> optional_content_duplicate_names;
    std::vector<RuleFailure> optional_content_invalid_orders;
    std::vector<RuleFailure> optional_content_as_entries;
    std::vector<RuleFailure> pages_with_pres_steps;
    std::vector<RuleFailure> invalid_page_boundaries;
    std::vector<RuleFailure> catalog_with_requirements;
    std::vector<RuleFailure> catalog_with_alternate_presentations;
    std::vector<RuleFailure> catalog_with_needs_rendering;
    std::vector<RuleFailure> signature_refs_with_digest_keys;
    std::vector<RuleFailure> permissions_with_invalid_keys;
    std::vector<RuleFailure> acro_forms_with_xfa;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_af_relationship;
    std::vector<RuleFailure> file_specs_not_associated;
    std::vector<RuleFailure> embedded_files_with_invalid_mime;
    std::vector<RuleFailure> embedded_files_not_pdfa;
};

// Validates the bytes of an embedded PDF file under `profile` with the
// outer validation's limits and answers whether it conforms. Errors: the
// safety-limit errors of the nested validation, which end the outer one;
// every other failure of the nested validation is an answer of false.
using EmbeddedPdfValidator = std::function<Result<bool>(std::string_view bytes, ValidationProfile profile)>;

namespace document_features {

// Reads the catalog of the loaded document and the feature groups `demand`
// asks for. A document without a catalog gives the empty summary.
// `validate_embedded` answers for embedded PDF files (demand bit 0x800);
// without one an embedded file never counts as conforming. Errors: the
// reference-depth error of the bounded resolution helpers, the cycle and
// length bounds of the name-tree and page /Parent walks, an embedded file
// that decodes beyond the stream limit, and the safety-limit errors of a
// nested validation.
Result<DocumentFeatureSummary> inspect(const pdf::Document& document, const SafetyLimits& limits,
                                       const std::optional<std::vector<PageEntry>>& pages, FeatureDemand demand,
                                       const EmbeddedPdfValidator& validate_embedded = {});

// A MIME type: "type/subtype", both parts non-empty, made of ASCII letters,
// digits and "+-._".
bool is_mime_type(std::string_view bytes);

}  // namespace document_features

// --- rules ------------------------------------------------------------------------

// PDF/A: the catalog features that PDF/A restricts.
void validate_document_features(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                const ActionSummary& actions, ValidationFailures& sink);
// PDF/A-1: file specifications with embedded files (document features, then actions).
void validate_pdf_specifications(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                 const ActionSummary& actions, ValidationFailures& sink);
// PDF/UA: the optional-content rules and the two aggregations of file
// specifications without non-empty /F and /UF (document features, then actions).
void validate_pdfua_document_features(const DocumentFeatureSummary& summary, const ActionSummary& actions,
                                      ValidationFailures& sink);

}  // namespace vaskel
