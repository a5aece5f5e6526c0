// The structure-tree walk: the catalog's language and tree root, the role
// map, and every structure element in document order with the PDF/UA
// element rules, the language checks and what the content walk learns from
// the tree.
//
// The walk keeps its own stack instead of recursing. It is bounded by
// max_reference_depth (depth of nested kids), max_object_count (kids
// visited) and a set of the elements on the current path: an element that
// contains itself is an error, while an element listed by two parents is
// simply visited twice.

#include <algorithm>

#include "engine/catalog.hpp"
#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "structure/elements.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace structure {

namespace {

// What an element hands to its kids.
struct Context {
    // The standard type of the element whose /K produced this context. It is empty for the tree
    // root's kids and for kids of an element whose /S did not resolve. It is handed to the element
    // checks as the parent's type.
    std::optional<std::string> parent_standard_type;
    // The element's own /Pg or, without one, the nearest ancestor's. Bare MCIDs among the kids are
    // recorded against it, and an MCR without /Pg falls back to it.
    std::optional<PdfObjectId> page;
    // Set once the element or any ancestor has a /Lang key. The root context starts false, so the
    // catalog's /Lang does not set it here.
    bool has_lang = false;
};

// Either a kid still to visit or, with `kid` null, a marker that removes `leave` from the path
// once the element's kids have all been popped.
struct Frame {
    const pdf::Object* kid = nullptr;  // null: leave the element `leave`
    std::uint64_t depth = 0;
    // An index rather than a pointer, because `contexts` only grows and a push can reallocate it.
    // Every index handed out stays valid for the whole walk.
    std::size_t context = 0;  // index in Walk::contexts
    std::optional<PdfObjectId> leave;
};

// The iterative walk: a LIFO stack of frames, a growing list of inherited contexts, and the set of
// element ids on the current path. Results go only into `summary`.
struct Walk {
    const pdf::Document& document;
    const SafetyLimits& limits;
    const StructureDemand& demand;
    const StandardTypeResolver& resolver;
    StructureTreeSummary& summary;

    std::vector<Frame> stack;
    std::vector<Context> contexts;
    std::set<PdfObjectId> path;  // elements being walked, by id
    // Counts every frame that reaches kid_step, including arrays, bare MCIDs and MCR/OBJR
    // dictionaries, not just elements.
    std::uint64_t visits = 0;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }

    // Seeds one empty context and the root's /K at depth 0, then pops until empty. An element
    // pushes its leave marker before its kids frame, so the marker is popped only after the whole
    // subtree.
    Result<void> run(const pdf::Object& root_kids) {
        contexts.push_back(Context{});
        stack.push_back(Frame{&root_kids, 0, 0, std::nullopt});
        while (!stack.empty()) {
            // Taken by value because kid_step pushes onto `stack`, which can reallocate and would
            // leave a reference to the back dangling.
            const Frame frame = stack.back();
            stack.pop_back();
            if (frame.kid == nullptr) {
                if (frame.leave) path.erase(*frame.leave);
                continue;
            }
            VASKEL_TRY(done, kid_step(frame));
        }
        // When numbered headings were seen during the walk, the plain H headings collected are
        // reported under the H-with-Hn list instead. The source is cleared because a moved-from
        // vector's contents are unspecified.
        if (summary.uses_hn) {
            summary.heading_elements_with_h_in_presence_of_hn = std::move(summary.h_heading_elements);
            summary.h_heading_elements.clear();
        }
        return {};
    }

    // Records (page, MCID) only when a page is known and the element or an ancestor has /Lang.
    // Without a page nothing is recorded.
    void record_marked_content(std::size_t context_index, std::optional<PdfObjectId> page, std::int64_t mcid) {
        const Context& context = contexts[context_index];
        if (!page) return;
        if (context.has_lang) summary.tagged_text_language.emplace(*page, mcid);
    }

    Result<void> kid_step(const Frame& frame) {
        // Depth is checked before the visit is counted, so a frame that is too deep fails without
        // adding to `visits`.
        if (frame.depth > limits.max_reference_depth) {
            return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
        }
        // A saturating add, so the counter cannot wrap past max_object_count.
        visits = saturating_add(visits, 1);
        if (visits > limits.max_object_count) {
            return std::unexpected(PdfError::too_many_objects(visits, limits.max_object_count));
        }
        VASKEL_TRY(resolved, resolve_optional(document, *frame.kid, max_depth()));
        const pdf::Object* kid = *resolved;
        // A kid that resolves to nothing is skipped quietly.
        if (kid == nullptr) return {};
        if (const auto* array = kid->as<pdf::Array>()) {
            // Items are pushed in reverse so the first item is popped first, keeping document
            // order. They share the array's context and sit one level deeper.
            for (auto it = array->items.rbegin(); it != array->items.rend(); ++it) {
                stack.push_back(Frame{&*it, frame.depth + 1, frame.context, std::nullopt});
            }
            return {};
        }
        // A bare integer kid is an MCID on the inherited page.
        if (const auto* mcid = kid->as<std::int64_t>()) {
            record_marked_content(frame.context, contexts[frame.context].page, *mcid);
            return {};
        }
        const auto* dictionary = kid->as<pdf::Dictionary>();
        if (dictionary == nullptr) return {};
        // Marked-content and object references link content and objects to
        // the element that lists them; they are not elements themselves.
        // Annotations and fields find their element through the parent tree
        // (ElementLookup), so an object reference adds nothing here.
        VASKEL_TRY(type, resolved_name(document, *dictionary, "Type", max_depth()));
        // A marked-content reference uses its own /Pg when that is a reference and the inherited
        // page otherwise. An MCR without /MCID records nothing.
        if (*type == "MCR") {
            std::optional<PdfObjectId> page = reference_id(dictionary->get("Pg"));
            if (!page) page = contexts[frame.context].page;
            VASKEL_TRY(mcid, resolved_integer(document, *dictionary, "MCID", max_depth()));
            if (*mcid) record_marked_content(frame.context, page, **mcid);
            return {};
        }
        if (*type == "OBJR") return {};
        // Only a kid written as an indirect reference has an id. Direct dictionaries are walked
        // but never enter `path`.
        const std::optional<PdfObjectId> id = reference_id(*frame.kid);
        if (id) {
            // The id is already on the current path, so the element is its own ancestor. This is
            // reported as a reference-depth error. The same id reached through a second parent is
            // no longer on the path and is walked again.
            if (!path.insert(*id).second) {
                // The element contains itself.
                return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
            }
            // Pushed before element() pushes the kids frame, so it sits below the kids and is
            // popped after them.
            stack.push_back(Frame{nullptr, frame.depth, frame.context, id});
        }
        return element(*dictionary, id, frame);
    }

    Result<void> element(const pdf::Dictionary& dictionary, std::optional<PdfObjectId> id, const Frame& frame) {
        const std::size_t context_index = frame.context;
        // 1. /Lang against the grammars.
        const std::pair<bool, std::pair<LanguageGrammar, std::vector<RuleFailure>*>> grammars[] = {
            {demand.language_tags_pdfa, {LanguageGrammar::General, &summary.language_failures}},
            {demand.language_tags_pdfa, {LanguageGrammar::PdfA23, &summary.language_failures_pdfa23}},
            {demand.language_tags_pdfua, {LanguageGrammar::PdfUa1, &summary.language_failures_pdfua1}},
        };
        for (const auto& [wanted, check] : grammars) {
            if (!wanted) continue;
            auto found = inspect_dictionary_with(document, max_depth(), dictionary, "structure element", id, check.first);
            if (found) check.second->push_back(std::move(*found));
        }
        // 2. The type name.
        VASKEL_TRY(name, resolved_name(document, dictionary, "S", max_depth()));
        if (*name) {
            summary.structure_types.emplace(**name);
            // A name whose lossy UTF-8 decoding differs from its bytes is not valid UTF-8.
            if (demand.type_names_utf8 && utf8_lossy(**name) != **name) {
                summary.invalid_unicode_structure_types.push_back(
                    RuleFailure{"a structure element /S name is not valid UTF-8", id});
            }
        }
        // 3, 4. The parent entry and the standard type.
        std::optional<std::string> standard_type;
        if (*name) {
            if (auto resolved = resolver.resolve(**name)) standard_type = std::string(*resolved);
        }
        // A missing /S, or one the role map cannot bring to a standard type, marks the whole tree
        // as having an unmapped type.
        if (!standard_type) summary.has_unmapped_type = true;
        const Context context = contexts[context_index];
        if (demand.element_rules) {
            ElementChecks checks{document, limits, resolver, summary};
            VASKEL_TRY(checked, checks.check(dictionary, id, standard_type, context.parent_standard_type));
        }
        // 5. What the kids inherit, the language of alternate texts.
        const bool own_lang = contains_key(dictionary, "Lang");
        std::optional<PdfObjectId> page = reference_id(dictionary.get("Pg"));
        if (!page) page = context.page;
        // Alternate-text language failures arise only when neither the element nor any ancestor
        // has /Lang. Each of /ActualText, /Alt and /E that resolves to a string adds one failure;
        // values of other types are ignored.
        if (demand.element_rules && !own_lang && !context.has_lang) {
            const std::pair<std::string_view, std::vector<RuleFailure>*> texts[] = {
                {"ActualText", &summary.actual_text_language_failures},
                {"Alt", &summary.alt_text_language_failures},
                {"E", &summary.expansion_text_language_failures},
            };
            for (const auto& [key, list] : texts) {
                VASKEL_TRY(value, resolved_entry(document, dictionary, key, max_depth()));
                if (*value != nullptr && (*value)->is<pdf::String>()) {
                    list->push_back(RuleFailure{
                        format("a structure element /{} string has no local, inherited, or catalog /Lang", key), id});
                }
            }
        }
        const pdf::Object* kids = dictionary.get("K");
        // An element without /K has no kids, and no context is pushed for it.
        if (kids == nullptr) return {};
        // Each element with kids gets a fresh context. Its kids frame is one level deeper and
        // points at that context.
        contexts.push_back(Context{standard_type, page, own_lang || context.has_lang});
        stack.push_back(Frame{kids, frame.depth + 1, contexts.size() - 1, std::nullopt});
        return {};
    }
};

// Role-map entries whose value resolves to a name.
Result<RoleMap> read_role_map(const pdf::Document& document, const pdf::Dictionary& root, std::uint64_t max_depth) {
    RoleMap mappings;
    VASKEL_TRY(role_map, resolved_entry(document, root, "RoleMap", max_depth));
    const auto* dictionary = *role_map != nullptr ? (*role_map)->as<pdf::Dictionary>() : nullptr;
    if (dictionary == nullptr) return mappings;
    for (const pdf::DictEntry& entry : dictionary->entries) {
        VASKEL_TRY(value, resolve_optional(document, entry.value, max_depth));
        const auto* name = *value != nullptr ? (*value)->as<pdf::Name>() : nullptr;
        // A key written twice maps as its last entry, as the reader reads it.
        if (name != nullptr) mappings.insert_or_assign(entry.key, name->bytes);
    }
    return mappings;
}

}  // namespace

// Runs in a fixed order: catalog /Lang checks, then presence and validity of StructTreeRoot, then
// the role map, then the walk. Each step returns early with whatever the summary holds so far.
Result<StructureTreeSummary> inspect(const pdf::Document& document, const SafetyLimits& limits,
                                     const StructureDemand& demand) {
    StructureTreeSummary summary;
    VASKEL_TRY(found, resolve_catalog(document, limits));
    // Without a catalog the summary keeps all its defaults.
    if (!*found) return summary;
    const pdf::Dictionary& catalog = *(*found)->dictionary;
    const std::optional<PdfObjectId> catalog_id = (*found)->object_id;
    const std::uint64_t max_depth = limits.max_reference_depth;

    const std::pair<bool, std::pair<LanguageGrammar, std::vector<RuleFailure>*>> grammars[] = {
        {demand.language_tags_pdfa, {LanguageGrammar::General, &summary.language_failures}},
        {demand.language_tags_pdfa, {LanguageGrammar::PdfA23, &summary.language_failures_pdfa23}},
        {demand.language_tags_pdfua, {LanguageGrammar::PdfUa1, &summary.language_failures_pdfua1}},
    };
    for (const auto& [wanted, check] : grammars) {
        if (!wanted) continue;
        auto failure = inspect_dictionary_with(document, max_depth, catalog, "document catalog", catalog_id, check.first);
        if (failure) check.second->push_back(std::move(*failure));
    }

    // `present` needs only the key. `valid` further needs the entry to resolve to a dictionary.
    summary.present = contains_key(catalog, "StructTreeRoot");
    if (!summary.present) return summary;
    summary.root_object_id = reference_id(catalog.get("StructTreeRoot"));
    VASKEL_TRY(root_object, resolved_entry(document, catalog, "StructTreeRoot", max_depth));
    const auto* root = *root_object != nullptr ? (*root_object)->as<pdf::Dictionary>() : nullptr;
    summary.valid = root != nullptr;
    // With the walk not demanded, neither the role map nor any element is read.
    if (root == nullptr || !demand.walk) return summary;

    VASKEL_TRY(mappings, read_role_map(document, *root, max_depth));
    summary.role_map = std::move(*mappings);
    for (const auto& [key, value] : summary.role_map) {
        // Only a standard type mapped to a different name counts as a remap. For example, /P
        // mapped to /P does not set the flag, but /P mapped to /Span does.
        if (is_standard_structure_type(key) && value != key) summary.role_map_has_standard_remap = true;
    }
    // The resolver is bounded by max_object_count and reports on its own whether the map has a
    // cycle.
    const StandardTypeResolver resolver(summary.role_map, limits.max_object_count);
    summary.role_map_has_cycle = resolver.has_cycle();

    const pdf::Object* kids = root->get("K");
    if (kids == nullptr) return summary;
    Walk walk{document, limits, demand, resolver, summary, {}, {}, {}, 0};
    // The root's id starts on the path, so any element that lists the root among its descendants
    // fails as a self-containing element.
    if (summary.root_object_id) walk.path.insert(*summary.root_object_id);
    VASKEL_TRY(walked, walk.run(*kids));
    return summary;
}

}  // namespace structure

}  // namespace vaskel
