/*
 * Builds a GraphicsSummary of PDF/A graphics-state and transparency findings and turns them into
 * rule failures. inspect must run after the content walk, since most of its passes read what that
 * walk recorded in the ContentExecutionSummary (intents, used ExtGStates and XObjects, pages with
 * transparency); an Inspection carries the document, limits and summary so that each helper
 * appends to its own list. Each finding keeps the indirect object id where one is known and none
 * otherwise. validate_graphics later picks which lists become failures by profile, so inspect
 * fills the PDF/A-1 and PDF/A-2/3 lists alike.
 */
#include "graphics/graphics.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"

namespace vaskel::graphics {

namespace {

// The /BM names accepted under PDF/A-2 and 3; PDF/A-1 allows only Normal and Compatible, which
// inspect_extgstate checks on its own.
constexpr std::array<std::string_view, 17> pdfa2_blend_modes = {
    "Normal",   "Compatible", "Multiply", "Screen",     "Overlay",    "Darken",   "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",
    "Saturation", "Color",     "Luminosity",
};

constexpr std::array<std::string_view, 4> standard_rendering_intents = {
    "Perceptual", "Saturation", "RelativeColorimetric", "AbsoluteColorimetric"};

// Exact, case-sensitive comparison in list order; N comes from the array, so both lists share this
// helper.
template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::string_view candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

// The shortest decimal text that reads back as the same 32-bit float.
std::string float_text(float value) {
    char buffer[64];
    // to_chars without a format gives the shortest text that round-trips, so 0.5f prints "0.5" and
    // 0.1f "0.1"; on failure the text is empty, since end is replaced by the buffer start.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

// Present and not null.
bool has_value(const pdf::Dictionary& dictionary, std::string_view key) {
    // Reads the entry as written, without resolving, so a reference that points to null still
    // counts as present.
    const pdf::Object* value = dictionary.get(key);
    return value != nullptr && !value->is_null();
}

const pdf::Dictionary* dictionary_of(const pdf::Object* object) {
    if (object == nullptr) return nullptr;
    if (const auto* dictionary = object->as<pdf::Dictionary>()) return dictionary;
    // A stream yields its own dictionary, so stream objects such as form XObjects are checked like
    // plain dictionaries.
    if (const auto* stream = object->as<pdf::Stream>()) return &stream->dict;
    return nullptr;
}

std::optional<PdfObjectId> key_id(const ResourceKey& key) {
    if (const PdfObjectId* id = key.indirect_id()) return *id;
    return std::nullopt;
}

struct Inspection {
    const pdf::Document& document;
    const SafetyLimits& limits;
    GraphicsSummary summary;

    void add(std::vector<RuleFailure>& list, std::string text, std::optional<PdfObjectId> id) {
        list.push_back(RuleFailure{std::move(text), id});
    }

    Result<void> inspect_alpha(const pdf::Dictionary& dictionary, std::string_view key, std::string_view label,
                               std::vector<RuleFailure>& target, std::optional<PdfObjectId> id) {
        VASKEL_TRY(value, resolved_entry(document, dictionary, key, limits.max_reference_depth));
        if (*value == nullptr) return {};
        std::optional<float> number;
        if (const auto* integer = (*value)->as<std::int64_t>()) number = static_cast<float>(*integer);
        if (const auto* real = (*value)->as<float>()) number = *real;
        // Integers and reals are compared with 1 within 0.000001, so 0.9999995 passes while 0.5
        // gives "stroke alpha 0.5 instead of 1"; a value of any other type is not reported.
        if (number && !(std::fabs(static_cast<double>(*number) - 1.0) < 0.000001)) {
            add(target, format("used ExtGState dictionary has {} alpha {} instead of 1", label, float_text(*number)),
                id);
        }
        return {};
    }

    Result<void> inspect_rendering_intent(const pdf::Dictionary& dictionary, std::string_view label,
                                          std::optional<PdfObjectId> id) {
        // An /RI key, even one holding null or a non-name, wins over /Intent, which lets an
        // ExtGState and an image dictionary share this helper; a name outside the four standard
        // intents is reported.
        const std::string_view key = dictionary.contains("RI") ? "RI" : "Intent";
        VASKEL_TRY(name, resolved_name(document, dictionary, key, limits.max_reference_depth));
        if (*name && !one_of(**name, standard_rendering_intents)) {
            add(summary.rendering_intents, format("{} uses rendering intent /{}", label, utf8_lossy(**name)), id);
        }
        return {};
    }

    Result<void> inspect_group(const pdf::Dictionary& owner, std::string_view label, std::optional<PdfObjectId> id) {
        VASKEL_TRY(group, resolved_entry(document, owner, "Group", limits.max_reference_depth));
        // Only a dictionary /Group with /S /Transparency is recorded; a missing, unresolved or
        // non-dictionary group passes.
        const auto* dictionary = *group != nullptr ? (*group)->as<pdf::Dictionary>() : nullptr;
        if (dictionary == nullptr) return {};
        VASKEL_TRY(subtype, resolved_name(document, *dictionary, "S", limits.max_reference_depth));
        if (*subtype && **subtype == "Transparency") {
            add(summary.transparency_groups, format("{} contains a transparency group", label), id);
        }
        return {};
    }

    // The halftone itself and the primary colourants must not have a
    // transfer function; every other colourant must; /Default is free.
    void inspect_halftone_transfer_function(const pdf::Dictionary& halftone,
                                            std::optional<std::string_view> colorant,
                                            std::optional<PdfObjectId> id) {
        // colorant is empty for the halftone itself; for example, a type 5 component keyed /Spot1
        // without /TransferFunction fails, while the same entry under /Cyan fails only when it has
        // one.
        const bool present = has_value(halftone, "TransferFunction");
        bool fails = false;
        if (!colorant) {
            fails = present;
        } else if (*colorant == "Default") {
            fails = false;
        } else if (*colorant == "Cyan" || *colorant == "Magenta" || *colorant == "Yellow" || *colorant == "Black") {
            fails = present;
        } else {
            fails = !present;
        }
        if (!fails) return;
        // The text reads "a root halftone ..." for the halftone itself and "a /Spot1 halftone ..."
        // for a component.
        const std::string which = colorant ? format(" /{}", utf8_lossy(*colorant)) : std::string(" root");
        add(summary.halftone_transfer_functions, format("a{} halftone has an invalid /TransferFunction entry", which),
            id);
    }

    Result<void> inspect_extgstate(const pdf::Dictionary& gs, std::optional<PdfObjectId> id) {
        // /HTP and /TR are flagged on presence alone; /TR2 and /SMask are compared as written,
        // without resolving a reference.
        if (has_value(gs, "HTP")) add(summary.extgstate_htp, "a used ExtGState dictionary contains /HTP", id);
        if (has_value(gs, "TR")) add(summary.transfer_functions, "used ExtGState dictionary contains /TR", id);
        if (const pdf::Object* tr2 = gs.get("TR2"); tr2 != nullptr && !tr2->is_null() && !tr2->is_name("Default")) {
            add(summary.transfer_functions_2, "used ExtGState dictionary has /TR2 other than /Default", id);
        }
        if (const pdf::Object* mask = gs.get("SMask"); mask != nullptr && !mask->is_null() && !mask->is_name("None")) {
            add(summary.extgstate_soft_masks, "used ExtGState dictionary has /SMask other than /None", id);
        }
        // Each blend name is checked against both lists: /Multiply lands only in blend_modes, an
        // unknown name in both, and validate_graphics reports one list per profile.
        VASKEL_TRY(blend, resolved_name(document, gs, "BM", limits.max_reference_depth));
        if (*blend) {
            const std::string_view name = **blend;
            if (name != "Normal" && name != "Compatible") {
                add(summary.blend_modes,
                    format("used ExtGState dictionary has /BM /{} outside PDF/A-1's allowed set", utf8_lossy(name)), id);
            }
            if (!one_of(name, pdfa2_blend_modes)) {
                add(summary.blend_modes_pdfa2,
                    format("used ExtGState dictionary has unsupported blend mode /{}", utf8_lossy(name)), id);
            }
        }
        // The helpers' results carry nothing; VASKEL_TRY is there so their resolution errors stop
        // the inspection.
        VASKEL_TRY(stroke, inspect_alpha(gs, "CA", "stroke", summary.stroke_alpha, id));
        VASKEL_TRY(fill, inspect_alpha(gs, "ca", "fill", summary.fill_alpha, id));
        VASKEL_TRY(intent, inspect_rendering_intent(gs, "used ExtGState", id));
        VASKEL_TRY(halftone_object, resolved_entry(document, gs, "HT", limits.max_reference_depth));
        // /HT may resolve to a dictionary or a stream; a name such as /Default is not a dictionary
        // and is passed over, and /HalftoneType is read only as a direct integer.
        if (const pdf::Dictionary* halftone = dictionary_of(*halftone_object)) {
            const pdf::Object* type = halftone->get("HalftoneType");
            const auto* type_value = type != nullptr ? type->as<std::int64_t>() : nullptr;
            if (type_value != nullptr && *type_value != 1 && *type_value != 5) {
                add(summary.halftone_types,
                    format("a halftone dictionary has /HalftoneType {} instead of 1 or 5", *type_value), id);
            }
            if (has_value(*halftone, "HalftoneName")) {
                add(summary.halftone_names, "a halftone dictionary contains /HalftoneName", id);
            }
            inspect_halftone_transfer_function(*halftone, std::nullopt, id);
            // Type 5 components are entry values taken as written, so only direct dictionaries or
            // streams are inspected, each keyed by its colourant name.
            if (type_value != nullptr && *type_value == 5) {
                for (const pdf::DictEntry& entry : halftone->entries) {
                    if (const pdf::Dictionary* component = dictionary_of(&entry.value)) {
                        inspect_halftone_transfer_function(*component, entry.key, id);
                    }
                }
            }
        }
        return {};
    }
};

}  // namespace

Result<GraphicsSummary> inspect(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                const ContentExecutionSummary& content, const SafetyLimits& limits) {
    Inspection run{document, limits, {}};
    GraphicsSummary& summary = run.summary;

    // 1. Rendering intents named in content, at their first use.
    for (const auto& [intent, location] : content.invalid_rendering_intents) {
        run.add(summary.rendering_intents, format("content in {} uses rendering intent /{}", location, intent),
                std::nullopt);
    }

    // 2. Used ExtGState dictionaries, each once: an indirect one by its
    // object, a direct one by the resource name in its content.
    std::set<ResourceKey> inspected;
    // The ResourceKey set lets an ExtGState used many times be inspected once; insert returns
    // false for a key already seen.
    for (const ExtGStateUse& use : content.extgstates) {
        if (!inspected.insert(use.key).second) continue;
        VASKEL_TRY(done, run.inspect_extgstate(use.dictionary, key_id(use.key)));
    }

    // 3. Used XObjects.
    for (const auto& [key, use] : content.xobjects) {
        VASKEL_TRY(resolved, resolve_optional(document, use.object, limits.max_reference_depth));
        const pdf::Dictionary* dictionary = dictionary_of(*resolved);
        if (dictionary == nullptr) continue;
        const std::optional<PdfObjectId> id = key_id(key);
        if (has_value(*dictionary, "SMask")) {
            run.add(summary.xobject_soft_masks, "invoked XObject dictionary contains /SMask", id);
        }
        VASKEL_TRY(subtype, resolved_name(document, *dictionary, "Subtype", limits.max_reference_depth));
        // A Form's group is checked when it is painted, used as alternate or soft mask, explicit
        // mask or appearance; an image's intent only in the first three cases.
        const bool drawn = use.painted || use.alternate || use.soft_mask;
        if (*subtype && **subtype == "Form" && (drawn || use.explicit_mask || use.appearance)) {
            VASKEL_TRY(group, run.inspect_group(*dictionary, "invoked Form", id));
        }
        if (*subtype && **subtype == "Image" && drawn) {
            VASKEL_TRY(intent, run.inspect_rendering_intent(*dictionary, "invoked image", id));
        }
    }

    // 4. Pages.
    std::uint32_t page_number = 0;
    for (const PageEntry& entry : pages) {
        // The counter rises for every entry, even those skipped below, so it keeps each page's
        // position in pages, counted from 1.
        ++page_number;
        VASKEL_TRY(page, page_dictionary(document, entry, limits));
        if (*page == nullptr) continue;
        std::optional<PdfObjectId> id;
        if (const PdfObjectId* page_id = entry.indirect_id()) id = *page_id;
        VASKEL_TRY(group_done, run.inspect_group(**page, "page", id));
        // Only pages the content walk marked as using transparency need a blending space: a /Group
        // with /S /Transparency and a /CS key, whose value is not checked.
        if (!content.pages_with_transparency.contains(page_number)) continue;
        VASKEL_TRY(group, resolved_entry(document, **page, "Group", limits.max_reference_depth));
        const auto* group_dictionary = *group != nullptr ? (*group)->as<pdf::Dictionary>() : nullptr;
        bool blending_space = false;
        if (group_dictionary != nullptr) {
            VASKEL_TRY(subtype, resolved_name(document, *group_dictionary, "S", limits.max_reference_depth));
            blending_space = *subtype && **subtype == "Transparency" && group_dictionary->contains("CS");
        }
        if (!blending_space) {
            run.add(summary.pages_with_transparency_missing_cs,
                    "page contains transparency without a /Group /CS blending colour space", id);
        }
    }

    // 5. Halftone and /HTP entries anywhere in the document.
    for (const auto& [object_id, object] : document.objects) {
        const pdf::Dictionary* dictionary = dictionary_of(&object);
        if (dictionary == nullptr) continue;
        const PdfObjectId id = to_pdf_object_id(object_id);
        if (has_value(*dictionary, "HTP")) run.add(summary.extgstate_htp, "an ExtGState dictionary contains /HTP", id);
        const pdf::Object* type = dictionary->get("HalftoneType");
        const auto* type_value = type != nullptr ? type->as<std::int64_t>() : nullptr;
        if (type_value == nullptr) continue;
        if (*type_value != 1 && *type_value != 5) {
            run.add(summary.halftone_types,
                    format("a halftone dictionary has /HalftoneType {} instead of 1 or 5", *type_value), id);
        }
        if (has_value(*dictionary, "HalftoneName")) {
            run.add(summary.halftone_names, "a halftone dictionary contains /HalftoneName", id);
        }
    }
    return std::move(run.summary);
}

}  // namespace vaskel::graphics

namespace vaskel {

void validate_graphics(ValidationProfile profile, const GraphicsSummary& summary,
                       const ContentExecutionSummary& content, const std::optional<std::string>& output_color_space,
                       ValidationFailures& sink) {
    // PDF/UA-1 gets none of these rules; PDF/A-1 profiles get their own lists and return early,
    // and every other profile gets the PDF/A-2/3 lists, under the same rule ids where both exist.
    if (profile == ValidationProfile::PdfUa1) return;
    const bool pdfa1 = profile == ValidationProfile::PdfA1b || profile == ValidationProfile::PdfA1a;
    const auto rule = [&](const auto& list, std::string_view id) {
        aggregate_failures_with_location(list, id, std::nullopt, sink);
    };
    rule(summary.transfer_functions, "PDFA1B-EXTGSTATE-TR-001");
    rule(summary.transfer_functions_2, "PDFA1B-EXTGSTATE-TR2-001");
    rule(summary.rendering_intents, "PDFA1B-RENDERING-INTENT-001");
    if (pdfa1) {
        rule(summary.extgstate_soft_masks, "PDFA1B-EXTGSTATE-SMASK-001");
        rule(summary.xobject_soft_masks, "PDFA1B-XOBJECT-SMASK-001");
        rule(summary.transparency_groups, "PDFA1B-TRANSPARENCY-GROUP-001");
        rule(summary.blend_modes, "PDFA1B-EXTGSTATE-BLEND-MODE-001");
        rule(summary.stroke_alpha, "PDFA1B-EXTGSTATE-STROKE-ALPHA-001");
        rule(summary.fill_alpha, "PDFA1B-EXTGSTATE-FILL-ALPHA-001");
        return;
    }
    rule(summary.blend_modes_pdfa2, "PDFA1B-EXTGSTATE-BLEND-MODE-001");
    // The blending-space rule applies only when no output intent colour space is known; both lists
    // report under one rule id.
    if (!output_color_space) {
        rule(summary.transparency_groups_missing_cs, "PDFA1B-TRANSPARENCY-GROUP-CS-001");
        rule(summary.pages_with_transparency_missing_cs, "PDFA1B-TRANSPARENCY-GROUP-CS-001");
    }
    rule(summary.extgstate_htp, "PDFA1B-EXTGSTATE-HTP-001");
    rule(summary.halftone_types, "PDFA1B-HALFTONE-TYPE-001");
    rule(summary.halftone_names, "PDFA1B-HALFTONE-NAME-001");
    // Overprint and inherited-resource findings come straight from the content walk, in the order
    // of these calls.
    rule(content.icc_cmyk_overprint, "PDFA1B-ICCBased-CMYK-OVERPRINT-001");
    rule(content.inherited_resources, "PDFA1B-CONTENT-RESOURCES-001");
    rule(summary.halftone_transfer_functions, "PDFA1B-HALFTONE-TRANSFER-FUNCTION-001");
}

}  // namespace vaskel
