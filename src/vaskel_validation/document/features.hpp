#pragma once
// The catalog feature groups of the document-features inspector: page boxes,
// forbidden catalog entries, signature references, optional content and
// embedded files.

#include <optional>
#include <set>
#include <vector>

#include "document/document.hpp"

namespace vaskel::document_features {

// Fills the feature lists of `summary` for `catalog` (whose object id is
// already in the summary).
Result<void> inspect_catalog_features(const pdf::Document& document, const pdf::Dictionary& catalog,
                                      const SafetyLimits& limits, const std::optional<std::vector<PageEntry>>& pages,
                                      FeatureDemand demand, const EmbeddedPdfValidator& validate_embedded,
                                      DocumentFeatureSummary& summary);

// Inserts the id of every reference in `array`, descending into nested
// arrays without following references.
void collect_object_references(const pdf::Array& array, std::set<PdfObjectId>& ids);

}  // namespace vaskel::document_features
