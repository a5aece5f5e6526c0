#pragma once
// Turning input bytes into the loaded document and its normalised facts.

#include <string_view>

#include "error.hpp"
#include "limits.hpp"
#include "model.hpp"
#include "pdf_reader/reader.hpp"

namespace vaskel {

struct ValidationPreparation {
    PdfDocument normalized;
    pdf::Document document;
};

// `bytes` must outlive the preparation: stream data are views of it.
Result<ValidationPreparation> prepare_for_validation_with_font_summary(std::string_view bytes,
                                                                       const SafetyLimits& limits,
                                                                       bool with_font_summary);

inline Result<ValidationPreparation> prepare_for_validation_without_font_summary(std::string_view bytes,
                                                                                 const SafetyLimits& limits) {
    return prepare_for_validation_with_font_summary(bytes, limits, false);
}

}  // namespace vaskel
