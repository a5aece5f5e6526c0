// The check of font, Separation and DeviceN names for valid UTF-8.

#include "fonts/unicode_names.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "fonts/to_unicode.hpp"

namespace vaskel {

namespace {

constexpr std::string_view font_name_message = "a font /BaseFont name is not valid UTF-8";
// The {} takes the kind that inspect_name passes, so a Separation failure reads "a Separation
// colourant name is not valid UTF-8".
constexpr std::string_view colourant_name_message = "a {} name is not valid UTF-8";

// Walk state shared by every page of one run: because visited outlives a single page, an indirect
// object reachable from several pages is walked and reported once, under its own id, and failures
// gather in the order found until inspect_unicode_names sorts them.
struct NameWalk {
    const pdf::Document& document;
    std::uint64_t max_depth;
    std::set<PdfObjectId> visited;  // one per run: each object walked once
    std::vector<RuleFailure> failures;

    // Resolves the operand through references first; anything missing or not a name is passed
    // over, so only a name whose bytes fail the UTF-8 check adds a failure, attributed to the
    // current context.
    Result<void> inspect_name(const pdf::Object& object, std::string_view kind, std::optional<PdfObjectId> context) {
        VASKEL_TRY(resolved, resolve_optional(document, object, max_depth));
        const auto* name = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Name>();
        if (name != nullptr && !font_embedding::is_valid_utf8(name->bytes)) {
            failures.push_back(RuleFailure{format(colourant_name_message, kind), context});
        }
        return {};
    }

    Result<void> inspect_dictionary(const pdf::Dictionary& dictionary, std::optional<PdfObjectId> context,
                                    std::uint64_t depth) {
        // Only a dictionary whose /Type resolves to /Font has its /BaseFont checked; the entries
        // are walked whatever the type, which reaches fonts inside Type 3 resources and colour
        // spaces under /ColorSpace.
        VASKEL_TRY(type, resolved_name(document, dictionary, "Type", max_depth));
        if (*type == "Font") {
            VASKEL_TRY(base_font, resolved_name(document, dictionary, "BaseFont", max_depth));
            if (*base_font && !font_embedding::is_valid_utf8(**base_font)) {
                failures.push_back(RuleFailure{std::string(font_name_message), context});
            }
        }
        for (const pdf::DictEntry& entry : dictionary.entries) {
            VASKEL_TRY(walked, inspect_object(entry.value, context, depth + 1));
        }
        return {};
    }

    Result<void> inspect_object(const pdf::Object& object, std::optional<PdfObjectId> context, std::uint64_t depth) {
        // Each container and reference adds one level, and passing max_depth aborts the whole
        // inspection with an error instead of skipping: with max_depth 2, an array inside an array
        // inside the resources dictionary sits at depth 2 and is walked, while one level more
        // fails.
        if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        if (const auto* array = object.as<pdf::Array>()) {
            // A Separation space has its colourant as the second item; for DeviceN the second item
            // is an array of names, resolved because it may be indirect; every item is still
            // walked afterwards, so alternate spaces and tint transforms are reached too.
            if (array->items.size() >= 2 && array->items[0].is_name("Separation")) {
                VASKEL_TRY(checked, inspect_name(array->items[1], "Separation colourant", context));
            } else if (array->items.size() >= 2 && array->items[0].is_name("DeviceN")) {
                VASKEL_TRY(names, resolve_optional(document, array->items[1], max_depth));
                const auto* list = *names == nullptr ? nullptr : (*names)->as<pdf::Array>();
                if (list != nullptr) {
                    for (const pdf::Object& name : list->items) {
                        VASKEL_TRY(checked, inspect_name(name, "DeviceN colourant", context));
                    }
                }
            }
            for (const pdf::Object& item : array->items) {
                VASKEL_TRY(walked, inspect_object(item, context, depth + 1));
            }
        } else if (const auto* dictionary = object.as<pdf::Dictionary>()) {
            return inspect_dictionary(*dictionary, context, depth);
        } else if (const auto* stream = object.as<pdf::Stream>()) {
            return inspect_dictionary(stream->dict, context, depth);
        } else if (const auto* reference = object.as<pdf::Reference>()) {
            // The id goes into visited before resolving, so a cycle or a second path ends here
            // without error; below a reference the context becomes that object's id, and a target
            // that does not resolve is skipped.
            const PdfObjectId id = to_pdf_object_id(reference->id);
            if (!visited.insert(id).second) return {};
            VASKEL_TRY(target, resolve_optional(document, object, max_depth));
            if (*target == nullptr) return {};
            return inspect_object(**target, id, depth + 1);
        }
        return {};
    }
};

// The /Resources entry as written in the page or its nearest ancestor that
// has one (a reference stays a reference, so that its object is the
// context of what lies below it).
Result<const pdf::Object*> effective_resources(const pdf::Document& document, const pdf::Dictionary& page,
                                               std::uint64_t max_depth) {
    // Climbs /Parent links at most max_depth + 1 levels; a parent reference seen before ends the
    // search with no resources rather than an error, and a direct parent, having no id, is not
    // tracked.
    const pdf::Dictionary* node = &page;
    Visited parents;
    for (std::uint64_t level = 0; node != nullptr && level <= max_depth; ++level) {
        if (const pdf::Object* resources = node->get("Resources")) return resources;
        const pdf::Object* parent = node->get("Parent");
        if (parent == nullptr) return nullptr;
        if (auto id = reference_id(*parent); id && !parents.insert(*id)) return nullptr;
        VASKEL_TRY(resolved, resolve_optional(document, *parent, max_depth));
        node = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
    }
    return nullptr;
}

}  // namespace

namespace fonts {

Result<UnicodeNameSummary> inspect_unicode_names(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                                 std::uint64_t max_depth, bool not_applicable) {
    UnicodeNameSummary summary;
    if (not_applicable) return summary;
    NameWalk walk{document, max_depth, {}, {}};
    for (const PageEntry& entry : pages) {
        const pdf::Dictionary* page = nullptr;
        std::optional<PdfObjectId> context;
        // An indirect page is looked up as written and becomes the context; a direct page leaves
        // the context empty, so its failures carry no object id.
        if (const PdfObjectId* id = entry.indirect_id()) {
            const pdf::Object* object = document.find(to_reader_object_id(*id));
            page = object == nullptr ? nullptr : object->as<pdf::Dictionary>();
            context = *id;
        } else {
            page = std::get<PageEntry::Direct>(entry.value).dictionary.get();
        }
        if (page == nullptr) continue;
        VASKEL_TRY(resources, effective_resources(document, *page, max_depth));
        if (*resources == nullptr) continue;
        VASKEL_TRY(walked, walk.inspect_object(**resources, context, 0));
    }
    // Sorting first matters because std::unique removes only adjacent equal pairs: two bad
    // colourant names in one DeviceN array give the same id and text and become one failure.
    std::stable_sort(walk.failures.begin(), walk.failures.end(), [](const RuleFailure& left, const RuleFailure& right) {
        if (left.object_id != right.object_id) return left.object_id < right.object_id;
        return left.description < right.description;
    });
    walk.failures.erase(std::unique(walk.failures.begin(), walk.failures.end(),
                                    [](const RuleFailure& left, const RuleFailure& right) {
                                        return left.object_id == right.object_id &&
                                               left.description == right.description;
                                    }),
                        walk.failures.end());
    summary.failures = std::move(walk.failures);
    return summary;
}

}  // namespace fonts

void validate_unicode_names(const UnicodeNameSummary& summary, std::span<const RuleFailure> structure_type_findings,
                            ValidationFailures& sink) {
    // The structure findings are appended after the sorted name findings, not merged into their
    // order, and both go out under one rule id.
    std::vector<RuleFailure> failures = summary.failures;
    failures.insert(failures.end(), structure_type_findings.begin(), structure_type_findings.end());
    aggregate_failures(failures, "PDFA1B-UNICODE-NAME-001", sink);
}

}  // namespace vaskel
