#pragma once
// Colour: the output-intent rules and the colour-space rules. The inspector
// and the rules join here later; until then the summary is empty and the
// rule functions append nothing.

#include <optional>
#include <span>
#include <string>

#include "model.hpp"
#include "report.hpp"

namespace vaskel {

struct IccBasedSummary {};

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

inline void validate_output_intents(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {}
// The ICCBased, DeviceN and Separation aggregations of the colour-space step.
inline void validate_color_spaces(ValidationProfile profile, const IccBasedSummary& summary, ValidationFailures& sink) {
}
inline void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                         const IccBasedSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
