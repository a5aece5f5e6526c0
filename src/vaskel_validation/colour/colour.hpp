#pragma once
// Colour: the output-intent rules, and the colour spaces that the content
// selects (device families, ICCBased profiles, DeviceN and Separation
// spaces) with the PDF/A rules over them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"

namespace vaskel {

enum class DeviceColorSpace : std::uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };

struct IccBasedSummary {
    std::vector<RuleFailure> failures;        // profile headers judged for PDF/A-1
    std::vector<RuleFailure> failures_pdfa2;  // judged for PDF/A-2 and PDF/A-3
    std::vector<RuleFailure> component_failures;
    std::optional<std::string> device_gray_context;
    std::optional<std::string> device_rgb_context;
    std::optional<std::string> device_cmyk_context;
    // Sorted (entries without object id first) and without repeats.
    std::vector<RuleFailure> invalid_devicen_components;
    std::vector<RuleFailure> invalid_devicen_components_pdfa2;
    std::vector<RuleFailure> invalid_devicen_colorants;
    RepeatedFailures inconsistent_separations;  // one instance per selection that disagrees
};

namespace icc_based {

// Inspects every colour space the content selected, then walks every object
// for DeviceN arrays, then compares the Separation spaces met in the
// content. Each ICCBased profile is decoded once. Errors: ReferenceDepth,
// IccDecodeLimit, UnexpectedObject ("could not decode Separation stream").
Result<IccBasedSummary> inspect(const pdf::Document& document, const ContentExecutionSummary& content,
                                const SafetyLimits& limits);

// Two objects alike after resolving references; streams by their
// dictionaries (without /Filter and /DecodeParms) and their decoded data.
Result<bool> equivalent_pdf_objects(const pdf::Document& document, const pdf::Object& a, const pdf::Object& b,
                                    std::uint64_t max_decoded_size, std::uint64_t max_depth, std::uint64_t depth);

}  // namespace icc_based

// The colour space signature of the PDF/A output intent's destination
// profile: among the entries with a destination profile stream, the last
// whose /S is GTS_PDFA1, GTS_PDFA2 or GTS_PDFA3 decides, and one without a
// readable profile header gives none.
inline std::optional<std::string> pdfa_output_color_space(std::span<const OutputIntentSummary> entries) {
    std::optional<std::string> result;
    for (const OutputIntentSummary& entry : entries) {
        if (!entry.is_dictionary_based || !entry.dest_output_profile_is_stream || !entry.subtype) continue;
        const std::string& subtype = *entry.subtype;
        if (subtype != "GTS_PDFA1" && subtype != "GTS_PDFA2" && subtype != "GTS_PDFA3") continue;
        result = entry.dest_output_profile_header ? std::optional(entry.dest_output_profile_header->color_space)
                                                  : std::nullopt;
    }
    return result;
}

// "PDFA1B-OUTPUTINTENT-001", "PDFA1B-OUTPUTINTENT-IDENTITY-001" and, for
// PDF/A-2 and PDF/A-3, "PDFA1B-OUTPUTINTENT-PROFILE-REF-001".
void validate_output_intents(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink);
// The ICCBased, DeviceN and Separation aggregations of the colour-space step.
void validate_color_spaces(ValidationProfile profile, const IccBasedSummary& summary, ValidationFailures& sink);
// DeviceRGB, DeviceCMYK and DeviceGray against the output-intent colour space.
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const IccBasedSummary& summary, ValidationFailures& sink);

}  // namespace vaskel
