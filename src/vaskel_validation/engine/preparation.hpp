#pragma once
// Turning input bytes into the loaded document, its page list and its
// normalised facts.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "engine/page_tree.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

struct ValidationPreparation {
    PdfDocument normalized;
    pdf::Document document;
    // Absent when there is no catalog (or its content is encrypted and unavailable).
    std::optional<std::vector<PageEntry>> pages;
    // The decoded bytes of the catalog's metadata stream, for the XMP parser;
    // absent when there is no readable metadata stream.
    std::optional<std::string> xmp_bytes;

    // The raw byte scanner's index of revisions, object headers and streams
    // of the input as received.
    RawScanIndex raw_scan;
    // The corrected copy of the input the reader loaded, when it needed one;
    // the document's stream data are then views of it.
    std::shared_ptr<const std::string> repaired_copy;
};

// `bytes` must outlive the preparation: stream data are views of it.
// Errors: InputTooLarge, the reader's Parse error, TooManyObjects,
// ReferenceDepth, XmpDecodeLimit, IccDecodeLimit, and UnexpectedObject for a
// page tree node of the wrong shape.
Result<ValidationPreparation> prepare_for_validation_with_font_summary(std::string_view bytes,
                                                                       const SafetyLimits& limits,
                                                                       bool with_font_summary);

inline Result<ValidationPreparation> prepare_for_validation_without_font_summary(std::string_view bytes,
                                                                                 const SafetyLimits& limits) {
    return prepare_for_validation_with_font_summary(bytes, limits, false);
}

// The part of preparation that follows loading: catalog, pages and the
// normalised facts of an already loaded document. Without the font summary
// `fonts` stays 0/0.
Result<ValidationPreparation> prepare_loaded_document(pdf::Document document, const SafetyLimits& limits,
                                                      bool with_font_summary);

}  // namespace vaskel
