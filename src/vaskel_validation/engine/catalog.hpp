#pragma once
// Finding the document catalog through the trailer's /Root.

#include <optional>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

struct Catalog {
    // Points into the document's object table; lives as long as the document.
    const pdf::Dictionary* dictionary = nullptr;
    PdfObjectId object_id;
};

// The catalog: the trailer's /Root must be a reference that resolves to a
// dictionary whose /Type is the name Catalog. Any other shape gives no
// catalog, which the rules report; only a reference chain beyond
// `max_reference_depth` is an error.
Result<std::optional<Catalog>> resolve_catalog(const pdf::Document& document, const SafetyLimits& limits);

}  // namespace vaskel
