/*
 * Reads the input bytes into a document: first in strict mode and, only when that read fails on a
 * malformed indirect object, again in tolerant mode. Any other reader error is returned as a parse
 * error without a second read. Both reads share the decoded-stream size limit, and the object
 * count is checked after whichever read succeeds.
 */
#include "loading.hpp"

namespace vaskel {

namespace {

pdf::LoadOptions reader_options(const SafetyLimits& limits, bool strict) {
    pdf::LoadOptions options;
    options.strict = strict;
    options.max_decoded_stream_size = limits.max_decoded_stream_size;
    return options;
}

Result<pdf::Document> check_object_count(pdf::Document document, const SafetyLimits& limits) {
    const std::uint64_t count = document.objects.size();
    if (count > limits.max_object_count) return std::unexpected(PdfError::too_many_objects(count, limits.max_object_count));
    return document;
}

}  // namespace

Result<pdf::Document> load_document(std::string_view bytes, const SafetyLimits& limits) {
    auto strict = pdf::load(bytes, reader_options(limits, true));
    if (strict) return check_object_count(std::move(*strict), limits);
    if (strict.error().kind != pdf::ReaderErrorKind::MalformedIndirectObject) {
        return std::unexpected(PdfError::parse(std::move(strict.error())));
    }
    auto tolerant = pdf::load(bytes, reader_options(limits, false));
    if (!tolerant) return std::unexpected(PdfError::parse(std::move(tolerant.error())));
    return check_object_count(std::move(*tolerant), limits);
}

}  // namespace vaskel
