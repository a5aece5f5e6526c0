// The action inspector: every place the document can trigger an action (the
// catalog's /OpenAction and /AA, outline items, page /AA, annotation /A and
// /AA, form field /AA, and the /Next chains below them), each action object
// inspected once.

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "interactive/interactive.hpp"
#include "interactive/walks.hpp"

namespace vaskel {

namespace {

using interactive::dictionary_of;
using interactive::has_value;
using interactive::Location;

// The action types PDF/A-1 permits; a /S outside this list, or no /S at all, is recorded in
// invalid_action_types.
constexpr std::array<std::string_view, 6> pdfa1_action_types = {"GoTo", "GoToR", "Thread", "URI", "Named",
                                                                 "SubmitForm"};
// The PDF/A-1 list with GoToE added, used for invalid_action_types_pdfa2.
constexpr std::array<std::string_view, 7> pdfa2_action_types = {"GoTo",  "GoToR", "GoToE",     "Thread",
                                                                 "URI",   "Named", "SubmitForm"};
// The only /N values accepted for a Named action.
constexpr std::array<std::string_view, 4> permitted_named_actions = {"NextPage", "PrevPage", "FirstPage", "LastPage"};

// A missing name never matches, so an absent /S or /N is treated the same as a forbidden one.
template <std::size_t N>
bool one_of(const std::optional<std::string_view>& name, const std::array<std::string_view, N>& names) {
    if (!name) return false;
    for (std::string_view candidate : names) {
        if (candidate == *name) return true;
    }
    return false;
}

// Holds the walk's shared state. The id sets make sure each indirect action, annotation, outline
// item and media clip is inspected once for the whole run, which also ends cycles through /Next,
// /First or shared references. Direct objects have no id and are inspected wherever they appear.
// The first path that reaches an object supplies the location in its findings, so the visiting
// order in run matters.
struct Inspector {
    const pdf::Document& document;
    const std::vector<PageEntry>& pages;
    const SafetyLimits& limits;
    ActionSummary summary;
    std::set<PdfObjectId> actions;
    std::set<PdfObjectId> annotations;
    std::set<PdfObjectId> outline_items;
    std::set<PdfObjectId> media_clips;
    interactive::FindingRecorder recorder;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }

    // Every location-based finding goes through the recorder, together with its list, location,
    // suffix and id.
    void record(std::vector<RuleFailure>& list, const Location& location, std::string_view suffix,
                std::optional<PdfObjectId> id) {
        recorder.add(list, location, suffix, id);
    }

    // The order is: the catalog /AA flag, /OpenAction, the catalog /AA actions, the outline tree,
    // the pages with their annotations, then the AcroForm fields. A missing catalog skips the
    // catalog, outline and form parts, but the pages are still inspected.
    Result<void> run() {
        VASKEL_TRY(catalog, resolve_catalog(document, limits));
        const pdf::Dictionary* catalog_dictionary = *catalog ? (*catalog)->dictionary : nullptr;
        if (catalog_dictionary != nullptr) {
            const pdf::Dictionary& root = *catalog_dictionary;
            // The catalog /AA is flagged as a whole, apart from the actions inside it. Those
            // actions are inspected at depth 0, like every other entry point.
            if (has_value(root, "AA")) {
                summary.catalog_with_additional_actions.push_back(
                    RuleFailure{"document catalog contains /AA", (*catalog)->object_id});
            }
            if (const pdf::Object* open = root.get("OpenAction")) {
                VASKEL_TRY(done, inspect_action(*open, Location::root("catalog /OpenAction"), 0));
            }
            if (const pdf::Object* aa = root.get("AA")) {
                VASKEL_TRY(done, inspect_additional_actions(*aa, Location::root("catalog /AA"), 0));
            }
            VASKEL_TRY(outlines, resolved_entry(document, root, "Outlines", max_depth()));
            if (const pdf::Dictionary* outline_root = dictionary_of(*outlines)) {
                if (const pdf::Object* first = outline_root->get("First")) {
                    VASKEL_TRY(done, inspect_outline(*first));
                }
            }
        }
        VASKEL_TRY(pages_done, inspect_pages());
        if (catalog_dictionary != nullptr) {
            // Only a dictionary AcroForm is walked; the callback runs once per field, with that
            // field's location and id.
            VASKEL_TRY(form, resolved_entry(document, *catalog_dictionary, "AcroForm", max_depth()));
            if (const auto* acro_form = *form != nullptr ? (*form)->as<pdf::Dictionary>() : nullptr) {
                VASKEL_TRY(fields_done, interactive::for_each_form_field(
                                            document, *acro_form, limits,
                                            [&](const pdf::Dictionary& field, const Location& location,
                                                std::optional<PdfObjectId> id) -> Result<void> {
                                                // Fields without /AA are skipped. A field with /AA
                                                // is flagged and its actions are inspected;
                                                // get("AA") is non-null because has_value has just
                                                // succeeded.
                                                if (!has_value(field, "AA")) return {};
                                                record(summary.fields_with_additional_actions, location,
                                                       " contains /AA", id);
                                                return inspect_additional_actions(
                                                    *field.get("AA"), Location::below(location, " /AA"), 0);
                                            }));
            }
        }
        return {};
    }

    // Walks the pages in list order, using 1-based page numbers in locations. A page whose
    // dictionary cannot be found is skipped rather than treated as an error.
    Result<void> inspect_pages() {
        std::set<PdfObjectId> seen;
        for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
            VASKEL_TRY(page_lookup, page_dictionary(document, pages[page_index], limits));
            if (*page_lookup == nullptr) continue;
            const pdf::Dictionary& page = **page_lookup;
            const std::size_t page_number = page_index + 1;
            if (has_value(page, "AA")) {
                // A page held directly rather than by reference reports no object id.
                const PdfObjectId* page_id = pages[page_index].indirect_id();
                summary.pages_with_additional_actions.push_back(
                    RuleFailure{format("page {} contains /AA", page_number),
                                page_id != nullptr ? std::optional<PdfObjectId>(*page_id) : std::nullopt});
                VASKEL_TRY(done, inspect_additional_actions(*page.get("AA"),
                                                            Location::root(format("page {} /AA", page_number)), 0));
            }
            // Passes the run-wide annotations set and the page's 0-based index to the annotation
            // walk; locations then use that walk's own index and page number.
            VASKEL_TRY(annotations_done,
                       interactive::for_each_annotation_of_page(
                           document, page, page_index, annotations, max_depth(),
                           [&](const PageAnnotation& found) -> Result<void> {
                               const pdf::Dictionary& annotation = *found.dictionary;
                               const Location location =
                                   Location::root(format("annotation {} on page {}", found.index, found.page_number));
                               VASKEL_TRY(subtype, resolved_name(document, annotation, "Subtype", max_depth()));
                               // Widgets are flagged simply for carrying /A or /AA, and their
                               // actions are still inspected below like any other annotation's. A
                               // missing Subtype never equals Widget.
                               if (*subtype == "Widget") {
                                   if (has_value(annotation, "A")) {
                                       record(summary.widgets_with_actions, location, " is a Widget containing /A",
                                              found.object_id);
                                   }
                                   if (has_value(annotation, "AA")) {
                                       record(summary.widgets_with_additional_actions, location,
                                              " is a Widget containing /AA", found.object_id);
                                   }
                               }
                               if (const pdf::Object* action = annotation.get("A")) {
                                   VASKEL_TRY(done, inspect_action(*action, Location::below(location, " /A"), 0));
                               }
                               if (const pdf::Object* aa = annotation.get("AA")) {
                                   VASKEL_TRY(done,
                                              inspect_additional_actions(*aa, Location::below(location, " /AA"), 0));
                               }
                               return {};
                           }));
        }
        return {};
    }

    // Each entry of an additional-actions dictionary is an action, at "{L} /{key}".
    Result<void> inspect_additional_actions(const pdf::Object& value, const Location& location, std::uint64_t depth) {
        // A missing, null or non-dictionary value inspects nothing. Every entry keeps the caller's
        // depth, so the entries of a page /AA are all inspected at depth 0.
        VASKEL_TRY(resolved, resolve_optional(document, value, max_depth()));
        const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        if (dictionary == nullptr) return {};
        for (const pdf::DictEntry& entry : dictionary->entries) {
            VASKEL_TRY(done, inspect_action(entry.value, Location::below(location, " /" + entry.key), depth));
        }
        return {};
    }

    // The outline items, depth first: an item, its /A, its children, then
    // its next sibling. Siblings are one level: they are walked in a loop,
    // and only nesting counts towards the depth limit.
    Result<void> inspect_outline(const pdf::Object& first) {
        struct Level {
            Location location;  // of the item being walked at this level
            const pdf::Object* next = nullptr;  // the item to walk next
            bool started = false;
        };
        // Levels live behind unique_ptr, so the reference to the top Level stays valid when a
        // child level is pushed and the vector grows.
        std::vector<std::unique_ptr<Level>> levels;
        levels.push_back(std::make_unique<Level>(Level{Location::root("outline item"), &first, false}));
        std::uint64_t items = 0;
        while (!levels.empty()) {
            Level& level = *levels.back();
            if (level.next == nullptr) {
                levels.pop_back();
                continue;
            }
            const pdf::Object& value = *level.next;
            // next is cleared before the item is read. An item that is null, not a dictionary or
            // already seen by id therefore ends its sibling chain, and the level is popped on the
            // next pass.
            level.next = nullptr;
            // Each further item on the same level extends the location with one more " sibling"
            // step.
            if (level.started) level.location = level.location.repeated(" sibling");
            level.started = true;
            // The top-level list is depth 0, and each nested /First adds one. Going past
            // max_reference_depth is an error, not a silent stop.
            const std::uint64_t depth = levels.size() - 1;
            if (depth > max_depth()) return std::unexpected(PdfError::reference_depth(max_depth()));

            VASKEL_TRY(resolved, resolve_optional(document, value, max_depth()));
            const auto* item = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
            if (item == nullptr) continue;
            const std::optional<PdfObjectId> id = reference_id(value);
            if (id && !outline_items.insert(*id).second) continue;
            // Counts the distinct items across the whole outline; more than max_object_count is an
            // error.
            if (++items > limits.max_object_count) {
                return std::unexpected(PdfError::too_many_objects(items, limits.max_object_count));
            }
            record(summary.outline_entries, level.location, " is an outline entry", id);
            if (const pdf::Object* action = item->get("A")) {
                // The item's action starts at the outline nesting depth, so deeply nested items
                // leave less room for /Next arrays.
                VASKEL_TRY(done, inspect_action(*action, Location::below(level.location, " /A"), depth));
            }
            // next is set before the child level is pushed. The child sits on top, so all of its
            // items finish before this level's next sibling is taken.
            level.next = item->get("Next");
            if (const pdf::Object* child = item->get("First")) {
                auto below = std::make_unique<Level>(
                    Level{Location::below(level.location, " child"), child, false});
                levels.push_back(std::move(below));
            }
        }
        return {};
    }

    // An action and everything chained to it through /Next. A /Next
    // dictionary continues the chain at the same depth; the elements of a
    // /Next array each start a chain one level deeper. The walk keeps its
    // own stack.
    Result<void> inspect_action(const pdf::Object& value, const Location& location, std::uint64_t depth) {
        // Pending entries point to locations: the first points to the caller's location, later
        // ones point into chain_locations. A deque keeps element addresses valid as it grows.
        struct Pending {
            const pdf::Object* value;
            const Location* location;
            std::uint64_t depth;
        };
        std::deque<Location> chain_locations;  // stable addresses for the pending entries
        std::vector<Pending> stack{{&value, &location, depth}};
        std::uint64_t inspected = 0;
        while (!stack.empty()) {
            const Pending current = stack.back();
            stack.pop_back();
            // Depth is checked when an entry is popped, so an over-deep /Next array element
            // returns an error even if it would have resolved to nothing.
            if (current.depth > max_depth()) return std::unexpected(PdfError::reference_depth(max_depth()));
            VASKEL_TRY(resolved, resolve_optional(document, *current.value, max_depth()));
            const pdf::Dictionary* action = dictionary_of(*resolved);
            if (action == nullptr) continue;
            const std::optional<PdfObjectId> id = reference_id(*current.value);
            // A repeated indirect action is skipped. This ends a /Next cycle such as A to B to A
            // at the second A.
            if (id && !actions.insert(*id).second) continue;
            // The count is per call, covering one entry action and all its chains.
            if (++inspected > limits.max_object_count) {
                return std::unexpected(PdfError::too_many_objects(inspected, limits.max_object_count));
            }
            VASKEL_TRY(done, inspect_one_action(*action, *current.location, id));

            // The resolved /Next decides the branch, but the entries pushed below use the
            // unresolved object, so reference_id still finds the indirect id for deduplication.
            VASKEL_TRY(next_lookup, resolved_entry(document, *action, "Next", max_depth()));
            const pdf::Object* next = *next_lookup;
            if (next == nullptr) continue;
            if (next->as<pdf::Dictionary>() != nullptr) {
                // One node per chain whose count grows, so a long chain costs
                // no text until a finding needs it.
                const Location& here = *current.location;
                // A chain of dictionaries keeps extending one node. When the current location is
                // already a /Next node it is repeated; otherwise a fresh node starts below the
                // current location.
                if (here.tail == " /Next" && here.head.empty()) {
                    chain_locations.push_back(here.repeated(" /Next"));
                } else {
                    chain_locations.push_back(Location::below(here, "").repeated(" /Next"));
                }
                // Keeps the current depth, because a dictionary /Next is a continuation, not
                // nesting.
                stack.push_back(Pending{action->get("Next"), &chain_locations.back(), current.depth});
            } else if (const auto* array = next->as<pdf::Array>()) {
                // Elements of a /Next array go one level deeper, each located as " /Next[k]".
                // Pushing then reversing leaves element 0 on top, so [a b c] is walked a, b, c.
                const std::size_t first_pending = stack.size();
                for (std::size_t k = 0; k < array->items.size(); ++k) {
                    chain_locations.push_back(Location::below(*current.location, format(" /Next[{}]", k)));
                    stack.push_back(Pending{&array->items[k], &chain_locations.back(), saturating_add(current.depth, 1)});
                }
                // The first element is walked first.
                std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_pending), stack.end());
            }
        }
        return {};
    }

    // A Rendition action gets its media clip checked and is also reported by both type lists,
    // since neither list contains Rendition. The two lists differ only in GoToE.
    Result<void> inspect_one_action(const pdf::Dictionary& action, const Location& location,
                                    std::optional<PdfObjectId> id) {
        VASKEL_TRY(type, resolved_name(document, action, "S", max_depth()));
        if (*type == "Rendition") {
            VASKEL_TRY(done, inspect_media_clip(action, location));
        }
        if (!one_of(*type, pdfa1_action_types)) {
            record(summary.invalid_action_types, location, " has a missing or forbidden /S", id);
        }
        if (!one_of(*type, pdfa2_action_types)) {
            record(summary.invalid_action_types_pdfa2, location, " has a missing or forbidden /S", id);
        }
        // A Named action needs /N to be one of the four page-navigation names.
        if (*type == "Named") {
            VASKEL_TRY(name, resolved_name(document, action, "N", max_depth()));
            if (!one_of(*name, permitted_named_actions)) {
                record(summary.invalid_named_actions, location, " has a missing or forbidden named action /N", id);
            }
        }
        // Only GoToR and SubmitForm actions have their /F file specification inspected.
        if (*type == "GoToR" || *type == "SubmitForm") {
            VASKEL_TRY(done, inspect_file_specification(action, location));
        }
        return {};
    }

    // Only a /F that resolves to a dictionary with a non-null /EF is examined; string file
    // specifications and those without EF add nothing.
    Result<void> inspect_file_specification(const pdf::Dictionary& action, const Location& location) {
        const pdf::Object* value = action.get("F");
        if (value == nullptr) return {};
        VASKEL_TRY(resolved, resolve_optional(document, *value, max_depth()));
        const auto* file_spec = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        if (file_spec == nullptr) return {};
        const std::optional<PdfObjectId> spec_id = reference_id(*value);
        const Location spec_location = Location::below(location, " /F");
        if (has_value(*file_spec, "EF")) {
            // Presence test: F and UF must both be present and non-null.
            if (!has_value(*file_spec, "F") || !has_value(*file_spec, "UF")) {
                record(summary.file_specs_missing_f_or_uf, spec_location,
                       " embedded-file specification is missing /F or /UF", spec_id);
            }
            // A stricter test feeding its own list: both F and UF must be non-empty strings. An
            // empty UF string passes the first check but fails this one.
            VASKEL_TRY(f, has_non_empty_string_entry(document, *file_spec, "F", max_depth()));
            VASKEL_TRY(uf, has_non_empty_string_entry(document, *file_spec, "UF", max_depth()));
            if (!*f || !*uf) {
                record(summary.file_specs_missing_or_empty_f_or_uf, spec_location,
                       " embedded-file specification is missing or has an empty /F or /UF", spec_id);
            }
            // The same test as file_spec::inspect, with the location written
            // out only when the list needs it.
            record(summary.file_specs_with_embedded_files, spec_location, " contains an EF entry", spec_id);
        }
        return {};
    }

    // Follows /R to a rendition whose /S is MR, then that rendition's /C media clip. Any step that
    // is missing or not a dictionary ends the check quietly.
    Result<void> inspect_media_clip(const pdf::Dictionary& action, const Location& location) {
        VASKEL_TRY(rendition_lookup, resolved_entry(document, action, "R", max_depth()));
        const auto* rendition = *rendition_lookup != nullptr ? (*rendition_lookup)->as<pdf::Dictionary>() : nullptr;
        if (rendition == nullptr) return {};
        VASKEL_TRY(kind, resolved_name(document, *rendition, "S", max_depth()));
        if (*kind != "MR") return {};
        const pdf::Object* clip_value = rendition->get("C");
        if (clip_value == nullptr) return {};
        VASKEL_TRY(clip_lookup, resolve_optional(document, *clip_value, max_depth()));
        const auto* clip = *clip_lookup != nullptr ? (*clip_lookup)->as<pdf::Dictionary>() : nullptr;
        if (clip == nullptr) return {};
        const std::optional<PdfObjectId> clip_id = reference_id(*clip_value);
        // Each indirect clip is checked once, however many actions share it.
        if (clip_id && !media_clips.insert(*clip_id).second) return {};

        VASKEL_TRY(content_type, resolved_entry(document, *clip, "CT", max_depth()));
        // A /CT that is absent or explicitly null counts as missing.
        if (*content_type == nullptr || (*content_type)->is_null()) {
            record(summary.media_clips_missing_ct, location, " media clip is missing /CT", clip_id);
        }
        VASKEL_TRY(alt_correct, has_correct_alt(*clip));
        if (!*alt_correct) {
            record(summary.media_clips_missing_alt, location,
                   " media clip is missing /Alt or /Alt has an incorrect value", clip_id);
        }
        return {};
    }

    // An array of language and text pairs whose texts are non-empty strings.
    Result<bool> has_correct_alt(const pdf::Dictionary& clip) {
        // Only the odd positions, which hold the texts, are checked; the languages are not. [(en)
        // (Photo)] passes, [(en) ()] and any three-item array fail, and an empty array passes.
        VASKEL_TRY(alt_lookup, resolved_entry(document, clip, "Alt", max_depth()));
        const auto* alt = *alt_lookup != nullptr ? (*alt_lookup)->as<pdf::Array>() : nullptr;
        if (alt == nullptr || alt->items.size() % 2 != 0) return false;
        for (std::size_t i = 1; i < alt->items.size(); i += 2) {
            VASKEL_TRY(text, resolve_optional(document, alt->items[i], max_depth()));
            const auto* string = *text != nullptr ? (*text)->as<pdf::String>() : nullptr;
            if (string == nullptr || string->bytes.empty()) return false;
        }
        return true;
    }
};

}  // namespace

namespace interactive {

// When not_applicable, returns an empty summary without reading the document. Otherwise one
// Inspector runs over everything, and any error it hits is returned in place of the summary.
Result<ActionSummary> inspect_actions(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                      const SafetyLimits& limits, bool not_applicable) {
    if (not_applicable) return ActionSummary{};
    // The six members after limits start empty: the summary, the four id sets and the recorder.
    Inspector inspector{document, pages, limits, {}, {}, {}, {}, {}, {}};
    VASKEL_TRY(done, inspector.run());
    return std::move(inspector.summary);
}

}  // namespace interactive

namespace file_spec {

// Reports label with "contains an EF entry" when value resolves to a dictionary with a non-null
// EF. The id comes from value only when value is a reference.
Result<std::optional<RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                           const SafetyLimits& limits, std::string_view label) {
    VASKEL_TRY(resolved, resolve_optional(document, value, limits.max_reference_depth));
    const pdf::Dictionary* file_spec = interactive::dictionary_of(*resolved);
    if (file_spec == nullptr || !interactive::has_value(*file_spec, "EF")) return std::nullopt;
    return RuleFailure{format("{} contains an EF entry", label), reference_id(value)};
}

}  // namespace file_spec

}  // namespace vaskel
