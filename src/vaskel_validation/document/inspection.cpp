/*
 * Builds the catalog part of the document-feature summary. It resolves the catalog, records which
 * catalog keys are present, reads the MarkInfo and ViewerPreferences flags through one shared
 * reader, checks the structure tree root, and then passes the same summary to
 * inspect_catalog_features for the remaining feature groups. An error from any resolution step is
 * returned at once, and the partly filled summary is dropped. A document without a usable catalog
 * yields a default summary, not an error.
 */
#include "document/document.hpp"

#include "document/features.hpp"

#include "engine/catalog.hpp"
#include "engine/object_resolution.hpp"

namespace vaskel::document_features {

namespace {


// A catalog entry that should hold a dictionary with one boolean flag (or
// two): where it points when it is a reference, whether it resolves to a
// dictionary, and the flags read as booleans (another type reads as absent).
struct FlagDictionary {
    std::optional<PdfObjectId> object_id;
    bool is_dictionary = false;
    std::optional<bool> first;
    std::optional<bool> second;
};

// The id is read from the raw entry before resolution, so a reference whose target is not a
// dictionary still reports where it points. An empty `second_flag` skips the second read and
// leaves `second` empty; for example, ViewerPreferences passes {} so only DisplayDocTitle is read.
Result<FlagDictionary> read_flag_dictionary(const pdf::Document& document, const pdf::Dictionary& catalog,
                                            std::string_view key, std::string_view first_flag,
                                            std::string_view second_flag, const SafetyLimits& limits) {
    FlagDictionary facts;
    facts.object_id = reference_id(catalog.get(key));
    VASKEL_TRY(resolved, resolved_entry(document, catalog, key, limits.max_reference_depth));
    const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
    // The entry is absent or not a dictionary: is_dictionary stays false and both flags stay
    // empty, which is not an error.
    if (dictionary == nullptr) return facts;
    facts.is_dictionary = true;
    VASKEL_TRY(first, resolved_bool(document, *dictionary, first_flag, limits.max_reference_depth));
    facts.first = *first;
    // The second lookup is guarded, so callers with one flag never read a key named by an empty
    // string.
    if (!second_flag.empty()) {
        VASKEL_TRY(second, resolved_bool(document, *dictionary, second_flag, limits.max_reference_depth));
        facts.second = *second;
    }
    return facts;
}

}  // namespace

Result<DocumentFeatureSummary> inspect(const pdf::Document& document, const SafetyLimits& limits,
                                       const std::optional<std::vector<PageEntry>>& pages, FeatureDemand demand,
                                       const EmbeddedPdfValidator& validate_embedded) {
    DocumentFeatureSummary summary;
    VASKEL_TRY(found, resolve_catalog(document, limits));
    // With no catalog, every field keeps its default, including catalog_id, and no later step
    // runs.
    if (!*found) return summary;
    const pdf::Dictionary& catalog = *(*found)->dictionary;
    summary.catalog_id = (*found)->object_id;

    summary.catalog_contains_lang = contains_key(catalog, "Lang");
    summary.catalog_has_acro_form = contains_key(catalog, "AcroForm");
    // AcroForm presence counts as an action candidate, so this line must follow the assignment of
    // catalog_has_acro_form.
    summary.catalog_has_action_candidates = contains_key(catalog, "AA") || contains_key(catalog, "OpenAction") ||
                                            contains_key(catalog, "Outlines") || summary.catalog_has_acro_form;

    // Marked fills `marked` and Suspects fills `suspects`, following the order of the two flag
    // names.
    VASKEL_TRY(mark_info, read_flag_dictionary(document, catalog, "MarkInfo", "Marked", "Suspects", limits));
    summary.mark_info_object_id = mark_info->object_id;
    summary.mark_info_is_dictionary = mark_info->is_dictionary;
    summary.marked = mark_info->first;
    summary.suspects = mark_info->second;

    VASKEL_TRY(viewer, read_flag_dictionary(document, catalog, "ViewerPreferences", "DisplayDocTitle", {}, limits));
    summary.viewer_preferences_object_id = viewer->object_id;
    summary.viewer_preferences_is_dictionary = viewer->is_dictionary;
    summary.display_doc_title = viewer->first;

    // A null root is the same as none.
    summary.struct_tree_root_present = contains_key(catalog, "StructTreeRoot");
    if (summary.struct_tree_root_present) {
        summary.struct_tree_root_object_id = reference_id(catalog.get("StructTreeRoot"));
        VASKEL_TRY(root, resolved_entry(document, catalog, "StructTreeRoot", limits.max_reference_depth));
        // A StructTreeRoot that is present but resolves to nothing or to a non-dictionary leaves
        // the root present but not valid.
        summary.struct_tree_root_valid = *root != nullptr && (*root)->is<pdf::Dictionary>();
    }

    auto features = inspect_catalog_features(document, catalog, limits, pages, demand, validate_embedded, summary);
    // The error is moved out because the summary cannot be returned alongside it.
    if (!features) return std::unexpected(std::move(features.error()));
    return summary;
}

}  // namespace vaskel::document_features
