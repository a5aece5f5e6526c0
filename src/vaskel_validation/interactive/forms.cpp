// The form inspector: the interactive form dictionary (/NeedAppearances,
// XFA, the field tree for /TU languages) and every widget annotation once.

#include <cfloat>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "engine/xml_safety.hpp"
#include "interactive/interactive.hpp"
#include "interactive/walks.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace {

using interactive::has_value;
using interactive::Location;

// Bit 2 of /F (Hidden), as in the annotation inspector; the other flag bits are not consulted by
// the widget checks.
constexpr std::int64_t hidden_flag = 2;

// Walks the bytes one UTF-8 sequence at a time and rejects the first incomplete one. An empty
// input is valid.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t position = 0; position < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, position);
        if (!sequence.complete()) return false;
        position += sequence.length;
    }
    return true;
}

// Some element dynamicRender whose text is "required". The tree is at most
// as deep as the XML bounds allow; the walk keeps its own stack anyway.
bool has_required_dynamic_render(const xml::Document& parsed) {
    // Depth-first with an explicit stack. Siblings are visited in reverse order, which does not
    // matter because any match returns true.
    std::vector<const xml::Node*> stack;
    for (const xml::Node& node : parsed.children) stack.push_back(&node);
    while (!stack.empty()) {
        const xml::Node* node = stack.back();
        stack.pop_back();
        if (node->kind != xml::NodeKind::Element) continue;
        if (node->local_name == "dynamicRender") {
            std::string text;
            // Only the direct Text and CDATA children are concatenated, and the result must equal
            // "required" exactly, so surrounding whitespace such as "required\n" does not match.
            for (const xml::Node& child : node->children) {
                if (child.kind == xml::NodeKind::Text || child.kind == xml::NodeKind::Cdata) text += child.value;
            }
            if (text == "required") return true;
        }
        for (const xml::Node& child : node->children) stack.push_back(&child);
    }
    return false;
}

// limits is held by reference and must outlive the inspector. Form-level checks run before the
// widget pass, and field failures go through recorder so they carry the field's location.
struct Inspector {
    const pdf::Document& document;
    const std::vector<PageEntry>& pages;
    const SafetyLimits& limits;
    structure::ElementLookup lookup;
    interactive::PageBoxes boxes;
    FormSummary summary;
    interactive::FindingRecorder recorder;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }

    Result<void> run() {
        VASKEL_TRY(catalog, resolve_catalog(document, limits));
        const pdf::Dictionary* root = *catalog ? (*catalog)->dictionary : nullptr;
        // The lookup is opened before either the field tree or widgets ask for structure elements.
        // Without a catalog, only the widget pass runs.
        VASKEL_TRY(opened, lookup.open(root));
        if (root != nullptr) {
            VASKEL_TRY(form_done, inspect_form(*root));
        }
        return for_each_page_annotation(document, pages, limits,
                                        [&](const PageAnnotation& found) { return inspect_widget(found); });
    }

    Result<void> inspect_form(const pdf::Dictionary& catalog) {
        const pdf::Object* form_value = catalog.get("AcroForm");
        if (form_value == nullptr) return {};
        VASKEL_TRY(form_lookup, resolve_optional(document, *form_value, max_depth()));
        const auto* form = *form_lookup != nullptr ? (*form_lookup)->as<pdf::Dictionary>() : nullptr;
        if (form == nullptr) return {};
        // Taken from the unresolved /AcroForm entry, so failures carry the id of the referenced
        // form object when one is available.
        const std::optional<PdfObjectId> form_id = reference_id(*form_value);

        VASKEL_TRY(need, resolved_entry(document, *form, "NeedAppearances", max_depth()));
        // An absent or null /NeedAppearances passes, as does false. True, or any non-boolean
        // value, is reported.
        if (*need != nullptr && !(*need)->is_null()) {
            const auto* flag = (*need)->as<bool>();
            if (flag == nullptr || *flag) {
                summary.invalid_need_appearances.push_back(
                    RuleFailure{"the catalog AcroForm has /NeedAppearances true or a non-boolean value", form_id});
            }
        }

        VASKEL_TRY(dynamic, has_dynamic_xfa(*form));
        if (*dynamic) {
            summary.dynamic_xfa_forms.push_back(RuleFailure{"the catalog AcroForm contains dynamic XFA", form_id});
        }

        // With a catalog /Lang every /TU has a language.
        if (has_value(catalog, "Lang")) return {};
        // Only fields with a /TU value are checked, and a /Lang on the field's structure element
        // satisfies the rule. Fields outside the structure tree are reported.
        return interactive::for_each_form_field(
            document, *form, limits,
            [&](const pdf::Dictionary& field, const Location& location, std::optional<PdfObjectId> id) -> Result<void> {
                if (!has_value(field, "TU")) return {};
                VASKEL_TRY(element, lookup.element_of(field));
                if (*element != nullptr) {
                    VASKEL_TRY(lang, resolved_entry(document, **element, "Lang", max_depth()));
                    if (*lang != nullptr && !(*lang)->is_null()) return {};
                }
                recorder.add(summary.tu_language_failures, location,
                             " has /TU without an associated structure or catalog /Lang", id);
                return {};
            });
    }

    // /XFA as one stream, or as an array of packet names and streams.
    Result<bool> has_dynamic_xfa(const pdf::Dictionary& form) {
        // A /XFA that is neither a stream nor an array counts as static. Within an array, the
        // packet names and any non-stream items are skipped.
        VASKEL_TRY(xfa, resolved_entry(document, form, "XFA", max_depth()));
        if (*xfa == nullptr) return false;
        if (const auto* stream = (*xfa)->as<pdf::Stream>()) return is_dynamic_stream(*stream);
        const auto* packets = (*xfa)->as<pdf::Array>();
        if (packets == nullptr) return false;
        for (const pdf::Object& packet : packets->items) {
            VASKEL_TRY(resolved, resolve_optional(document, packet, max_depth()));
            const auto* stream = *resolved != nullptr ? (*resolved)->as<pdf::Stream>() : nullptr;
            if (stream == nullptr) continue;
            VASKEL_TRY(dynamic, is_dynamic_stream(*stream));
            if (*dynamic) return true;
        }
        return false;
    }

    // A decode that exceeds max_decoded_stream_size aborts the whole inspection with an error. Any
    // other decode failure simply counts as not dynamic.
    Result<bool> is_dynamic_stream(const pdf::Stream& stream) {
        auto decoded = pdf::decode_stream(document, stream, limits.max_decoded_stream_size);
        if (!decoded) {
            if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
                return std::unexpected(PdfError::xfa_decode_limit(limits.max_decoded_stream_size));
            }
            return false;
        }
        return interactive::is_dynamic_xfa(*decoded);
    }

    // Non-widget annotations return at once. Widgets that are neither hidden nor outside the page
    // box need Form nesting and a description, and every widget needs an appearance dictionary
    // unless its /Rect has zero size.
    Result<void> inspect_widget(const PageAnnotation& found) {
        const pdf::Dictionary& widget = *found.dictionary;
        VASKEL_TRY(subtype, resolved_name(document, widget, "Subtype", max_depth()));
        if (*subtype != "Widget") return {};
        const std::string prefix = format("Widget annotation {} on page {} ", found.index, found.page_number);
        auto add = [&](std::vector<RuleFailure>& list, std::string_view suffix) {
            list.push_back(RuleFailure{prefix + std::string(suffix), found.object_id});
        };

        VASKEL_TRY(flags, resolved_integer(document, widget, "F", max_depth()));
        // flags is an optional, so a missing /F means not hidden.
        const bool hidden = *flags && (**flags & hidden_flag) != 0;
        VASKEL_TRY(outside, boxes.is_outside(found));
        if (!hidden && !*outside) {
            VASKEL_TRY(element, lookup.element_of(widget));
            VASKEL_TRY(type, lookup.standard_type(*element));
            if (*type != "Form") {
                add(summary.widgets_not_nested_in_form, "is not nested within a Form structure element");
            }
            bool described = false;
            if (*element != nullptr) {
                VASKEL_TRY(alt, has_non_empty_string_entry(document, **element, "Alt", max_depth()));
                described = *alt;
            }
            if (!described) {
                // The nearest /TU on the widget or its parent fields decides.
                VASKEL_TRY(tooltip, interactive::inherited_entry(document, widget, "TU", max_depth()));
                const auto* text = *tooltip != nullptr ? (*tooltip)->as<pdf::String>() : nullptr;
                // Only a string /TU with at least one byte describes the widget; a /TU of any
                // other type counts as absent.
                described = text != nullptr && !text->bytes.empty();
            }
            if (!described) {
                add(summary.widgets_missing_tu_or_alt,
                    "has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in its enclosing "
                    "structure element");
            }
        }
        VASKEL_TRY(appearance, resolved_entry(document, widget, "AP", max_depth()));
        // The /AP entry is resolved and must be a dictionary. Its contents are not examined here.
        if (*appearance != nullptr && (*appearance)->is<pdf::Dictionary>()) return {};
        // The zero-size test here uses DBL_EPSILON as its tolerance.
        VASKEL_TRY(zero, interactive::has_zero_size_rect(document, widget, DBL_EPSILON, max_depth()));
        if (!*zero) add(summary.widgets_without_appearances, "has no appearance dictionary");
        return {};
    }
};

}  // namespace

namespace interactive {

// Each stage fails closed to "not dynamic": invalid UTF-8, an XML parse failure, or a truthy
// result from validate_xml_depth all return false before the tree is searched.
bool is_dynamic_xfa(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return false;
    // parse_xml runs the depth and node preflight before building a tree.
    auto parsed = xml::parse_xml(bytes);
    if (!parsed) return false;
    if (xml::validate_xml_depth(*parsed)) return false;
    return has_required_dynamic_render(*parsed);
}

// Returns an empty summary when not applicable. Otherwise it builds one inspector, runs the form
// and widget passes, and moves out the summary.
Result<FormSummary> inspect_forms(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  const StructureTreeSummary& structure, const SafetyLimits& limits,
                                  bool not_applicable) {
    if (not_applicable) return FormSummary{};
    // Field order: document, pages, limits, lookup, boxes, an empty summary and a default
    // recorder.
    Inspector inspector{document,
                        pages,
                        limits,
                        structure::ElementLookup(document, structure, limits),
                        PageBoxes(document, limits.max_reference_depth),
                        {},
                        {}};
    VASKEL_TRY(done, inspector.run());
    return std::move(inspector.summary);
}

}  // namespace interactive

}  // namespace vaskel
