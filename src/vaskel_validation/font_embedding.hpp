#pragma once
// Fonts. The inspector and the rules join here later; until then the
// summary is empty and the rule functions append nothing.

#include <vector>

#include "report.hpp"

namespace vaskel {

struct FontEmbeddingSummary {
    // A copy of the content walk's graphics-state nesting findings, reported
    // with the font dictionary rules.
    std::vector<RuleFailure> excessive_graphics_state_nesting;
};

// The PDF/A font dictionary rules; of these only the graphics-state nesting
// rule has its facts yet.
inline void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                       ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    aggregate_failures(summary.excessive_graphics_state_nesting, "PDFA1B-GRAPHICS-STATE-NESTING-001", sink);
}
// The Unicode-mapping and .notdef aggregations that follow the font dictionary rules.
inline void validate_font_unicode(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                  ValidationFailures& sink) {}
inline void validate_font_embedding(const FontEmbeddingSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the font rules, from the CIDSystemInfo rule to the CMap reference rule.
inline void validate_pdfua_fonts(const FontEmbeddingSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
