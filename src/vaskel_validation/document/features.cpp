/*
 * Collects the catalog-level findings of a loaded document into a DocumentFeatureSummary. An
 * Inspector bound to the document, catalog, limits, page table and demand bits runs fixed steps in
 * order and appends each finding to the caller's summary. The /Names dictionary is resolved once
 * and shared by the EmbeddedFiles name-tree walk and the catalog-entry checks. Then come optional
 * content, page boxes and /PresSteps, forbidden catalog and permission entries, and finally a walk
 * over every object for embedded-file specifications. That walk first gathers every /AF reference,
 * and it can pass decoded embedded PDF bytes to a caller-supplied validator whose answers are
 * cached per stream object.
 */
#include "document/features.hpp"

#include <cmath>
#include <map>
#include <string>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "interactive/interactive.hpp"

// Runs a step that returns Result<void>; an error returns from the caller.
#define VASKEL_TRY_VOID(expr)                                              \
    do {                                                                   \
        auto step_result_ = (expr);                                        \
        if (!step_result_) return std::unexpected(std::move(step_result_.error())); \
    } while (false)

namespace vaskel::document_features {

namespace {

// The dictionary of a dictionary or of a stream.
const pdf::Dictionary* dictionary_of(const pdf::Object* object) {
    // A null input gives null, so callers can pass the result of an optional resolution straight
    // in.
    if (object == nullptr) return nullptr;
    if (const auto* dictionary = object->as<pdf::Dictionary>()) return dictionary;
    // A stream answers with its own dictionary, so entries such as /Names, /EF or /AF are read
    // from either form.
    if (const auto* stream = object->as<pdf::Stream>()) return &stream->dict;
    return nullptr;
}

// Findings of the name-tree walk carry no object id; those of the page and object walks carry the
// id of the object they were found in.
RuleFailure finding(std::string description, std::optional<PdfObjectId> object_id = std::nullopt) {
    return RuleFailure{std::move(description), object_id};
}

// The five page boxes, each looked up on the page or inherited from an ancestor page-tree node.
constexpr std::string_view page_boxes[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// The lower and upper bounds of a page box side, in points.
constexpr float min_box_side = 3.0f;
constexpr float max_box_side = 14400.0f;

// Integers are widened to float; any other kind gives no number, and is_valid_box then leaves the
// box unjudged.
std::optional<float> box_number(const pdf::Object& object) {
    if (const auto* integer = object.as<std::int64_t>()) return static_cast<float>(*integer);
    if (const auto* real = object.as<float>()) return *real;
    return std::nullopt;
}

// Both bounds are inclusive: a side of exactly 3 or 14400 passes, while 2.9 or 14401 fails.
bool side_in_range(float side) { return side >= min_box_side && side <= max_box_side; }  // false for NaN

// Holds references to the inputs and to the output summary for one run; the sets and counter below
// are the only state it owns. run() is the entry point, and inspect_catalog_features calls it once
// per Inspector.
struct Inspector {
    const pdf::Document& document;
    const pdf::Dictionary& catalog;
    const SafetyLimits& limits;
    const std::optional<std::vector<PageEntry>>& pages;
    FeatureDemand demand;
    const EmbeddedPdfValidator& validate_embedded;
    DocumentFeatureSummary& summary;

    // Name-tree walk state.
    std::set<PdfObjectId> name_tree_path;
    // Counts every node visit across the whole name-tree walk, including nodes reached more than
    // once through shared /Kids. Once it exceeds max_object_count the walk ends with the
    // too-many-objects error.
    std::uint64_t name_tree_nodes = 0;
    // Associated file specifications (/AF), PDF/A-3.
    std::set<PdfObjectId> associated;
    // The answer for each embedded stream object validated so far, so that a
    // stream listed under both /F and /UF, or by several specifications, is
    // validated once.
    std::map<PdfObjectId, bool> embedded_pdf_answers;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }
    bool demands(FeatureDemand bit) const { return (demand & bit) != 0; }
    // Compared with >= rather than masked, so this holds when bit 0x1000 or any higher bit of the
    // demand is set.
    bool demands_associated_files() const { return demand >= feature::associated_files; }

    // Resolves a possibly indirect object within the reference-depth limit; the resulting pointer
    // may be null, and every caller checks it or passes it to dictionary_of.
    Result<const pdf::Object*> resolved(const pdf::Object& object) {
        return resolve_optional(document, object, max_depth());
    }

    // --- the plain dictionary of /Names ---------------------------------------------

    Result<const pdf::Dictionary*> names_dictionary() {
        // A /Names that is absent, null or not a plain dictionary gives null, and both steps that
        // receive it then skip their /Names checks.
        VASKEL_TRY(names, resolved_entry(document, catalog, "Names", max_depth()));
        if (*names == nullptr) return nullptr;
        return (*names)->as<pdf::Dictionary>();
    }

    // --- 1. the EmbeddedFiles name tree ----------------------------------------------

    Result<void> inspect_embedded_files(const pdf::Dictionary* names) {
        if (names == nullptr) return {};
        // The flag is set before the demand test below, so it is filled whatever the demand.
        summary.contains_embedded_files_name = contains_key(*names, "EmbeddedFiles");
        if (!summary.contains_embedded_files_name) return {};
        // Only these two bits need the tree walked; without them the presence flag is the only
        // result.
        if (!demands(feature::embedded_file_entries) && !demands(feature::file_spec_names_non_empty)) return {};
        // The walk starts at depth 0 with the /EmbeddedFiles value itself, whether it is a
        // reference or a direct dictionary.
        return inspect_name_tree(*names->get("EmbeddedFiles"), 0);
    }

    Result<void> inspect_name_tree(const pdf::Object& node, std::uint64_t depth) {
        // Depth counts /Kids levels. A tree deeper than max_reference_depth ends the run with the
        // reference-depth error: with a limit of 32, a node at depth 33 fails.
        if (depth > max_depth()) return std::unexpected(PdfError::reference_depth(max_depth()));
        name_tree_nodes = saturating_add(name_tree_nodes, 1);
        if (name_tree_nodes > limits.max_object_count) {
            return std::unexpected(PdfError::too_many_objects(name_tree_nodes, limits.max_object_count));
        }
        // Direct nodes have no id and cannot point back at an ancestor, so they skip the path
        // bookkeeping.
        const auto id = reference_id(node);
        if (!id) return inspect_name_tree_node(node, depth);
        // name_tree_path holds only the references on the path from the root to this node. Meeting
        // one of them again is a cycle, reported as the reference-depth error.
        if (!name_tree_path.insert(*id).second) return std::unexpected(PdfError::reference_depth(max_depth()));
        auto result = inspect_name_tree_node(node, depth);
        // Erased after the subtree, so a node shared by two branches is walked again rather than
        // taken for a cycle; the node count still bounds that.
        name_tree_path.erase(*id);
        return result;
    }

    Result<void> inspect_name_tree_node(const pdf::Object& node, std::uint64_t depth) {
        VASKEL_TRY(resolved_node, resolved(node));
        // A node that resolves to neither a dictionary nor a stream is skipped without a finding.
        const pdf::Dictionary* dictionary = dictionary_of(*resolved_node);
        if (dictionary == nullptr) return {};
        VASKEL_TRY(names, resolved_entry(document, *dictionary, "Names", max_depth()));
        if (const auto* array = *names != nullptr ? (*names)->as<pdf::Array>() : nullptr) {
            // Keys and values alternate; a last key without a value is ignored.
            for (std::size_t i = 1; i < array->items.size(); i += 2) {
                // Example: for [k0 v0 k1 v1 k2], i takes 1 and 3, giving v0 and v1.
                const pdf::Object& value = array->items[i];
                if (demands(feature::file_spec_names_non_empty)) {
                    VASKEL_TRY(file_spec, resolved(value));
                    const pdf::Dictionary* file_spec_dictionary = dictionary_of(*file_spec);
                    // Only specifications with /EF are judged here; a value that is not a
                    // dictionary or stream is ignored.
                    if (file_spec_dictionary != nullptr && contains_key(*file_spec_dictionary, "EF")) {
                        VASKEL_TRY(names_non_empty, has_non_empty_f_and_uf(*file_spec_dictionary));
                        if (!*names_non_empty) {
                            // No object id is attached, since the value in the name tree may be
                            // direct.
                            summary.file_specs_missing_or_empty_f_or_uf.push_back(
                                finding("embedded-file specification is missing or has an empty /F or /UF"));
                        }
                    }
                }
                if (demands(feature::embedded_file_entries)) {
                    VASKEL_TRY(found, file_spec::inspect(document, value, limits,
                                                         "file specification in the EmbeddedFiles name tree"));
                    // An entry that file_spec::inspect reports comes back as a finding, which is
                    // moved into the summary.
                    if (*found) summary.file_specs_with_embedded_files.push_back(std::move(**found));
                }
            }
        }
        // /Kids is read after the node's own /Names, so findings come out depth-first with each
        // parent before its children.
        VASKEL_TRY(kids, resolved_entry(document, *dictionary, "Kids", max_depth()));
        if (const auto* array = *kids != nullptr ? (*kids)->as<pdf::Array>() : nullptr) {
            // Each kid goes back through inspect_name_tree one level deeper, so the depth, count
            // and cycle checks apply to it as well.
            for (const pdf::Object& kid : array->items) VASKEL_TRY_VOID(inspect_name_tree(kid, depth + 1));
        }
        return {};
    }

    // /UF is read only when /F is present and non-empty; failing either check gives false.
    Result<bool> has_non_empty_f_and_uf(const pdf::Dictionary& file_spec) {
        VASKEL_TRY(f, has_non_empty_string_entry(document, file_spec, "F", max_depth()));
        if (!*f) return false;
        return has_non_empty_string_entry(document, file_spec, "UF", max_depth());
    }

    // --- 2. optional content ---------------------------------------------------------

    Result<void> inspect_optional_content() {
        // Set before the demand test, so it reflects the catalog whatever the demand.
        summary.contains_optional_content = contains_key(catalog, "OCProperties");
        if (!demands(feature::optional_content_names)) return {};
        VASKEL_TRY(properties_object, resolved_entry(document, catalog, "OCProperties", max_depth()));
        const pdf::Dictionary* properties = dictionary_of(*properties_object);
        // An absent, null or non-dictionary /OCProperties leaves nothing more to check.
        if (properties == nullptr) return {};

        // /D comes first, then each dictionary in /Configs. The numbers in findings are indices
        // into this list, so when /D is not a dictionary the first /Configs entry is numbered 0.
        std::vector<const pdf::Dictionary*> configurations;
        VASKEL_TRY(default_configuration, resolved_entry(document, *properties, "D", max_depth()));
        if (const auto* dictionary = dictionary_of(*default_configuration)) configurations.push_back(dictionary);
        VASKEL_TRY(configs, resolved_entry(document, *properties, "Configs", max_depth()));
        if (const auto* array = *configs != nullptr ? (*configs)->as<pdf::Array>() : nullptr) {
            for (const pdf::Object& element : array->items) {
                VASKEL_TRY(configuration, resolved(element));
                if (const auto* dictionary = dictionary_of(*configuration)) configurations.push_back(dictionary);
            }
        }

        // The /Order bit also enables the duplicate-/Name check below.
        const bool check_order = demands(feature::optional_content_order);
        // Only OCGs listed by reference are collected; direct entries in /OCGs cannot be matched
        // against /Order and are left out.
        std::set<PdfObjectId> groups;
        if (check_order) {
            VASKEL_TRY(ocgs, resolved_entry(document, *properties, "OCGs", max_depth()));
            if (const auto* array = *ocgs != nullptr ? (*ocgs)->as<pdf::Array>() : nullptr) {
                for (const pdf::Object& element : array->items) {
                    if (const auto id = reference_id(element)) groups.insert(*id);
                }
            }
        }

        // The /Name texts seen so far, as lossy UTF-8. The first configuration with a given name
        // is kept and each later one is reported.
        std::set<std::string> names;
        for (std::size_t number = 0; number < configurations.size(); ++number) {
            const pdf::Dictionary& configuration = *configurations[number];
            VASKEL_TRY(name_object, resolved_entry(document, configuration, "Name", max_depth()));
            const auto* name = *name_object != nullptr ? (*name_object)->as<pdf::String>() : nullptr;
            // A /Name that is missing, null or not a string counts as empty, like an empty string.
            const std::string text = name != nullptr ? utf8_lossy(name->bytes) : std::string();
            if (text.empty()) {
                summary.optional_content_missing_names.push_back(
                    finding(format("optional-content configuration {} has no nonempty /Name", number)));
            } else if (check_order && !names.insert(text).second) {
                summary.optional_content_duplicate_names.push_back(finding(
                    format("optional-content configuration {} duplicates /Name {}", number, quoted_text(text))));
            }
            // The /AS check needs only the names bit, so it runs before the order-only checks are
            // cut off.
            if (contains_key(configuration, "AS")) {
                summary.optional_content_as_entries.push_back(
                    finding(format("optional-content configuration {} contains /AS", number)));
            }
            if (!check_order) continue;
            VASKEL_TRY(order, resolved_entry(document, configuration, "Order", max_depth()));
            const auto* order_array = *order != nullptr ? (*order)->as<pdf::Array>() : nullptr;
            // Without an /Order array, or when /OCGs lists no references, the configuration's
            // /Order is not judged.
            if (order_array == nullptr || groups.empty()) continue;
            std::set<PdfObjectId> listed;
            // References are gathered at any nesting depth of /Order.
            collect_object_references(*order_array, listed);
            // At most one finding per configuration, because the loop stops at the first group
            // missing from /Order. Example: OCGs 5 and 7, with /Order holding 5 and, in a nested
            // array, 6; then 7 is missing and one finding is made.
            for (const PdfObjectId& group : groups) {
                if (!listed.contains(group)) {
                    summary.optional_content_invalid_orders.push_back(
                        finding(format("optional-content configuration {} /Order omits an OCG", number)));
                    break;
                }
            }
        }
        return {};
    }

    // --- 3. pages ----------------------------------------------------------------------

    // The page's own dictionary: a table object that is a plain dictionary,
    // or an inline page.
    const pdf::Dictionary* page_dictionary(const PageEntry& entry, std::optional<PdfObjectId>& id) const {
        // An indirect table entry is looked up by id without further resolution, and anything
        // other than a plain dictionary there gives null. The id is handed back so page findings
        // can carry it.
        if (const PdfObjectId* indirect = entry.indirect_id()) {
            id = *indirect;
            const pdf::Object* object = document.find(to_reader_object_id(*indirect));
            return object != nullptr ? object->as<pdf::Dictionary>() : nullptr;
        }
        // An inline page has no object id, so its findings carry none.
        const auto* direct = std::get_if<PageEntry::Direct>(&entry.value);
        return direct != nullptr ? direct->dictionary.get() : nullptr;
    }

    Result<void> inspect_pages() {
        // Without a page table, no page checks run.
        if (!pages) return {};
        // Page numbers in findings are 1-based table positions.
        std::uint64_t number = 0;
        for (const PageEntry& entry : *pages) {
            ++number;
            std::optional<PdfObjectId> id;
            const pdf::Dictionary* page = page_dictionary(entry, id);
            // A page that is not a dictionary is skipped but still counted, so later numbers stay
            // aligned with the table.
            if (page == nullptr) continue;
            if (contains_key(*page, "PresSteps")) {
                summary.pages_with_pres_steps.push_back(finding(format("page {} contains /PresSteps", number), id));
            }
            for (std::string_view box : page_boxes) {
                // Each box is looked up on the page and then its ancestors; an error from the
                // /Parent walk ends the run.
                VASKEL_TRY(value, inherited_entry(*page, box));
                if (*value == nullptr) continue;
                VASKEL_TRY(resolved_box, resolved(**value));
                // A box that is absent or resolves to null gives no finding.
                if (*resolved_box == nullptr) continue;
                // Example: [0 0 612 792] gives 612 by 792 and passes, while [0 0 2 792] fails on
                // its width of 2.
                if (!is_valid_box(**resolved_box)) {
                    summary.invalid_page_boundaries.push_back(
                        finding(format("page {} has an invalid /{} size", number, box), id));
                }
            }
        }
        return {};
    }

    // The entry of the page or of its nearest ancestor that has it. Each
    // parent met by reference is remembered: meeting it again is a cycle.
    Result<const pdf::Object*> inherited_entry(const pdf::Dictionary& page, std::string_view key) {
        const pdf::Dictionary* node = &page;
        Visited parents;
        std::uint64_t steps = 0;
        while (true) {
            // The first node that has the key answers, so a page's own box hides any inherited
            // one.
            if (contains_key(*node, key)) return node->get(key);
            const pdf::Object* parent = node->get("Parent");
            if (parent == nullptr) return nullptr;
            // Apart from the cycle check, at most max_reference_depth parent steps are taken; a
            // longer chain ends with the reference-depth error.
            if (steps >= max_depth()) return std::unexpected(PdfError::reference_depth(max_depth()));
            ++steps;
            // Only parents met by reference can be remembered; a direct /Parent has no id to
            // compare.
            if (const auto id = reference_id(*parent); id && !parents.insert(*id)) {
                return std::unexpected(PdfError::reference_depth(max_depth()));
            }
            VASKEL_TRY(resolved_parent, resolved(*parent));
            node = dictionary_of(*resolved_parent);
            // A /Parent that does not resolve to a dictionary or stream ends the search with no
            // entry.
            if (node == nullptr) return nullptr;
        }
    }

    static bool is_valid_box(const pdf::Object& box) {
        const auto* array = box.as<pdf::Array>();
        // A box that is not a four-element array is invalid outright.
        if (array == nullptr || array->items.size() != 4) return false;
        float values[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const auto number = box_number(array->items[i]);
            if (!number) return true;  // a non-numeric element is not judged
            values[i] = *number;
        }
        // fabs makes corner order irrelevant: [612 0 0 792] has the same width as [0 0 612 792].
        const float width = std::fabs(values[2] - values[0]);
        const float height = std::fabs(values[3] - values[1]);
        return side_in_range(width) && side_in_range(height);
    }

    // --- 4. to 7. catalog entries ------------------------------------------------------

    Result<void> inspect_catalog_entries(const pdf::Dictionary* names) {
        // Every catalog-entry finding points at the catalog, except the /Perms one, which prefers
        // the /Perms reference.
        const std::optional<PdfObjectId> catalog_id = summary.catalog_id;
        if (contains_key(catalog, "Requirements")) {
            summary.catalog_with_requirements.push_back(finding("document catalog contains /Requirements", catalog_id));
        }
        // /AlternatePresentations is looked for in /Names, and only when /Names resolved to a
        // dictionary.
        if (names != nullptr && contains_key(*names, "AlternatePresentations")) {
            summary.catalog_with_alternate_presentations.push_back(
                finding("document name dictionary contains /AlternatePresentations", catalog_id));
        }
        // A reference is not followed: only a direct false (or null) passes.
        if (const pdf::Object* needs_rendering = catalog.get("NeedsRendering");
            needs_rendering != nullptr && !needs_rendering->is_null()) {
            const auto* flag = needs_rendering->as<bool>();
            if (flag == nullptr || *flag) {
                summary.catalog_with_needs_rendering.push_back(
                    finding("document catalog contains a non-false /NeedsRendering value", catalog_id));
            }
        }

        VASKEL_TRY(perms_object, resolved_entry(document, catalog, "Perms", max_depth()));
        if (const pdf::Dictionary* perms = dictionary_of(*perms_object)) {
            // A /DocMDP key starts a walk over every object for signature references before the
            // key check; an error there ends the run.
            if (perms->contains("DocMDP")) VASKEL_TRY_VOID(inspect_signature_references());
            // At most one finding: the loop stops at the first key that is neither /UR3 nor
            // /DocMDP.
            for (const pdf::DictEntry& entry : perms->entries) {
                if (entry.key != "UR3" && entry.key != "DocMDP") {
                    // When /Perms is direct, reference_id gives nothing and the catalog id is used
                    // instead.
                    const auto perms_id = reference_id(catalog.get("Perms"));
                    summary.permissions_with_invalid_keys.push_back(
                        finding("permissions dictionary contains a key other than /UR3 or /DocMDP",
                                perms_id ? perms_id : catalog_id));
                    break;
                }
            }
        }

        VASKEL_TRY(acro_form_object, resolved_entry(document, catalog, "AcroForm", max_depth()));
        if (const pdf::Dictionary* acro_form = dictionary_of(*acro_form_object)) {
            if (contains_key(*acro_form, "XFA")) {
                summary.acro_forms_with_xfa.push_back(finding("the catalog AcroForm contains /XFA", catalog_id));
            }
        }
        return {};
    }

    // Signature reference dictionaries with digest keys, which DocMDP forbids.
    Result<void> inspect_signature_references() {
        // Every top-level plain dictionary is examined, not only those reachable from a signature;
        // streams are skipped because only plain dictionaries are taken.
        for (const auto& [reader_id, object] : document.objects) {
            const auto* dictionary = object.as<pdf::Dictionary>();
            if (dictionary == nullptr) continue;
            VASKEL_TRY(references, resolved_entry(document, *dictionary, "Reference", max_depth()));
            const auto* array = *references != nullptr ? (*references)->as<pdf::Array>() : nullptr;
            // Objects without a /Reference array are ignored.
            if (array == nullptr) continue;
            for (const pdf::Object& element : array->items) {
                VASKEL_TRY(reference, resolved(element));
                const pdf::Dictionary* reference_dictionary = dictionary_of(*reference);
                if (reference_dictionary == nullptr) continue;
                // One finding per reference dictionary with any of the three keys. Each finding
                // points at the object holding the /Reference array, so one object can yield
                // several.
                if (reference_dictionary->contains("DigestLocation") || reference_dictionary->contains("DigestMethod") ||
                    reference_dictionary->contains("DigestValue")) {
                    summary.signature_refs_with_digest_keys.push_back(
                        finding("signature reference contains a forbidden digest key in the presence of DocMDP",
                                to_pdf_object_id(reader_id)));
                }
            }
        }
        return {};
    }

    // --- 8. associated files ---------------------------------------------------------

    Result<void> collect_associated_file_spec_ids(const pdf::Dictionary& dictionary) {
        // Only object ids are recorded: the /AF value itself when it is a reference, and each
        // referenced element of the array it resolves to. Direct specifications inside /AF have no
        // id and can never match.
        const pdf::Object* value = dictionary.get("AF");
        if (value == nullptr) return {};
        if (const auto id = reference_id(*value)) associated.insert(*id);
        VASKEL_TRY(resolved_value, resolved(*value));
        if (const auto* array = *resolved_value != nullptr ? (*resolved_value)->as<pdf::Array>() : nullptr) {
            for (const pdf::Object& element : array->items) {
                if (const auto id = reference_id(element)) associated.insert(*id);
            }
        }
        return {};
    }

    Result<void> collect_associated_files() {
        // The catalog, each page and its annotations, and then every top-level object are
        // searched. Inline pages and inline annotations are not top-level objects, which is why
        // they are searched separately.
        VASKEL_TRY_VOID(collect_associated_file_spec_ids(catalog));
        if (pages) {
            for (const PageEntry& entry : *pages) {
                std::optional<PdfObjectId> id;
                const pdf::Dictionary* page = page_dictionary(entry, id);
                if (page == nullptr) continue;
                VASKEL_TRY_VOID(collect_associated_file_spec_ids(*page));
                VASKEL_TRY(annotations, resolved_entry(document, *page, "Annots", max_depth()));
                const auto* array = *annotations != nullptr ? (*annotations)->as<pdf::Array>() : nullptr;
                if (array == nullptr) continue;
                for (const pdf::Object& element : array->items) {
                    VASKEL_TRY(annotation, resolved(element));
                    if (const pdf::Dictionary* dictionary = dictionary_of(*annotation)) {
                        VASKEL_TRY_VOID(collect_associated_file_spec_ids(*dictionary));
                    }
                }
            }
        }
        for (const auto& [reader_id, object] : document.objects) {
            // Streams are included through dictionary_of, so an /AF on a stream dictionary counts
            // too.
            if (const pdf::Dictionary* dictionary = dictionary_of(&object)) {
                VASKEL_TRY_VOID(collect_associated_file_spec_ids(*dictionary));
            }
        }
        return {};
    }

    // --- 9. embedded-file specifications ---------------------------------------------

    Result<void> inspect_embedded_file_specs() {
        // The /AF set must be complete before the walk below asks whether each specification is
        // associated, so it is gathered first.
        if (demands_associated_files()) VASKEL_TRY_VOID(collect_associated_files());
        // Only top-level objects whose dictionary has /EF are judged; a specification written
        // inline inside another object is not visited here.
        for (const auto& [reader_id, object] : document.objects) {
            const pdf::Dictionary* file_spec = dictionary_of(&object);
            if (file_spec == nullptr || !contains_key(*file_spec, "EF")) continue;
            const PdfObjectId id = to_pdf_object_id(reader_id);
            // Presence only: an empty /F or /UF passes here and is left to the non-empty check
            // below.
            if (demands(feature::file_spec_names_present) && !(contains_key(*file_spec, "F") && contains_key(*file_spec, "UF"))) {
                summary.file_specs_missing_f_or_uf.push_back(
                    finding("embedded-file specification is missing /F or /UF", id));
            }
            if (demands(feature::file_spec_names_non_empty)) {
                VASKEL_TRY(names_non_empty, has_non_empty_f_and_uf(*file_spec));
                if (!*names_non_empty) {
                    summary.file_specs_missing_or_empty_f_or_uf.push_back(
                        finding("embedded-file specification is missing or has an empty /F or /UF", id));
                }
            }
            if (demands_associated_files()) {
                // The relationship counts as missing both when /AFRelationship is absent and when
                // it does not resolve to a name.
                VASKEL_TRY(relationship, resolved_name(document, *file_spec, "AFRelationship", max_depth()));
                if (!*relationship) {
                    summary.file_specs_missing_af_relationship.push_back(
                        finding("associated-file specification is missing /AFRelationship", id));
                }
                // Matched by object id against the set gathered above.
                if (!associated.contains(id)) {
                    summary.file_specs_not_associated.push_back(
                        finding("embedded-file specification is not referenced by an /AF association", id));
                }
            }
            // The MIME and embedded-PDF checks are reached only when this bit is demanded in
            // addition to their own bits.
            if (demands(feature::file_spec_names_present)) VASKEL_TRY_VOID(inspect_embedded_streams(*file_spec, id));
        }
        return {};
    }

    Result<void> inspect_embedded_streams(const pdf::Dictionary& file_spec, PdfObjectId id) {
        VASKEL_TRY(ef_object, resolved_entry(document, file_spec, "EF", max_depth()));
        const pdf::Dictionary* ef = dictionary_of(*ef_object);
        if (ef == nullptr) return {};
        // /F and /UF in /EF are checked separately, so a bad stream listed under both keys gives
        // two findings.
        for (std::string_view key : {std::string_view("F"), std::string_view("UF")}) {
            const pdf::Object* value = ef->get(key);
            if (value == nullptr) continue;
            const auto target_id = reference_id(*value);
            // A reference to an object the document does not contain is skipped without any
            // finding.
            if (target_id && document.find(to_reader_object_id(*target_id)) == nullptr) continue;
            VASKEL_TRY(target, resolved(*value));
            // A target that is not a stream gives null here, which fails both checks below.
            const auto* stream = *target != nullptr ? (*target)->as<pdf::Stream>() : nullptr;
            if (demands_associated_files()) {
                bool valid = false;
                if (stream != nullptr) {
                    VASKEL_TRY(subtype, resolved_name(document, stream->dict, "Subtype", max_depth()));
                    // Example: application/pdf passes, while a missing /Subtype or text/ fails.
                    valid = *subtype && is_mime_type(**subtype);
                }
                if (!valid) {
                    summary.embedded_files_with_invalid_mime.push_back(
                        finding(format("embedded-file stream /{} has no valid MIME /Subtype", key), id));
                }
            }
            if (demands(feature::embedded_pdf_validation)) {
                // A validator safety-limit error or a decode-limit error ends the run; other
                // failures come back as a false answer.
                VASKEL_TRY(conforms, embedded_pdf_conforms(stream, target_id));
                if (!*conforms) {
                    summary.embedded_files_not_pdfa.push_back(finding(
                        format("embedded-file stream /{} is not a valid PDF/A-1 or PDF/A-2 document", key), id));
                }
            }
        }
        return {};
    }

    // Whether an embedded stream is a PDF file that conforms to PDF/A-1b or,
    // failing that, to PDF/A-2b. A stream object is validated once.
    Result<bool> embedded_pdf_conforms(const pdf::Stream* stream, std::optional<PdfObjectId> stream_id) {
        // A non-stream is never a conforming PDF.
        if (stream == nullptr) return false;
        if (stream_id) {
            if (const auto known = embedded_pdf_answers.find(*stream_id); known != embedded_pdf_answers.end()) {
                return known->second;
            }
        }
        // Only answers are cached; an error propagates and nothing is stored.
        VASKEL_TRY(answer, validate_embedded_stream(*stream));
        // Direct streams have no id and are validated each time they are met.
        if (stream_id) embedded_pdf_answers.emplace(*stream_id, *answer);
        return *answer;
    }

    Result<bool> validate_embedded_stream(const pdf::Stream& stream) {
        auto decoded = pdf::decode_stream(document, stream, limits.max_decoded_stream_size);
        if (!decoded) {
            // Decoded data over max_decoded_stream_size becomes an error that ends the whole run;
            // any other decode failure just counts as not conforming.
            if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
                return std::unexpected(PdfError::content_decode_limit(limits.max_decoded_stream_size));
            }
            return false;
        }
        const std::string& bytes = *decoded;
        // The decoded bytes must start with %PDF-; shorter data fails.
        if (bytes.size() < 5 || std::string_view(bytes).substr(0, 5) != "%PDF-") return false;
        // Without a validator, no embedded file conforms.
        if (!validate_embedded) return false;
        // PDF/A-1b is tried first and PDF/A-2b only when it answers false; a safety-limit error
        // from either ends the run.
        for (ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b}) {
            VASKEL_TRY(conforms, validate_embedded(bytes, profile));
            if (*conforms) return true;
        }
        return false;
    }

    // --- the whole run -------------------------------------------------------------

    Result<void> run() {
        // /Names is resolved once and shared by the embedded-files and catalog-entry steps; a null
        // result means neither looks inside /Names.
        VASKEL_TRY(names, names_dictionary());
        // Each step's error stops the run, and findings appended before it remain in the caller's
        // summary.
        VASKEL_TRY_VOID(inspect_embedded_files(*names));
        VASKEL_TRY_VOID(inspect_optional_content());
        VASKEL_TRY_VOID(inspect_pages());
        VASKEL_TRY_VOID(inspect_catalog_entries(*names));
        // The object walk runs last and only under its own bit; it also carries the /AF, MIME and
        // embedded-PDF checks.
        if (demands(feature::embedded_file_object_walk)) VASKEL_TRY_VOID(inspect_embedded_file_specs());
        return {};
    }
};

}  // namespace

// Adds the id of every reference found at any nesting depth of the array. Other items are skipped,
// and arrays reached through a reference are not followed.
void collect_object_references(const pdf::Array& array, std::set<PdfObjectId>& ids) {
    // An explicit stack: nested arrays are walked without recursion.
    std::vector<const pdf::Array*> pending{&array};
    // Arrays are visited last-in first-out, which does not matter because the ids go into a set.
    while (!pending.empty()) {
        const pdf::Array* current = pending.back();
        pending.pop_back();
        for (const pdf::Object& item : current->items) {
            if (const auto id = reference_id(item)) {
                ids.insert(*id);
            } else if (const auto* nested = item.as<pdf::Array>()) {
                pending.push_back(nested);
            }
        }
    }
}

// Runs one Inspector over the given catalog, appending its findings to `summary`.
Result<void> inspect_catalog_features(const pdf::Document& document, const pdf::Dictionary& catalog,
                                      const SafetyLimits& limits, const std::optional<std::vector<PageEntry>>& pages,
                                      FeatureDemand demand, const EmbeddedPdfValidator& validate_embedded,
                                      DocumentFeatureSummary& summary) {
    // The trailing initializers give an empty name-tree path, a zero node count, an empty /AF set
    // and an empty answer cache.
    Inspector inspector{document, catalog, limits, pages, demand, validate_embedded, summary, {}, 0, {}, {}};
    return inspector.run();
}

}  // namespace vaskel::document_features

namespace vaskel {

bool document_features::is_mime_type(std::string_view bytes) {
    // Only the first slash splits type from subtype; any later slash fails the character check.
    const std::size_t slash = bytes.find('/');
    // Example: /pdf and text/ both fail because one side is empty.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == bytes.size()) return false;
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.' || c == '_';
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Example: application/pdf passes, while application/x pdf fails on the space.
        if (i != slash && !allowed(bytes[i])) return false;
    }
    return true;
}

}  // namespace vaskel
