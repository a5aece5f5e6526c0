/*
 * Turns the XObjects that the content walk marked as used into per-rule failure lists, then maps
 * those lists onto rule identifiers for a profile. inspect resolves each used XObject, reads its
 * Subtype and how it was used, and fills an XObjectSummary. For drawn JPEG 2000 images it first
 * recovers the bytes up to the JPXDecode layer, then reads the channel count, colour
 * specifications and bit depths from the JP2 boxes or from the codestream's SIZ marker.
 * validate_xobjects and validate_form_reference read only that summary, so inspect must run first,
 * and the validation step never touches the document.
 */
#include "graphics/xobject.hpp"

#include <string>
#include <utility>

#include "engine/object_resolution.hpp"
#include "pdf/decode.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

// JP2 header boxes nest only a few levels; deeper nesting is not followed.
constexpr int max_box_depth = 16;

// Big-endian 16-bit read with no range check; the caller must make sure that at and at + 1 lie
// inside bytes. For example, bytes 0x01 0x02 give 258.
std::uint32_t read_u16(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// Big-endian 32-bit read built from two 16-bit halves; it needs four readable bytes starting at
// at.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) { return (read_u16(bytes, at) << 16) | read_u16(bytes, at + 2); }

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Walks a run of JP2 boxes, each starting with a 4-byte length that includes its 8-byte header,
// followed by a 4-byte type. A length below 8 (which includes the 0 and 1 forms) or one that runs
// past the data stops the walk at this level. A damaged box therefore ends parsing instead of
// reading out of range.
void parse_boxes(std::string_view bytes, Jpeg2000Facts& facts, int depth) {
    std::size_t position = 0;
    // position never passes bytes.size(), because each step adds a length already checked against
    // the remaining bytes, so this subtraction cannot wrap.
    while (bytes.size() - position >= 8) {
        const std::uint64_t length = read_u32(bytes, position);
        if (length < 8 || length > bytes.size() - position) return;
        const std::string_view box = bytes.substr(position, static_cast<std::size_t>(length));
        const std::string_view type = box.substr(4, 4);
        // In ihdr the component count sits at box offset 16 and the depth byte at offset 18;
        // length > 18 keeps both readable. The low seven bits hold the depth less one, so 0x07
        // gives 8, and the top bit is dropped.
        if (type == "ihdr" && length > 18) {
            facts.channels = read_u16(box, 16);
            facts.bit_depths.push_back((byte_at(box, 18) & 0x7Fu) + 1u);
        } else if (type == "colr" && length > 10) {
            // In colr the method is at offset 8 and APPROX at offset 10. For method 1 the 4-byte
            // enumerated colour space follows at offset 11, guarded by length > 14. Each colr box
            // appends one method, and a later method-1 box overwrites the colour space of an
            // earlier one.
            const std::uint8_t method = byte_at(box, 8);
            facts.color_methods.push_back(method);
            if (byte_at(box, 10) == 1) ++facts.approx_one_count;
            if (length > 14 && method == 1) facts.enumerated_color_space = read_u32(box, 11);
        } else if ((type == "jp2h" || type == "jp2c") && depth < max_box_depth) {
            // Only these superboxes are entered, one level deeper each time; beyond max_box_depth
            // their content is skipped.
            parse_boxes(box.substr(8), facts, depth + 1);
        }
        position += static_cast<std::size_t>(length);
    }
}

// The SIZ marker: Csiz at marker offset 38, then three bytes (Ssiz, XRsiz,
// YRsiz) per component from offset 40; Ssiz holds the depth less one.
void parse_codestream(std::string_view bytes, Jpeg2000Facts& facts) {
    // Scans byte by byte for the first FF 51 pair and reads only that marker; data without one
    // leaves facts empty.
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        if (byte_at(bytes, at) != 0xFF || byte_at(bytes, at + 1) != 0x51) continue;
        // Needs the length field and a segment length above 38, so that Csiz at offset 38 lies
        // inside the segment; at + 40 keeps Csiz readable. If any of these fails, the scan ends
        // with no facts.
        if (at + 4 > bytes.size() || read_u16(bytes, at + 2) <= 38 || at + 40 > bytes.size()) return;
        const std::uint32_t components = read_u16(bytes, at + 38);
        facts.channels = components;
        // Each component takes three bytes, so for Csiz 3 the Ssiz bytes sit at offsets 40, 43 and
        // 46. A component whose byte lies past the data is dropped, which leaves fewer depths than
        // channels.
        for (std::uint32_t k = 0; k < components; ++k) {
            const std::size_t ssiz = at + 40 + 3 * static_cast<std::size_t>(k);
            if (ssiz >= bytes.size()) break;
            facts.bit_depths.push_back((byte_at(bytes, ssiz) & 0x7Fu) + 1u);
        }
        return;
    }
}

// Only indirect resource keys carry an object id into the failure; direct keys report none.
std::optional<PdfObjectId> key_id(const ResourceKey& key) {
    if (const PdfObjectId* id = key.indirect_id()) return *id;
    return std::nullopt;
}

// An entry that is present but holds null counts as absent.
bool has_value(const pdf::Dictionary& dictionary, std::string_view key) {
    const pdf::Object* value = dictionary.get(key);
    return value != nullptr && !value->is_null();
}

// The bytes of a JPXDecode image up to the JPEG 2000 layer: the raw data
// when JPXDecode is the only filter, else the filters before it decoded.
// nullopt when the data cannot be read; an error when it exceeds the limit.
Result<std::optional<std::string>> jpeg2000_bytes(const pdf::Document& document, const pdf::Stream& stream,
                                                  const SafetyLimits& limits) {
    // When the filter is the single name JPXDecode, the raw data already is the JPEG 2000 layer.
    // Raw data larger than the limit gives nullopt, so that image is skipped without an error.
    const pdf::Object* filter = stream.dict.get("Filter");
    if (filter != nullptr && filter->is_name("JPXDecode")) {
        if (stream.raw.size() > limits.max_decoded_stream_size) return std::optional<std::string>();
        return std::optional<std::string>(std::string(stream.raw));
    }
    auto resolver = [&document](pdf::ObjectId id) { return document.find(id); };
    auto steps = pdf::filter_steps(stream.dict, resolver);
    if (!steps) {
        if (steps.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
            return std::unexpected(PdfError::content_decode_limit(limits.max_decoded_stream_size));
        }
        return std::optional<std::string>();
    }
    // Counts the filters that come before the first JPXDecode. For [/FlateDecode /JPXDecode],
    // before is 1 and only the Flate layer is undone.
    std::size_t before = 0;
    while (before < steps->size() && (*steps)[before].name != "JPXDecode") ++before;
    auto decoded = pdf::decode_filters(stream.raw, std::span(steps->data(), before), limits.max_decoded_stream_size);
    if (!decoded) {
        if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
            return std::unexpected(PdfError::content_decode_limit(limits.max_decoded_stream_size));
        }
        return std::optional<std::string>();
    }
    // The size is checked again after decoding, and an oversize result becomes the limit error.
    if (decoded->size() > limits.max_decoded_stream_size) {
        return std::unexpected(PdfError::content_decode_limit(limits.max_decoded_stream_size));
    }
    return std::optional<std::string>(std::move(*decoded));
}

bool is_jpx_filtered(const pdf::Object* filter) {
    if (filter == nullptr) return false;
    if (filter->is_name("JPXDecode")) return true;
    if (const auto* array = filter->as<pdf::Array>()) {
        for (const pdf::Object& item : array->items) {
            if (item.is_name("JPXDecode")) return true;
        }
    }
    return false;
}

// Collapses a whole list into one failure for rule_id through joined_failure, but still counts one
// check per entry. An empty list adds neither a failure nor any checks.
void push_joined(const std::vector<RuleFailure>& list, std::string_view rule_id, ValidationFailures& sink) {
    if (list.empty()) return;
    RuleFailure joined = joined_failure(list);
    sink.entries.push_back(ValidationFailure{std::string(rule_id), std::move(joined.description), joined.object_id,
                                             FailureCategory::Conformance});
    sink.add_checks(list.size());
}

}  // namespace

void parse_jp2_boxes(std::string_view bytes, Jpeg2000Facts& facts) { parse_boxes(bytes, facts, 0); }

// Data that starts with FF 4F is a bare codestream and is read through its SIZ marker. Anything
// else is treated as JP2 boxes from offset 0.
Jpeg2000Facts analyse_jpeg2000(std::string_view bytes) {
    Jpeg2000Facts facts;
    if (bytes.size() >= 2 && byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0x4F) {
        parse_codestream(bytes, facts);
    } else {
        parse_jp2_boxes(bytes, facts);
    }
    return facts;
}

// Each pair names the jpeg2000_failures list it belongs to: 0 channels, 1 colour specifications, 2
// method, 3 colour space, 4 bit depth.
std::vector<std::pair<std::size_t, std::string>> jpeg2000_problems(const Jpeg2000Facts& facts) {
    std::vector<std::pair<std::size_t, std::string>> problems;
    // An unknown channel count (no ihdr or SIZ found) raises nothing; counts such as 2 or 5 are
    // reported.
    if (facts.channels && *facts.channels != 1 && *facts.channels != 3 && *facts.channels != 4) {
        problems.emplace_back(0, format("has {} colour channels", *facts.channels));
    }
    // With two or more colour specifications, exactly one must have APPROX 1. For example, methods
    // {1, 2} with no APPROX 1 box fail, while a single box never fails here.
    if (facts.color_methods.size() > 1 && facts.approx_one_count != 1) {
        problems.emplace_back(1, "has an invalid number of APPROX=1 colour specifications");
    }
    // Each out-of-range method adds its own entry, so two bad boxes give two descriptions.
    for (std::uint8_t method : facts.color_methods) {
        if (method < 1 || method > 3) problems.emplace_back(2, "has an invalid JPEG2000 colour method");
    }
    if (facts.enumerated_color_space == 19u) problems.emplace_back(3, "uses enumerated colour space 19 (CIEJab)");
    // Every depth must lie in 1 to 38 and equal the first one. {8, 8, 16} fails for inconsistency,
    // {8} alone passes, and an empty list passes.
    bool bad_depth = false;
    for (std::uint32_t depth : facts.bit_depths) {
        if (depth < 1 || depth > 38 || depth != facts.bit_depths.front()) bad_depth = true;
    }
    if (bad_depth) problems.emplace_back(4, "has an invalid or inconsistent bit depth");
    return problems;
}

namespace xobject {

// Walks the used XObjects, resolving each within max_reference_depth; an object that is missing or
// is neither a stream nor a dictionary is skipped. Any resolution or decode error stops the walk
// and is returned, and the findings gathered so far are discarded.
Result<XObjectSummary> inspect(const pdf::Document& document, const std::map<ResourceKey, XObjectUse>& xobjects,
                               const SafetyLimits& limits, bool skip) {
    XObjectSummary summary;
    if (skip) return summary;
    const std::uint64_t depth = limits.max_reference_depth;
    for (const auto& [key, use] : xobjects) {
        VASKEL_TRY(resolved, resolve_optional(document, use.object, depth));
        if (*resolved == nullptr) continue;
        const auto* stream = (*resolved)->as<pdf::Stream>();
        const pdf::Dictionary* dictionary = stream != nullptr ? &stream->dict : (*resolved)->as<pdf::Dictionary>();
        if (dictionary == nullptr) continue;
        const std::optional<PdfObjectId> id = key_id(key);
        const auto add = [&](std::vector<RuleFailure>& list, std::string text) {
            list.push_back(RuleFailure{std::move(text), id});
        };
        // A missing Subtype becomes the empty view, so such an object can only count as a form
        // through the appearance route below.
        VASKEL_TRY(subtype_name, resolved_name(document, *dictionary, "Subtype", depth));
        const std::string_view subtype = subtype_name->value_or(std::string_view());
        // drawn covers painting, use as an alternate and use as a soft mask. An object used only
        // as an explicit mask gets the mask depth check, but not the JPEG 2000 or image depth
        // checks.
        const bool drawn = use.painted || use.alternate || use.soft_mask;

        if (subtype == "Image" && (drawn || use.explicit_mask)) {
            // JPEG 2000 headers are read only for drawn images held in streams; unreadable data
            // (nullopt) adds nothing.
            if (drawn && stream != nullptr && is_jpx_filtered(dictionary->get("Filter"))) {
                VASKEL_TRY(bytes, jpeg2000_bytes(document, *stream, limits));
                if (*bytes) {
                    for (auto& [list, text] : jpeg2000_problems(analyse_jpeg2000(**bytes))) {
                        add(summary.jpeg2000_failures[list], std::move(text));
                    }
                }
            }
            if (has_value(*dictionary, "OPI")) add(summary.image_opi, "image dictionary contains /OPI");
            if (has_value(*dictionary, "Alternates")) add(summary.image_alternates, "image dictionary contains /Alternates");
            VASKEL_TRY(interpolate, resolved_bool(document, *dictionary, "Interpolate", depth));
            if (*interpolate == true) add(summary.image_interpolate, "image dictionary /Interpolate is not false");
            VASKEL_TRY(bits, resolved_integer(document, *dictionary, "BitsPerComponent", depth));
            VASKEL_TRY(image_mask, resolved_bool(document, *dictionary, "ImageMask", depth));
            // An explicit mask must have BitsPerComponent 1; an absent value is not reported.
            if (use.explicit_mask && *bits && **bits != 1) {
                add(summary.mask_bits_per_component, format("image mask dictionary has /BitsPerComponent {}", **bits));
            }
            // Stencil masks (ImageMask true) are exempt. PDF/A-1 allows depths 1, 2, 4 and 8, and
            // the later parts also allow 16. So a depth of 16 lands only in the PDF/A-1 list,
            // while 12 lands in both lists.
            if (drawn && *image_mask != true && *bits) {
                const std::int64_t value = **bits;
                const bool pdfa1_depth = value == 1 || value == 2 || value == 4 || value == 8;
                if (!pdfa1_depth) add(summary.image_bits_per_component, format("image dictionary has /BitsPerComponent {}", value));
                if (!pdfa1_depth && value != 16) {
                    add(summary.image_bits_per_component_pdfa2, format("image dictionary has /BitsPerComponent {}", value));
                }
            }
        }

        // An appearance stream counts as a form even when it lacks Subtype Form.
        const bool form = subtype == "Form" || (use.appearance && stream != nullptr);
        if (form && (drawn || use.explicit_mask || use.appearance)) {
            if (has_value(*dictionary, "OPI")) add(summary.form_opi, "Form dictionary contains /OPI");
            VASKEL_TRY(ps, resolved_entry(document, *dictionary, "PS", depth));
            const pdf::Object* subtype2 = dictionary->get("Subtype2");
            // PostScript is flagged for Subtype2 /PS, or for a PS entry that resolves to a stream;
            // a PS entry of any other type is ignored.
            if ((subtype2 != nullptr && subtype2->is_name("PS")) || (*ps != nullptr && (*ps)->is<pdf::Stream>())) {
                add(summary.form_postscript, "Form dictionary contains /PS or /Subtype2 /PS");
            }
            if (has_value(*dictionary, "Ref")) add(summary.form_reference, "Form dictionary contains /Ref");
        }

        // Subtype /PS XObjects are reported whether they are drawn or used as masks.
        if (subtype == "PS" && (drawn || use.explicit_mask)) add(summary.postscript_xobject, "XObject has /Subtype /PS");
    }
    return summary;
}

}  // namespace xobject

// Maps the summary onto rule identifiers; for PDF/UA-1 this function adds nothing.
void validate_xobjects(ValidationProfile profile, const XObjectSummary& summary, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    const bool pdfa1 = profile == ValidationProfile::PdfA1b || profile == ValidationProfile::PdfA1a;
    const auto aggregated = [&](const std::vector<RuleFailure>& list, std::string_view rule_id) {
        aggregate_failures_with_location(list, rule_id, std::nullopt, sink);
    };
    // PDF/A-1 reports form OPI and form PostScript under separate rules. Other profiles merge both
    // lists into one joined FORM-POSTSCRIPT failure, with the form OPI findings first.
    if (pdfa1) {
        push_joined(summary.form_opi, "PDFA1B-XOBJECT-OPI-001", sink);
        push_joined(summary.form_postscript, "PDFA1B-FORM-POSTSCRIPT-001", sink);
    } else {
        std::vector<RuleFailure> forms = summary.form_opi;
        forms.insert(forms.end(), summary.form_postscript.begin(), summary.form_postscript.end());
        push_joined(forms, "PDFA1B-FORM-POSTSCRIPT-001", sink);
    }
    aggregated(summary.image_alternates, "PDFA1B-IMAGE-ALTERNATES-001");
    aggregated(summary.image_opi, "PDFA1B-XOBJECT-OPI-001");
    aggregated(summary.image_interpolate, "PDFA1B-IMAGE-INTERPOLATE-001");
    // Picks the depth list by profile, so 16-bit images fail only under PDF/A-1.
    aggregated(pdfa1 ? summary.image_bits_per_component : summary.image_bits_per_component_pdfa2,
               "PDFA1B-IMAGE-BPC-001");
    aggregated(summary.mask_bits_per_component, "PDFA1B-IMAGE-MASK-BPC-001");
    aggregated(summary.form_reference, "PDFA1B-FORM-REFERENCE-001");
    aggregated(summary.postscript_xobject, "PDFA1B-XOBJECT-POSTSCRIPT-001");
    // The JPEG 2000 rules apply only to profiles beyond PDF/A-1.
    if (pdfa1) return;
    constexpr std::string_view jpeg2000_rules[] = {
        "PDFA1B-JPEG2000-CHANNELS-001",     "PDFA1B-JPEG2000-COLOR-SPECS-001", "PDFA1B-JPEG2000-COLOR-METHOD-001",
        "PDFA1B-JPEG2000-COLOR-SPACE-001", "PDFA1B-JPEG2000-BIT-DEPTH-001",
    };
    // List index k maps to jpeg2000_rules[k]. Both have five entries, in the same order that
    // jpeg2000_problems uses to number them.
    for (std::size_t list = 0; list < summary.jpeg2000_failures.size(); ++list) {
        push_joined(summary.jpeg2000_failures[list], jpeg2000_rules[list], sink);
    }
}

// Reads the same form_reference list that validate_xobjects reports under the PDF/A identifier,
// here under the PDF/UA one.
void validate_form_reference(const XObjectSummary& summary, ValidationFailures& sink) {
    aggregate_failures_with_location(summary.form_reference, "PDFUA1-FORM-REFERENCE-001", std::nullopt, sink);
}

}  // namespace vaskel
