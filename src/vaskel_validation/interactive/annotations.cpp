// The annotation inspector: the page tab order, then every annotation of
// every page once (subtypes, flags, opacity, colours, appearances, and for
// PDF/UA the logical-structure nesting, alternate descriptions and language).

#include <array>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "interactive/interactive.hpp"
#include "interactive/walks.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace {

// Subtypes accepted by the PDF/A-1 check (rule 1); a /Subtype outside this list, or a missing one,
// is recorded in invalid_subtypes.
constexpr std::array<std::string_view, 16> pdfa1_subtypes = {
    "Text",      "Link",    "FreeText", "Line",  "Square", "Circle", "Highlight", "Underline",
    "Squiggly",  "StrikeOut", "Stamp",  "Ink",   "Popup",  "Widget", "PrinterMark", "TrapNet",
};
// The PDF/A-2/3 list adds Polygon, PolyLine, Caret, FileAttachment, Watermark and Redact to the
// PDF/A-1 list and is checked separately as rule 7, so a Caret annotation fails rule 1 but passes
// rule 7.
constexpr std::array<std::string_view, 22> pdfa2_subtypes = {
    "Text",  "Link",  "FreeText", "Line",   "Square",         "Circle",   "Polygon", "PolyLine",
    "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Popup",
    "FileAttachment", "Widget", "PrinterMark", "TrapNet", "Watermark", "Redact",
};

// Annotation flags: Invisible 1, Hidden 2, Print 4, NoView 32,
// ToggleNoView 256. PDF/A-1 predates ToggleNoView; PDF/A-2 and 3 check it
// too.
constexpr std::int64_t hidden_flag = 2;
// Invisible | Hidden | Print | NoView (1+2+4+32). Masking with this and comparing to print_flag
// means Print must be set and the other three clear: F=4 gives 4 and passes, while F=6 gives 6 and
// fails.
constexpr std::int64_t checked_flags = 0x27;
// The same mask plus ToggleNoView (256). F=260 passes the PDF/A-1 test (260 & 0x27 = 4) but fails
// this one (260 & 0x127 = 260).
constexpr std::int64_t checked_flags_pdfa2 = 0x127;
constexpr std::int64_t print_flag = 4;

// Linear match of a resolved name against a fixed list. An absent name never matches, so an
// annotation without /Subtype fails both subtype rules.
template <std::size_t N>
bool one_of(const std::optional<std::string_view>& name, const std::array<std::string_view, N>& names) {
    if (!name) return false;
    for (std::string_view candidate : names) {
        if (candidate == *name) return true;
    }
    return false;
}

// Holds the per-run state for one annotation pass. lookup is opened on the catalog in run() before
// any annotation asks it for a structure element, and every finding goes into summary, which the
// caller moves out afterwards.
struct Inspector {
    const pdf::Document& document;
    const std::vector<PageEntry>& pages;
    bool catalog_contains_lang;
    SafetyLimits limits;
    structure::ElementLookup lookup;
    interactive::PageBoxes boxes;
    AnnotationSummary summary;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }

    Result<void> run() {
        VASKEL_TRY(catalog, resolve_catalog(document, limits));
        // Opening the element lookup must happen before inspect_annotation uses element_of. A
        // document without a resolvable catalog opens it with nullptr.
        VASKEL_TRY(opened, lookup.open(*catalog ? (*catalog)->dictionary : nullptr));
        VASKEL_TRY(tabs, inspect_tab_order());
        // Each annotation of each page is handed to inspect_annotation once. The first error
        // returned from the callback ends the walk and becomes run()'s result.
        return for_each_page_annotation(document, pages, limits,
                                        [&](const PageAnnotation& found) { return inspect_annotation(found); });
    }

    // Pages with annotations must give the structure order as their tab order.
    Result<void> inspect_tab_order() {
        // Only pages whose /Annots resolves to a non-empty array are checked. A page with /Tabs of
        // anything other than the name S, or with no /Tabs at all, records one failure, numbered
        // from 1.
        for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
            VASKEL_TRY(page_lookup, page_dictionary(document, pages[page_index], limits));
            // A page entry whose dictionary cannot be found is skipped rather than treated as an
            // error.
            if (*page_lookup == nullptr) continue;
            const pdf::Dictionary& page = **page_lookup;
            VASKEL_TRY(annots, resolved_entry(document, page, "Annots", max_depth()));
            const auto* array = *annots != nullptr ? (*annots)->as<pdf::Array>() : nullptr;
            if (array == nullptr || array->items.empty()) continue;
            VASKEL_TRY(tabs, resolved_name(document, page, "Tabs", max_depth()));
            if (*tabs == "S") continue;
            // A page with no indirect id still records its failure, but without an object id.
            const PdfObjectId* page_id = pages[page_index].indirect_id();
            summary.pages_missing_tabs.push_back(
                RuleFailure{format("page {} has annotations but no /Tabs /S entry", page_index + 1),
                            page_id != nullptr ? std::optional<PdfObjectId>(*page_id) : std::nullopt});
        }
        return {};
    }

    // Runs the numbered rules in sequence, adding to summary lists as it goes. Resolution errors
    // abort through VASKEL_TRY, and an unusable /AP dictionary returns early after rule 13's first
    // test.
    Result<void> inspect_annotation(const PageAnnotation& found) {
        const pdf::Dictionary& annotation = *found.dictionary;
        const std::string prefix = format("annotation {} on page {} ", found.index, found.page_number);
        auto add = [&](std::vector<RuleFailure>& list, std::string_view suffix) {
            list.push_back(RuleFailure{prefix + std::string(suffix), found.object_id});
        };

        // The structure element and its standard type, looked up when a
        // test first needs them.
        bool element_known = false;
        // Cached across the lambdas below so element_of runs at most once per annotation. A null
        // result is cached too, via element_known.
        const pdf::Dictionary* element = nullptr;
        auto structure_element = [&]() -> Result<const pdf::Dictionary*> {
            if (!element_known) {
                VASKEL_TRY(found_element, lookup.element_of(annotation));
                element = *found_element;
                element_known = true;
            }
            return element;
        };
        auto standard_type = [&]() -> Result<std::optional<std::string_view>> {
            VASKEL_TRY(looked_up, structure_element());
            return lookup.standard_type(*looked_up);
        };
        auto element_has_text = [&](std::string_view key) -> Result<bool> {
            VASKEL_TRY(looked_up, structure_element());
            // With no enclosing structure element the key counts as absent, so the annotation is
            // undescribed.
            if (*looked_up == nullptr) return false;
            return has_non_empty_string_entry(document, **looked_up, key, max_depth());
        };

        VASKEL_TRY(subtype_lookup, resolved_name(document, annotation, "Subtype", max_depth()));
        const std::optional<std::string_view> subtype = *subtype_lookup;

        // 1. The PDF/A-1 subtypes.
        if (!one_of(subtype, pdfa1_subtypes)) add(summary.invalid_subtypes, "has a missing or forbidden /Subtype");

        // 2, 3. Visibility.
        const bool exempt = subtype == "Widget" || subtype == "PrinterMark" || subtype == "Link";
        VASKEL_TRY(flags_lookup, resolved_integer(document, annotation, "F", max_depth()));
        const std::optional<std::int64_t> flags = *flags_lookup;
        // A missing /F means not hidden. Only the Hidden bit (2) is consulted here, not Invisible
        // or NoView.
        const bool hidden = flags && (*flags & hidden_flag) != 0;
        VASKEL_TRY(outside, boxes.is_outside(found));
        // Rules 4 to 6 apply only to annotations that are neither hidden nor reported outside the
        // page box by PageBoxes.
        const bool visible = !hidden && !*outside;

        // 4. A visible printer's mark belongs to no logical structure.
        if (subtype == "PrinterMark" && visible) {
            VASKEL_TRY(looked_up, structure_element());
            if (*looked_up != nullptr) {
                add(summary.printer_mark_annotations,
                    "is a visible, in-crop-box PrinterMark annotation included in logical structure");
            }
        }
        // 5. Links.
        if (subtype == "Link" && visible) {
            VASKEL_TRY(type, standard_type());
            // An absent standard type is an empty optional, which compares unequal to "Link" and
            // so is reported.
            if (*type != "Link") {
                add(summary.links_not_nested_in_link, "is not nested within a Link structure element");
            }
            VASKEL_TRY(contents, has_non_empty_string_entry(document, annotation, "Contents", max_depth()));
            if (!*contents) {
                add(summary.links_missing_contents, "does not include a non-empty /Contents alternate description");
            }
        }
        // 6. Other visible annotations.
        if (!exempt && visible) {
            // TrapNet is reported on its own and then also goes through the Annot nesting and
            // description checks below.
            if (subtype == "TrapNet") add(summary.trapnet_annotations, "is a visible, in-crop-box TrapNet annotation");
            VASKEL_TRY(type, standard_type());
            if (*type != "Annot") {
                add(summary.annotations_not_nested_in_annot, "is not nested within an Annot structure element");
            }
            VASKEL_TRY(contents, has_non_empty_string_entry(document, annotation, "Contents", max_depth()));
            // /Contents on the annotation is checked first. The element's /Alt is looked up only
            // when /Contents is missing or empty.
            bool described = *contents;
            if (!described) {
                VASKEL_TRY(alt, element_has_text("Alt"));
                described = *alt;
            }
            if (!described) {
                add(summary.annotations_missing_contents_or_alt,
                    "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its enclosing structure "
                    "element");
            }
        }
        // 7. The PDF/A-2/3 subtypes.
        if (!one_of(subtype, pdfa2_subtypes)) {
            add(summary.invalid_subtypes_pdfa2, "has a missing or forbidden /Subtype");
        }
        // 8. The language of /Contents.
        VASKEL_TRY(contents_value, resolved_entry(document, annotation, "Contents", max_depth()));
        // Skipped entirely when the catalog has /Lang. Otherwise a /Contents whose value is not
        // null needs a /Lang on the enclosing structure element, and an annotation outside the
        // structure tree fails.
        if (*contents_value != nullptr && !(*contents_value)->is_null() && !catalog_contains_lang) {
            VASKEL_TRY(looked_up, structure_element());
            bool has_language = false;
            if (*looked_up != nullptr) {
                VASKEL_TRY(lang, resolved_entry(document, **looked_up, "Lang", max_depth()));
                has_language = *lang != nullptr && !(*lang)->is_null();
            }
            if (!has_language) {
                add(summary.contents_language_failures, "has /Contents without a tagged-structure or catalog /Lang");
            }
        }
        // 9. Opacity.
        VASKEL_TRY(opacity, resolved_entry(document, annotation, "CA", max_depth()));
        if (*opacity != nullptr) {
            if (const std::optional<double> number = object_number(**opacity)) {
                // Compared as float, so a /CA of 0.99999999 rounds to 1.0f and passes, while 0.5
                // fails. A /CA that is not a number is not reported.
                const float value = static_cast<float>(*number);
                if (std::fabs(value - 1.0f) > FLT_EPSILON) add(summary.invalid_opacities, "has /CA other than 1");
            }
        }
        // 10. Flags.
        if (!flags && subtype != "Popup") add(summary.missing_flags_pdfa2, "has no required /F annotation flags");
        // A missing /F fails this test, because the condition requires flags to be present.
        if (!(flags && (*flags & checked_flags) == print_flag)) {
            add(summary.invalid_flags, "is not printable or is hidden, invisible, or not viewable");
        }
        // Only present flags are tested here; absence is covered by missing_flags_pdfa2 above.
        if (flags && (*flags & checked_flags_pdfa2) != print_flag) {
            add(summary.invalid_flags_pdfa2, "has invalid PDF/A-2/3 annotation flags");
        }
        // 11. Colours.
        VASKEL_TRY(colour, resolved_entry(document, annotation, "C", max_depth()));
        // Only array values count as colour use. A /C that is not an array falls through to the
        // /IC check.
        bool uses_colour = *colour != nullptr && (*colour)->is<pdf::Array>();
        if (!uses_colour) {
            VASKEL_TRY(interior, resolved_entry(document, annotation, "IC", max_depth()));
            uses_colour = *interior != nullptr && (*interior)->is<pdf::Array>();
        }
        if (uses_colour) add(summary.color_uses, "contains /C or /IC");
        // 12. An appearance is required unless the annotation has no area.
        if (annotation.get("AP") == nullptr && subtype != "Popup" && subtype != "Link") {
            VASKEL_TRY(zero, interactive::has_zero_size_rect(document, annotation, FLT_EPSILON, max_depth()));
            if (!*zero) add(summary.missing_appearances_pdfa2, "has no required /AP appearance dictionary");
        }
        // 13. The appearance dictionary.
        VASKEL_TRY(appearance_lookup, resolved_entry(document, annotation, "AP", max_depth()));
        const auto* appearance =
            *appearance_lookup != nullptr ? (*appearance_lookup)->as<pdf::Dictionary>() : nullptr;
        if (appearance == nullptr) return {};
        // /AP must hold exactly one entry, keyed N. An /AP with /N and /D has size 2 and is
        // reported, and the normal-appearance checks are skipped.
        if (appearance->size() != 1 || appearance->entries.front().key != "N") {
            add(summary.invalid_appearance_entries, "has an /AP dictionary with entries other than only /N");
            return {};
        }
        const pdf::Object& normal = appearance->entries.front().value;
        VASKEL_TRY(normal_lookup, resolve_optional(document, normal, max_depth()));
        bool is_button = false;
        // /FT is looked up through the field hierarchy, so a widget whose parent field is a button
        // counts as a button.
        if (subtype == "Widget") {
            VASKEL_TRY(field_type, interactive::inherited_entry(document, annotation, "FT", max_depth()));
            is_button = *field_type != nullptr && (*field_type)->is_name("Btn");
        }
        if (is_button) {
            // A button's normal appearance must be a dictionary of states in which at least one
            // state resolves to a stream.
            VASKEL_TRY(states, has_stream_value(*normal_lookup));
            if (!*states) {
                add(summary.invalid_button_appearances,
                    "is a button Widget whose normal appearance is not a nonempty subdictionary");
            }
        } else if (*normal_lookup == nullptr || !(*normal_lookup)->is<pdf::Stream>()) {
            add(summary.invalid_other_appearances, "has a normal appearance that is not a stream");
        }
        return {};
    }

    // A dictionary of appearance states with at least one stream.
    Result<bool> has_stream_value(const pdf::Object* normal) {
        // Not a dictionary means no states, hence false. Each entry is resolved in turn and the
        // first stream ends the scan.
        const auto* states = normal != nullptr ? normal->as<pdf::Dictionary>() : nullptr;
        if (states == nullptr) return false;
        for (const pdf::DictEntry& entry : states->entries) {
            VASKEL_TRY(state, resolve_optional(document, entry.value, max_depth()));
            if (*state != nullptr && (*state)->is<pdf::Stream>()) return true;
        }
        return false;
    }
};

}  // namespace

namespace interactive {

Result<AnnotationSummary> inspect_annotations(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                              const StructureTreeSummary& structure, bool catalog_contains_lang,
                                              std::uint64_t max_object_count, std::uint64_t max_reference_depth,
                                              bool not_applicable) {
    // When the caller marks the check not applicable, an empty summary is returned without reading
    // the document.
    if (not_applicable) return AnnotationSummary{};
    SafetyLimits limits;
    limits.max_object_count = max_object_count;
    limits.max_reference_depth = max_reference_depth;
    // Aggregate initialisation follows the field order of Inspector, with summary starting empty.
    // The element lookup and page boxes are built once per call and shared by all annotations.
    Inspector inspector{document,
                        pages,
                        catalog_contains_lang,
                        limits,
                        structure::ElementLookup(document, structure, limits),
                        PageBoxes(document, max_reference_depth),
                        {}};
    VASKEL_TRY(done, inspector.run());
    // The summary is moved out only after run() succeeds. Any error from run() propagates instead.
    return std::move(inspector.summary);
}

}  // namespace interactive

}  // namespace vaskel
