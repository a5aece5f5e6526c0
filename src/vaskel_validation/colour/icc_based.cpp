/*
 * Checks a PDF's output intents and the colour spaces its content selects against the PDF/A rules,
 * and turns what it finds into failures. The output-intent checks read only the document's
 * output-intent summary, and each pushes at most one failure. icc_based::inspect works in three
 * passes: an Inspector follows each selected colour space into device families, DeviceN arrays and
 * ICCBased profiles, decoding each profile key once; a stack-based walk then visits every object
 * in the document for DeviceN arrays; and a recursive walk compares the Separation spaces in the
 * selections. The merged IccBasedSummary must exist before validate_color_spaces and
 * validate_device_color_spaces can turn it into failures for a given profile.
 */
#include "colour/colour.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/object_resolution.hpp"
#include "engine/object_text.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

// --- output intents ----------------------------------------------------------------

constexpr std::string_view output_profile_rule = "PDFA1B-OUTPUTINTENT-001";
constexpr std::string_view output_identity_rule = "PDFA1B-OUTPUTINTENT-IDENTITY-001";
// validate_output_intents checks this rule only for profiles that are neither PDF/A-1 nor
// PDF/UA-1.
constexpr std::string_view output_profile_ref_rule = "PDFA1B-OUTPUTINTENT-PROFILE-REF-001";

// A destination profile must describe an output or display device in RGB,
// CMYK or gray, at an ICC version the PDF/A part can read.
bool acceptable_output_profile(const IccHeader& header, bool pdfa1) {
    // The class signatures are compared exactly: "prtr" is an output device and "mntr" is a
    // display.
    const bool device_class = header.device_class == "prtr" || header.device_class == "mntr";
    // The colour-space signature is four bytes wide, so RGB has to match with its trailing space;
    // "RGB" alone is rejected.
    const bool color_space =
        header.color_space == "RGB " || header.color_space == "CMYK" || header.color_space == "GRAY";
    // For PDF/A-1 only major versions up to 2 pass, and for the other parts major versions up to 4
    // pass. For example, a 4.2 profile is accepted for PDF/A-2 but rejected for PDF/A-1.
    const bool version = header.version_major < (pdfa1 ? 3 : 5);
    return device_class && color_space && version;
}

// Picks the message for a rejected entry. A parsed header means the profile was read but is
// unacceptable. Otherwise the decode error text is used, and with neither present the profile is
// reported as too short.
std::string output_profile_problem(const OutputIntentSummary& entry) {
    if (entry.dest_output_profile_header) {
        const IccHeader& header = *entry.dest_output_profile_header;
        return format("ICC output profile has class {}, colour space {}, and version {}.{}",
                      quoted_text(header.device_class), quoted_text(header.color_space),
                      static_cast<unsigned>(header.version_major), static_cast<unsigned>(header.version_minor));
    }
    if (entry.dest_output_profile_decode_error) return *entry.dest_output_profile_decode_error;
    return "ICC output profile is shorter than the 20-byte header prefix required by this check";
}

// Gathers one text per unacceptable destination profile and reports them all in a single failure,
// joined with "; ". The failure carries an object id only when exactly one text was gathered. With
// two bad profiles, for example, the failure has no location.
void validate_output_profiles(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {
    std::vector<std::string> texts;
    std::optional<PdfObjectId> single_id;
    for (const OutputIntentSummary& entry : document.output_intents_summary.entries) {
        // Entries that are not dictionary-based, or whose destination profile is not a stream, are
        // ignored. An entry whose header could not be parsed is not skipped here and is reported
        // below.
        if (!entry.is_dictionary_based || !entry.dest_output_profile_is_stream) continue;
        if (entry.dest_output_profile_header &&
            acceptable_output_profile(*entry.dest_output_profile_header, is_pdfa1(profile))) {
            continue;
        }
        const std::string problem = output_profile_problem(entry);
        if (entry.dest_output_profile_id) {
            texts.push_back(format("{} {}: {}", entry.dest_output_profile_id->object_number,
                                   entry.dest_output_profile_id->generation, problem));
        } else {
            texts.push_back(format("direct profile: {}", problem));
        }
        // This is overwritten on every reported entry but read only when exactly one text exists,
        // so it is then that entry's id. It is empty for a direct profile.
        single_id = entry.dest_output_profile_id;
    }
    if (texts.empty()) return;
    std::string message;
    for (const std::string& text : texts) {
        if (!message.empty()) message += "; ";
        message += text;
    }
    sink.push(failure(output_profile_rule, message, texts.size() == 1 ? single_id : std::nullopt,
                      FailureCategory::Conformance));
}

// The first indirect destination profile becomes the reference. The first later entry with a
// different id yields one failure located at the catalog. Entries with a direct profile have no id
// and are ignored. Ids 5 0, 5 0, 7 0 give one failure naming 5 0 and 7 0.
void validate_output_identity(const PdfDocument& document, ValidationFailures& sink) {
    std::optional<PdfObjectId> reference;
    for (const OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (!entry.is_dictionary_based || !entry.dest_output_profile_id) continue;
        if (!reference) {
            reference = entry.dest_output_profile_id;
            continue;
        }
        if (*entry.dest_output_profile_id == *reference) continue;
        sink.push(failure(output_identity_rule,
                          format("output intents reference different indirect destination profiles: {} {} and {} {}",
                                 reference->object_number, reference->generation,
                                 entry.dest_output_profile_id->object_number,
                                 entry.dest_output_profile_id->generation),
                          document.catalog_reference, FailureCategory::Conformance));
        // Stops after the first mismatch, so a document with three distinct profiles still gets
        // one failure.
        return;
    }
}

// Comparing against an engaged optional means an entry with no /S never matches GTS_PDFX. Only the
// first offending entry is reported, located at the catalog.
void validate_output_profile_reference(const PdfDocument& document, ValidationFailures& sink) {
    for (const OutputIntentSummary& entry : document.output_intents_summary.entries) {
        if (entry.subtype != std::optional<std::string>("GTS_PDFX") || !entry.dest_output_profile_ref_present) continue;
        sink.push(failure(output_profile_ref_rule, "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                          document.catalog_reference, FailureCategory::Conformance));
        return;
    }
}


// --- colour spaces -----------------------------------------------------------------

std::optional<PdfObjectId> key_id(const ResourceKey& key) {
    // Direct resource keys carry no object id, so failures recorded under them have no location.
    if (const PdfObjectId* id = key.indirect_id()) return *id;
    return std::nullopt;
}

// These four process names are exempt from the /Colorants check in devicen_colorants_present.
bool is_process_colorant(const pdf::Object& object) {
    return object.is_name("Cyan") || object.is_name("Magenta") || object.is_name("Yellow") || object.is_name("Black");
}

// The number of colourant names of a DeviceN array.
Result<std::size_t> devicen_component_count(const pdf::Document& document, const std::vector<pdf::Object>& elements,
                                            std::uint64_t max_depth) {
    // The colourant names sit in the second element. A shorter array, or a second element that
    // does not resolve to an array, counts as 0 components and is never flagged as too large.
    if (elements.size() < 2) return std::size_t{0};
    // A reference chain deeper than max_depth fails here, and the error propagates to inspect.
    VASKEL_TRY(names, resolve_optional(document, elements[1], max_depth));
    const auto* array = *names != nullptr ? (*names)->as<pdf::Array>() : nullptr;
    return array != nullptr ? array->items.size() : std::size_t{0};
}

// Every spot colourant of a DeviceN array is described by the /Colorants of
// its attributes dictionary.
Result<bool> devicen_colorants_present(const pdf::Document& document, const std::vector<pdf::Object>& elements,
                                       std::uint64_t max_depth) {
    // A missing or non-array names element passes. The attributes dictionary is read only from the
    // fifth element. For [/DeviceN [/Cyan /Gold] /DeviceCMYK fn] with no attributes, /Gold has no
    // description, so the result is false, while [/Cyan /Black] alone passes.
    if (elements.size() < 2) return true;
    VASKEL_TRY(names_object, resolve_optional(document, elements[1], max_depth));
    const auto* names = *names_object != nullptr ? (*names_object)->as<pdf::Array>() : nullptr;
    if (names == nullptr) return true;
    const pdf::Dictionary* colorants = nullptr;
    if (elements.size() >= 5) {
        VASKEL_TRY(attributes_object, resolve_optional(document, elements[4], max_depth));
        const auto* attributes = *attributes_object != nullptr ? (*attributes_object)->as<pdf::Dictionary>() : nullptr;
        // /Colorants is looked up only when the key is present. A /Colorants that does not resolve
        // to a dictionary leaves colorants null, so every spot name then fails.
        if (attributes != nullptr && attributes->contains("Colorants")) {
            VASKEL_TRY(colorants_object, resolved_entry(document, *attributes, "Colorants", max_depth));
            if (*colorants_object != nullptr) colorants = (*colorants_object)->as<pdf::Dictionary>();
        }
    }
    for (const pdf::Object& name : names->items) {
        if (is_process_colorant(name)) continue;
        const auto* spot = name.as<pdf::Name>();
        // A names item that is not a name object is treated like an undescribed spot colourant.
        if (colorants == nullptr || spot == nullptr || !colorants->contains(spot->bytes)) return false;
    }
    return true;
}

// Holds the DeviceN findings of the whole-document walk. They stay apart from the Inspector's
// content-based lists until inspect merges them.
struct DeviceNLists {
    std::vector<RuleFailure> components;
    std::vector<RuleFailure> components_pdfa2;
    std::vector<RuleFailure> colorants;
};

// Every array of the document that starts with /DeviceN, whether the content
// uses it or not. Each indirect object is entered once (the visited set);
// the walk keeps its own stack so that long reference chains cannot exhaust
// the call stack.
Result<void> inspect_devicen_objects(const pdf::Document& document, std::uint64_t max_depth,
                                     std::set<PdfObjectId>& visited, DeviceNLists& lists) {
    // Each pending item pairs an object to visit with the indirect object that contains it, and
    // that owner becomes the failure location.
    std::vector<std::pair<const pdf::Object*, PdfObjectId>> pending;
    for (const auto& [reader_id, object] : document.objects) {
        const PdfObjectId id = to_pdf_object_id(reader_id);
        // visited is shared with the references followed from earlier top-level objects. An object
        // already reached through a reference is therefore not walked again as a top-level object,
        // and the reverse holds too.
        if (!visited.insert(id).second) continue;
        pending.emplace_back(&object, id);
        while (!pending.empty()) {
            // The pair is copied out before pop_back, because the pending vector can reallocate
            // when new items are pushed.
            const auto [current, owner] = pending.back();
            pending.pop_back();
            if (const auto* array = current->as<pdf::Array>()) {
                if (!array->items.empty() && array->items.front().is_name("DeviceN")) {
                    VASKEL_TRY(count, devicen_component_count(document, array->items, max_depth));
                    // More than 8 components goes into the general list, and more than 32 also
                    // goes into the PDF/A-2 list. For example, 10 components lands in components
                    // only and 40 lands in both. The copy is made before the move.
                    if (*count > 8) {
                        RuleFailure entry{format("an object uses a DeviceN colour space with {} components", *count),
                                          owner};
                        if (*count > 32) lists.components_pdfa2.push_back(entry);
                        lists.components.push_back(std::move(entry));
                    }
                    VASKEL_TRY(present, devicen_colorants_present(document, array->items, max_depth));
                    if (!*present) {
                        lists.colorants.push_back(RuleFailure{
                            "a DeviceN colour space has a spot colour without a matching /Colorants entry", owner});
                    }
                }
                // Pushing in reverse makes the pops visit items in written order. The DeviceN
                // array's own items are walked too, so nested DeviceN arrays are found.
                for (auto it = array->items.rbegin(); it != array->items.rend(); ++it) pending.emplace_back(&*it, owner);
            } else if (const auto* dictionary = current->as<pdf::Dictionary>()) {
                // Only dictionary values are walked. For streams below, only the stream dictionary
                // is walked and the data is not decoded.
                for (auto it = dictionary->entries.rbegin(); it != dictionary->entries.rend(); ++it) {
                    pending.emplace_back(&it->value, owner);
                }
            } else if (const auto* stream = current->as<pdf::Stream>()) {
                for (auto it = stream->dict.entries.rbegin(); it != stream->dict.entries.rend(); ++it) {
                    pending.emplace_back(&it->value, owner);
                }
            } else if (const auto* reference = current->as<pdf::Reference>()) {
                // A reference moves the walk to its target, which becomes the new owner. A target
                // already in visited is skipped, which also ends cycles.
                const PdfObjectId target = to_pdf_object_id(reference->id);
                if (!visited.insert(target).second) continue;
                if (const pdf::Object* found = document.find(reference->id)) pending.emplace_back(found, target);
            }
        }
    }
    return {};
}

// Sorts entries without an object id first, then by object number, generation and description, so
// that std::unique can drop neighbours that match in both id and description.
void sort_and_deduplicate(std::vector<RuleFailure>& list) {
    if (list.size() < 2) return;
    std::stable_sort(list.begin(), list.end(), [](const RuleFailure& a, const RuleFailure& b) {
        // Holds when a has no id and b has one, which places id-less entries first.
        if (a.object_id.has_value() != b.object_id.has_value()) return !a.object_id.has_value();
        // When both ids are equal, or both absent, the description decides.
        if (a.object_id && *a.object_id != *b.object_id) {
            if (a.object_id->object_number != b.object_id->object_number) {
                return a.object_id->object_number < b.object_id->object_number;
            }
            return a.object_id->generation < b.object_id->generation;
        }
        return a.description < b.description;
    });
    const auto last = std::unique(list.begin(), list.end(), [](const RuleFailure& a, const RuleFailure& b) {
        return a.object_id == b.object_id && a.description == b.description;
    });
    list.erase(last, list.end());
}

using Separations = std::map<std::string, std::pair<pdf::Object, pdf::Object>>;

// The first Separation met for a colourant name fixes its alternate space
// and tint transform; every later use that differs adds one entry. Within
// the walk of one selected colour space an indirect object is entered once
// (`entered`): objects shared by several branches would otherwise make the
// work grow exponentially with the depth.
Result<void> collect_separations(const pdf::Document& document, const pdf::Object& object,
                                 std::uint64_t max_decoded_size, std::uint64_t max_depth, Separations& separations,
                                 std::vector<RuleFailure>& failures, std::set<PdfObjectId>& entered,
                                 std::uint64_t depth) {
    // depth counts both nesting and reference hops. Exceeding max_depth fails the whole inspection
    // with ReferenceDepth.
    if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
    if (const auto* array = object.as<pdf::Array>()) {
        const auto& items = array->items;
        // An array counts as a Separation only when it has a name at index 1 and at least four
        // items. Any other array is still walked below.
        if (items.size() >= 2 && items[0].is_name("Separation") && items[1].is<pdf::Name>() && items.size() >= 4) {
            // The decoded report form of the name serves as both the map key and the text of the
            // message.
            std::string name = decode_report_pdf_string(items[1].as<pdf::Name>()->bytes);
            const auto found = separations.find(name);
            if (found == separations.end()) {
                separations.emplace(std::move(name), std::pair(items[2], items[3]));
            } else {
                // Each comparison starts afresh at depth 0. The tint transforms are compared only
                // when the alternate spaces agree, and a decode error in either comparison aborts
                // the inspection.
                VASKEL_TRY(same_alternate, icc_based::equivalent_pdf_objects(document, found->second.first, items[2],
                                                                             max_decoded_size, max_depth, 0));
                bool same = *same_alternate;
                if (same) {
                    VASKEL_TRY(same_tint, icc_based::equivalent_pdf_objects(document, found->second.second, items[3],
                                                                            max_decoded_size, max_depth, 0));
                    same = *same_tint;
                }
                if (!same) {
                    // The failure has no location, so identical disagreements compare equal when
                    // the caller counts them.
                    failures.push_back(RuleFailure{
                        format("Separation /{} has inconsistent alternate space or tint transform", name), std::nullopt});
                }
            }
        }
        // The items are walked even after a Separation is matched, so Separations nested in an
        // alternate space or an attached dictionary are reached as well.
        for (const pdf::Object& item : items) {
            VASKEL_TRY(done, collect_separations(document, item, max_decoded_size, max_depth, separations, failures,
                                                 entered, depth + 1));
        }
    } else if (const auto* dictionary = object.as<pdf::Dictionary>()) {
        for (const pdf::DictEntry& entry : dictionary->entries) {
            VASKEL_TRY(done, collect_separations(document, entry.value, max_decoded_size, max_depth, separations,
                                                 failures, entered, depth + 1));
        }
    } else if (const auto* stream = object.as<pdf::Stream>()) {
        for (const pdf::DictEntry& entry : stream->dict.entries) {
            VASKEL_TRY(done, collect_separations(document, entry.value, max_decoded_size, max_depth, separations,
                                                 failures, entered, depth + 1));
        }
    } else if (const auto* reference = object.as<pdf::Reference>()) {
        // The id is inserted before resolving, so a second reference to the same object anywhere
        // in this selection's walk is skipped. The caller gives each selection a fresh set.
        if (!entered.insert(to_pdf_object_id(reference->id)).second) return {};
        VASKEL_TRY(target, resolve_optional(document, object, max_depth));
        if (*target != nullptr) {
            VASKEL_TRY(done, collect_separations(document, **target, max_decoded_size, max_depth, separations,
                                                 failures, entered, depth + 1));
        }
    }
    return {};
}

// Keeps the ICCBased failures in maps keyed by ResourceKey, so each profile is reported once and
// in key order. It also remembers the first context that selected each device family.
struct Inspector {
    const pdf::Document& document;
    const SafetyLimits& limits;
    std::set<ResourceKey> inspected_profiles;
    std::map<ResourceKey, RuleFailure> failures;
    std::map<ResourceKey, RuleFailure> failures_pdfa2;
    std::map<ResourceKey, RuleFailure> component_failures;
    std::optional<std::string> device_gray_context;
    std::optional<std::string> device_rgb_context;
    std::optional<std::string> device_cmyk_context;
    std::vector<RuleFailure> invalid_devicen_components;
    std::vector<RuleFailure> invalid_devicen_components_pdfa2;
    std::vector<RuleFailure> invalid_devicen_colorants;

    // The first text recorded for a key is kept, and any later text for that key is dropped.
    static void record(std::map<ResourceKey, RuleFailure>& map, const ResourceKey& key, std::string text) {
        if (map.contains(key)) return;
        map.emplace(key, RuleFailure{std::move(text), key_id(key)});
    }
    void record_failure(const ResourceKey& key, std::string text) { record(failures, key, std::move(text)); }
    void record_failure_pdfa2(const ResourceKey& key, std::string text) { record(failures_pdfa2, key, std::move(text)); }
    void record_component_failure(const ResourceKey& key, std::string text) {
        record(component_failures, key, std::move(text));
    }

    // Only the first context to select a family is kept. inspect may set the DeviceGray slot in
    // advance, and that value then stays.
    void record_device_color(DeviceColorSpace kind, const std::string& context) {
        std::optional<std::string>& slot = kind == DeviceColorSpace::Gray  ? device_gray_context
                                           : kind == DeviceColorSpace::Rgb ? device_rgb_context
                                                                           : device_cmyk_context;
        if (!slot) slot = context;
    }

    // Records device-family names, including the short names G, RGB and CMYK. It checks DeviceN
    // sizes and colourants, then follows one alternate or base space.
    Result<void> inspect_device_color_space_at_depth(const pdf::Object& value, const std::string& context,
                                                     std::uint64_t depth) {
        const std::uint64_t max_depth = limits.max_reference_depth;
        if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        VASKEL_TRY(resolved, resolve_optional(document, value, max_depth));
        if (*resolved == nullptr) return {};
        if (const auto* name = (*resolved)->as<pdf::Name>()) {
            const std::string_view text = name->bytes;
            if (text == "G" || text == "DeviceGray") record_device_color(DeviceColorSpace::Gray, context);
            if (text == "RGB" || text == "DeviceRGB") record_device_color(DeviceColorSpace::Rgb, context);
            if (text == "CMYK" || text == "DeviceCMYK") record_device_color(DeviceColorSpace::Cmyk, context);
            return {};
        }
        const auto* array = (*resolved)->as<pdf::Array>();
        if (array == nullptr || array->items.empty() || !array->items[0].is<pdf::Name>()) return {};
        const auto& items = array->items;
        // next is the index to follow: 2 for DeviceN and Separation, 1 for Indexed. For example,
        // [/Indexed /DeviceRGB 255 lookup] records RGB under "context/alternate or base".
        std::optional<std::size_t> next;
        if (items[0].is_name("DeviceN")) {
            VASKEL_TRY(count, devicen_component_count(document, items, max_depth));
            // These entries have no object id and name the selection context, so after sorting
            // they come before the entries from the object walk.
            if (*count > 8) {
                RuleFailure entry{format("{} uses a DeviceN colour space with {} components", context, *count),
                                  std::nullopt};
                if (*count > 32) invalid_devicen_components_pdfa2.push_back(entry);
                invalid_devicen_components.push_back(std::move(entry));
            }
            VASKEL_TRY(present, devicen_colorants_present(document, items, max_depth));
            if (!*present) {
                invalid_devicen_colorants.push_back(RuleFailure{
                    format("{} uses a spot colour without a matching DeviceN /Colorants entry", context), std::nullopt});
            }
            if (items.size() >= 3) next = 2;
        } else if (items[0].is_name("Indexed") && items.size() >= 2) {
            next = 1;
        } else if (items[0].is_name("Separation") && items.size() >= 3) {
            next = 2;
        }
        if (!next) return {};
        return inspect_device_color_space_at_depth(items[*next], format("{}/alternate or base", context), depth + 1);
    }

    // Follows Separation and DeviceN alternates and Indexed bases down to an ICCBased array,
    // adding a segment to the context at each step. Anything else ends the walk without a failure.
    Result<void> inspect_icc_color_space_at_depth(const pdf::Object& value, const std::string& context,
                                                  std::uint64_t depth) {
        const std::uint64_t max_depth = limits.max_reference_depth;
        if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        VASKEL_TRY(resolved, resolve_optional(document, value, max_depth));
        if (*resolved == nullptr) return {};
        const auto* array = (*resolved)->as<pdf::Array>();
        if (array == nullptr || array->items.empty() || !array->items[0].is<pdf::Name>()) return {};
        const auto& items = array->items;
        if ((items[0].is_name("Separation") || items[0].is_name("DeviceN")) && items.size() >= 3) {
            return inspect_icc_color_space_at_depth(items[2], format("{}/alternate", context), depth + 1);
        }
        if (items[0].is_name("Indexed") && items.size() >= 2) {
            return inspect_icc_color_space_at_depth(items[1], format("{}/Indexed base", context), depth + 1);
        }
        if (!items[0].is_name("ICCBased") || items.size() < 2) return {};
        return inspect_profile(items[1], context);
    }

    // An indirect profile is keyed by its object id, so it is decoded once however many selections
    // use it. A direct profile is keyed by its context text. The key is inserted before decoding,
    // so a profile that fails is also tried only once.
    Result<void> inspect_profile(const pdf::Object& profile, const std::string& context) {
        const auto* reference = profile.as<pdf::Reference>();
        ResourceKey key = reference != nullptr ? ResourceKey::indirect(to_pdf_object_id(reference->id))
                                               : ResourceKey::direct(context);
        if (!inspected_profiles.insert(key).second) return {};
        VASKEL_TRY(resolved, resolve_optional(document, profile, limits.max_reference_depth));
        const auto* stream = *resolved != nullptr ? (*resolved)->as<pdf::Stream>() : nullptr;
        if (stream == nullptr) return {};
        auto decoded = pdf::decode_stream(document, *stream, limits.max_decoded_stream_size);
        if (!decoded) {
            // Hitting the decode-size limit aborts the whole inspection with IccDecodeLimit. Any
            // other decode error becomes a header failure and a component failure for this key.
            if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
                return std::unexpected(PdfError::icc_decode_limit(format("ICCBased profile: {}", decoded.error().message)));
            }
            record_failure(key, format("could not decode ICCBased profile stream: {}", decoded.error().message));
            record_component_failure(key, "could not decode the ICCBased profile colour space");
            return {};
        }
        // Yields nothing when the decoded data is shorter than the header prefix.
        const std::optional<IccHeader> header = IccHeader::parse(*decoded);
        if (!header) {
            record_failure(key, "ICCBased profile is shorter than the 20-byte header prefix required by this check");
            record_component_failure(key, "ICCBased profile is too short to determine its data colour space");
            return {};
        }
        const std::string text = format("ICCBased profile has class {}, colour space {}, and version {}.{}",
                                        quoted_text(header->device_class), quoted_text(header->color_space),
                                        static_cast<unsigned>(header->version_major),
                                        static_cast<unsigned>(header->version_minor));
        // The PDF/A-1 and PDF/A-2 judgements go to separate maps with the same text, and
        // validate_color_spaces later picks one of the two.
        if (!header->conforms_to_pdfa_1_input_profile()) record_failure(key, text);
        if (!header->conforms_to_pdfa_2_input_profile()) record_failure_pdfa2(key, text);
        // /N is read as a direct integer here. Any other form counts as absent and so cannot
        // agree.
        const pdf::Object* n_object = stream->dict.get("N");
        const auto* n = n_object != nullptr ? n_object->as<std::int64_t>() : nullptr;
        const std::string& space = header->color_space;
        // Agreement means /N 1 with GRAY, /N 3 with "RGB " or "Lab ", or /N 4 with CMYK. For
        // example, /N 3 with "CMYK" records: ICCBased profile has /N Some(3) and data colour space
        // "CMYK".
        const bool agrees = n != nullptr && ((*n == 1 && space == "GRAY") || (*n == 3 && (space == "RGB " || space == "Lab ")) ||
                                             (*n == 4 && space == "CMYK"));
        if (!agrees) {
            record_component_failure(key, format("ICCBased profile has /N {} and data colour space {}",
                                                 n != nullptr ? format("Some({})", *n) : std::string("None"),
                                                 quoted_text(space)));
        }
        return {};
    }
};

// Moves the values out in key order, leaving the map holding moved-from failures.
std::vector<RuleFailure> map_values(std::map<ResourceKey, RuleFailure>& map) {
    std::vector<RuleFailure> values;
    values.reserve(map.size());
    for (auto& [key, value] : map) values.push_back(std::move(value));
    return values;
}

void append(std::vector<RuleFailure>& target, std::vector<RuleFailure>& source) {
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

}  // namespace

// PDF/UA-1 has no output-intent rules. The profile-reference rule applies only beyond PDF/A-1.
void validate_output_intents(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    validate_output_profiles(profile, document, sink);
    validate_output_identity(document, sink);
    if (!is_pdfa1(profile)) validate_output_profile_reference(document, sink);
}

}  // namespace vaskel

namespace vaskel::icc_based {

namespace {

// Pairs of indirect objects already found equivalent in one comparison, so
// that objects shared by many branches are compared once.
using EquivalentPairs = std::set<std::pair<pdf::ObjectId, pdf::ObjectId>>;

// When both sides are references to existing objects, the targets are compared and the id pair is
// remembered only when they are equal. Otherwise each side is resolved, and the comparison is
// element-wise for arrays, key by key for dictionaries, dictionary plus decoded data for streams,
// and operator== for everything else.
Result<bool> equivalent_objects(const pdf::Document& document, const pdf::Object& a, const pdf::Object& b,
                                std::uint64_t max_decoded_size, std::uint64_t max_depth, std::uint64_t depth,
                                EquivalentPairs& known) {
    if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
    const auto* reference_a = a.as<pdf::Reference>();
    const auto* reference_b = b.as<pdf::Reference>();
    const pdf::Object* target_a = reference_a != nullptr ? document.find(reference_a->id) : nullptr;
    const pdf::Object* target_b = reference_b != nullptr ? document.find(reference_b->id) : nullptr;
    if (target_a != nullptr && target_b != nullptr) {
        // The pair is ordered, so (a,b) and (b,a) are separate entries in known.
        const std::pair pair(reference_a->id, reference_b->id);
        if (known.contains(pair)) return true;
        VASKEL_TRY(same, equivalent_objects(document, *target_a, *target_b, max_decoded_size, max_depth, depth + 1,
                                            known));
        if (*same) known.insert(pair);
        return *same;
    }
    VASKEL_TRY(resolved_a, resolve_optional(document, a, max_depth));
    VASKEL_TRY(resolved_b, resolve_optional(document, b, max_depth));
    // When a side resolves to nothing, the object itself is compared, for example a reference to a
    // missing object.
    const pdf::Object& left = *resolved_a != nullptr ? **resolved_a : a;
    const pdf::Object& right = *resolved_b != nullptr ? **resolved_b : b;
    const auto* left_array = left.as<pdf::Array>();
    const auto* right_array = right.as<pdf::Array>();
    if (left_array != nullptr && right_array != nullptr) {
        if (left_array->items.size() != right_array->items.size()) return false;
        for (std::size_t i = 0; i < left_array->items.size(); ++i) {
            VASKEL_TRY(same, equivalent_objects(document, left_array->items[i], right_array->items[i],
                                                    max_decoded_size, max_depth, depth + 1, known));
            if (!*same) return false;
        }
        return true;
    }
    const auto* left_dictionary = left.as<pdf::Dictionary>();
    const auto* right_dictionary = right.as<pdf::Dictionary>();
    if (left_dictionary != nullptr && right_dictionary != nullptr) {
        // Equal sizes, plus every left key found on the right, make the right side carry no extra
        // keys, unless a dictionary holds a key twice.
        if (left_dictionary->size() != right_dictionary->size()) return false;
        for (const pdf::DictEntry& entry : left_dictionary->entries) {
            const pdf::Object* other = right_dictionary->get(entry.key);
            if (other == nullptr) return false;
            VASKEL_TRY(same, equivalent_objects(document, entry.value, *other, max_decoded_size, max_depth,
                                                    depth + 1, known));
            if (!*same) return false;
        }
        return true;
    }
    const auto* left_stream = left.as<pdf::Stream>();
    const auto* right_stream = right.as<pdf::Stream>();
    if (left_stream != nullptr && right_stream != nullptr) {
        // The filters may differ as long as the decoded data agrees.
        const auto compared = [](const pdf::DictEntry& entry) {
            return entry.key != "Filter" && entry.key != "DecodeParms";
        };
        const auto count = [&](const pdf::Dictionary& dictionary) {
            return std::count_if(dictionary.entries.begin(), dictionary.entries.end(), compared);
        };
        // Filter and DecodeParms are left out of the count as well. A stream with /Filter and one
        // without therefore still count the same number of compared keys.
        if (count(left_stream->dict) != count(right_stream->dict)) return false;
        for (const pdf::DictEntry& entry : left_stream->dict.entries) {
            if (!compared(entry)) continue;
            const pdf::Object* other = right_stream->dict.get(entry.key);
            if (other == nullptr) return false;
            VASKEL_TRY(same, equivalent_objects(document, entry.value, *other, max_decoded_size, max_depth,
                                                    depth + 1, known));
            if (!*same) return false;
        }
        auto left_data = pdf::decode_stream(document, *left_stream, max_decoded_size);
        auto right_data = pdf::decode_stream(document, *right_stream, max_decoded_size);
        // Any decode failure, including hitting the size limit, ends the comparison with an
        // UnexpectedObject error rather than false.
        if (!left_data || !right_data) {
            return std::unexpected(PdfError::unexpected_object("could not decode Separation stream"));
        }
        return *left_data == *right_data;
    }
    // Scalars, and pairs of different kinds such as an array against a dictionary, are compared
    // with operator==.
    return left == right;
}

}  // namespace

Result<bool> equivalent_pdf_objects(const pdf::Document& document, const pdf::Object& a, const pdf::Object& b,
                                    std::uint64_t max_decoded_size, std::uint64_t max_depth, std::uint64_t depth) {
    // Each top-level comparison starts with an empty memo, so equivalences found in one comparison
    // are not reused in the next.
    EquivalentPairs known;
    return equivalent_objects(document, a, b, max_decoded_size, max_depth, depth, known);
}

Result<IccBasedSummary> inspect(const pdf::Document& document, const ContentExecutionSummary& content,
                                const SafetyLimits& limits) {
    // All collections start empty. The two references are bound for the Inspector's lifetime,
    // which ends within this call.
    Inspector inspector{document, limits, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    // Set before any selection is inspected, so the default context wins the DeviceGray slot.
    if (content.uses_default_gray) inspector.device_gray_context = "content default DeviceGray";
    for (const SelectedColorSpace& selected : content.selected_color_spaces) {
        // Every selection is inspected twice, first for device families and DeviceN, then for
        // ICCBased profiles. Either pass can abort the whole result.
        VASKEL_TRY(device, inspector.inspect_device_color_space_at_depth(selected.value, selected.context, 0));
        VASKEL_TRY(icc, inspector.inspect_icc_color_space_at_depth(selected.value, selected.context, 0));
    }
    std::set<PdfObjectId> visited;
    DeviceNLists walked;
    // The whole-document DeviceN walk runs after the content pass, and its findings are kept in
    // separate lists until the merge below.
    VASKEL_TRY(walk, inspect_devicen_objects(document, limits.max_reference_depth, visited, walked));

    IccBasedSummary summary;
    Separations separations;
    // The separations map is shared by all selections, so the first selection to meet a colourant
    // fixes the reference. entered is reset for each selection.
    for (const SelectedColorSpace& selected : content.selected_color_spaces) {
        std::vector<RuleFailure> found;
        std::set<PdfObjectId> entered;
        VASKEL_TRY(done, collect_separations(document, selected.value, limits.max_decoded_stream_size,
                                             limits.max_reference_depth, separations, found, entered, 0));
        // A repeated selection meets only names that the first selection
        // stored or compared, so it finds exactly the disagreements the first
        // one found: each counts once per selection.
        for (RuleFailure& failure : found) {
            // Each disagreement is added with the selection's occurrence count. For example, a
            // selection used three times adds one instance counted three times.
            summary.inconsistent_separations.push_back(std::move(failure), selected.occurrences);
        }
    }
    summary.failures = map_values(inspector.failures);
    summary.failures_pdfa2 = map_values(inspector.failures_pdfa2);
    summary.component_failures = map_values(inspector.component_failures);
    summary.device_gray_context = std::move(inspector.device_gray_context);
    summary.device_rgb_context = std::move(inspector.device_rgb_context);
    summary.device_cmyk_context = std::move(inspector.device_cmyk_context);
    summary.invalid_devicen_components = std::move(inspector.invalid_devicen_components);
    summary.invalid_devicen_components_pdfa2 = std::move(inspector.invalid_devicen_components_pdfa2);
    summary.invalid_devicen_colorants = std::move(inspector.invalid_devicen_colorants);
    // The content-based entries come first and the walked entries are appended after them. The
    // sort below then sets the final order and removes exact duplicates.
    append(summary.invalid_devicen_components, walked.components);
    append(summary.invalid_devicen_components_pdfa2, walked.components_pdfa2);
    append(summary.invalid_devicen_colorants, walked.colorants);
    sort_and_deduplicate(summary.invalid_devicen_components);
    sort_and_deduplicate(summary.invalid_devicen_components_pdfa2);
    sort_and_deduplicate(summary.invalid_devicen_colorants);
    return summary;
}

}  // namespace vaskel::icc_based

namespace vaskel {

// PDF/UA-1 produces nothing here. PDF/A-1 reads the failures and components lists, while the other
// profiles read the pdfa2 lists. Both profiles share the /N component check.
void validate_color_spaces(ValidationProfile profile, const IccBasedSummary& summary, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    const bool pdfa1 = is_pdfa1(profile);
    aggregate_failures_with_location(pdfa1 ? summary.failures : summary.failures_pdfa2, "PDFA1B-ICCBASED-001",
                                     "direct profile", sink);
    aggregate_failures_with_location(summary.component_failures, "PDFA1B-ICCBASED-COMPONENTS-001", "direct profile",
                                     sink);
    aggregate_failures_with_location(
        pdfa1 ? summary.invalid_devicen_components : summary.invalid_devicen_components_pdfa2,
        "PDFA1B-DEVICEN-COMPONENTS-001", "direct DeviceN space", sink);
    // The DeviceN colourant check and the Separation consistency check apply only beyond PDF/A-1.
    if (pdfa1) return;
    aggregate_failures_with_location(summary.invalid_devicen_colorants, "PDFA1B-DEVICEN-COLORANTS-001",
                                     "direct DeviceN space", sink);
    aggregate_failures_with_location(summary.inconsistent_separations, "PDFA1B-SEPARATION-CONSISTENCY-001",
                                     std::nullopt, sink);
}

// Compares the selected device families with the output colour space from pdfa_output_color_space.
// DeviceRGB needs exactly "RGB ", DeviceCMYK needs "CMYK", and DeviceGray needs any defined space.
// For example, an output of "CMYK" with DeviceRGB and DeviceGray selected yields only the RGB
// failure.
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const IccBasedSummary& summary, ValidationFailures& sink) {
    // The output text is rendered as Some("...") or None for the messages below.
    const std::string output =
        output_color_space ? format("Some({})", quoted_text(*output_color_space)) : std::string("None");
    if (summary.device_rgb_context && output_color_space != std::optional<std::string>("RGB ")) {
        sink.push(failure("PDFA1B-DEVICE-RGB-001",
                          format("DeviceRGB is selected in {}, but the PDF/A-1 output colour space is {}",
                                 *summary.device_rgb_context, output),
                          std::nullopt, FailureCategory::Conformance));
    }
    if (summary.device_cmyk_context && output_color_space != std::optional<std::string>("CMYK")) {
        sink.push(failure("PDFA1B-DEVICE-CMYK-001",
                          format("DeviceCMYK is selected in {}, but the PDF/A-1 output colour space is {}",
                                 *summary.device_cmyk_context, output),
                          std::nullopt, FailureCategory::Conformance));
    }
    if (summary.device_gray_context && !output_color_space) {
        sink.push(failure("PDFA1B-DEVICE-GRAY-001",
                          format("DeviceGray is selected in {}, but no PDF/A-1 output colour space is defined",
                                 *summary.device_gray_context),
                          std::nullopt, FailureCategory::Conformance));
    }
}

}  // namespace vaskel
