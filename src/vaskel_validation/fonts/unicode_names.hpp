#pragma once
// Glyph names and structure type names that must map to Unicode. The
// inspector and the rule join here later; until then the summary is empty
// and the rule function appends nothing.

#include "document/document.hpp"
#include "engine/report.hpp"

namespace vaskel {

struct UnicodeNameSummary {};

// PDF/A-2 and 3: one aggregation over the glyph-name findings followed by
// the structure type findings of the document features.
inline void validate_unicode_names(const UnicodeNameSummary& summary, const DocumentFeatureSummary& features,
                                   ValidationFailures& sink) {}

}  // namespace vaskel
