#pragma once
// Fonts. The inspector and the rules join here later; until then the
// summary is empty and the rule functions append nothing.

#include "report.hpp"

namespace vaskel {

struct FontEmbeddingSummary {};

inline void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                       ValidationFailures& sink) {}
// The Unicode-mapping and .notdef aggregations that follow the font dictionary rules.
inline void validate_font_unicode(ValidationProfile profile, const FontEmbeddingSummary& summary,
                                  ValidationFailures& sink) {}
inline void validate_font_embedding(const FontEmbeddingSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the font rules, from the CIDSystemInfo rule to the CMap reference rule.
inline void validate_pdfua_fonts(const FontEmbeddingSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
