#pragma once
// XObjects and images: the image, form and PostScript XObjects that the
// content walk found in use, the JPEG 2000 headers of drawn images, and the
// PDF/A rules over them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"

namespace vaskel {

struct XObjectSummary {
    std::vector<RuleFailure> image_alternates;
    std::vector<RuleFailure> image_opi;
    std::vector<RuleFailure> image_interpolate;
    std::vector<RuleFailure> image_bits_per_component;
    std::vector<RuleFailure> image_bits_per_component_pdfa2;
    // Channels, colour specifications, colour method, colour space, bit depth.
    std::array<std::vector<RuleFailure>, 5> jpeg2000_failures;
    std::vector<RuleFailure> mask_bits_per_component;
    std::vector<RuleFailure> form_opi;
    std::vector<RuleFailure> form_postscript;
    std::vector<RuleFailure> form_reference;
    std::vector<RuleFailure> postscript_xobject;
};

// What the header boxes or the SIZ marker of JPEG 2000 data tell.
struct Jpeg2000Facts {
    std::optional<std::uint32_t> channels;
    std::vector<std::uint8_t> color_methods;  // one per colour box of the JP2 header
    std::size_t approx_one_count = 0;         // colour specifications with APPROX 1
    std::optional<std::uint32_t> enumerated_color_space;
    std::vector<std::uint32_t> bit_depths;
};

// JP2 boxes: ihdr and colr, entering jp2h and jp2c.
void parse_jp2_boxes(std::string_view bytes, Jpeg2000Facts& facts);
// A raw codestream (FF 4F ...) through its SIZ marker, otherwise JP2 boxes.
Jpeg2000Facts analyse_jpeg2000(std::string_view bytes);
// The descriptions of the five JPEG 2000 lists, by list index.
std::vector<std::pair<std::size_t, std::string>> jpeg2000_problems(const Jpeg2000Facts& facts);

namespace xobject {

// Inspects every used XObject in key order; an empty summary when `skip`.
// Errors: ContentDecodeLimit when JPEG 2000 data would exceed
// max_decoded_stream_size, and those of the bounded resolution helpers.
Result<XObjectSummary> inspect(const pdf::Document& document, const std::map<ResourceKey, XObjectUse>& xobjects,
                               const SafetyLimits& limits, bool skip);

}  // namespace xobject

void validate_xobjects(ValidationProfile profile, const XObjectSummary& summary, ValidationFailures& sink);
// The PDF/UA form XObject reference rule.
void validate_form_reference(const XObjectSummary& summary, ValidationFailures& sink);

}  // namespace vaskel
