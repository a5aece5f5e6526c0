#pragma once
// Handing the input bytes to the object reader.

#include <memory>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

// The reader's document and, when it was loaded from a repaired copy of the
// input, that copy: the document's stream data are views of it.
struct LoadedDocument {
    pdf::Document document;
    std::shared_ptr<const std::string> repaired_copy;
};

// Loads `bytes` through the attempt chain: the input as received or a
// repaired copy made from the raw scan, strict first and tolerant after.
// Object counts beyond `max_object_count` are refused after loading.
Result<LoadedDocument> load_document(std::string_view bytes, const SafetyLimits& limits, const RawScanIndex& raw_scan);

}  // namespace vaskel
