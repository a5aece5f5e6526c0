#pragma once
// Handing the input bytes to the object reader.

#include <string_view>

#include "error.hpp"
#include "limits.hpp"
#include "pdf_reader/reader.hpp"

namespace vaskel {

// A strict read, then a tolerant read when the strict one met a malformed
// indirect object. Object counts beyond `max_object_count` are refused
// after loading.
Result<pdf::Document> load_document(std::string_view bytes, const SafetyLimits& limits);

}  // namespace vaskel
