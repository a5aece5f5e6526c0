#pragma once
// Glyph names and structure type names that must map to Unicode. The
// inspector and the rule join here later; until then the summary is empty,
// the rule function appends nothing and the rule table marks the rule as not
// checked.

#include "document/document.hpp"
#include "engine/error.hpp"
#include "engine/report.hpp"

namespace vaskel {

struct UnicodeNameSummary {};

namespace fonts {
inline Result<UnicodeNameSummary> inspect_unicode_names() { return UnicodeNameSummary{}; }
}  // namespace fonts

// PDF/A-2 and 3: one aggregation over the glyph-name findings followed by
// the structure type findings of the document features.
inline void validate_unicode_names(const UnicodeNameSummary& summary, const DocumentFeatureSummary& features,
                                   ValidationFailures& sink) {}

}  // namespace vaskel
