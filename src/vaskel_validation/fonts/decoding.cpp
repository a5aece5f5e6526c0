// Decoding of embedded font programs, shared by every reader: one decode per
// indirect font-file stream, counted once against the total decoded size.

#include <memory>
#include <utility>

#include "fonts/scanner.hpp"
#include "pdf/decode.hpp"

namespace vaskel::font_embedding {

Result<std::string> Scanner::decode_font_stream(const pdf::Stream& stream) {
    const std::uint64_t limit = limits.max_decoded_stream_size;
    auto decoded = pdf::decode_stream(document, stream, limit);
    if (decoded) return std::move(*decoded);
    // A failing stream whose raw bytes are already beyond the limit counts as
    // beyond it; any other failure leaves the program as written.
    if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded || stream.raw.size() > limit) {
        return std::unexpected(PdfError::font_decode_limit(limit));
    }
    return std::string(stream.raw);
}

Result<std::shared_ptr<const std::string>> Scanner::cached_font_stream(const pdf::Object& entry,
                                                                       const pdf::Stream& stream) {
    const auto* reference = entry.as<pdf::Reference>();
    if (reference == nullptr) {
        // A direct stream belongs to one font: decoded for each request, not kept.
        VASKEL_TRY(bytes, decode_font_stream(stream));
        return std::make_shared<const std::string>(std::move(*bytes));
    }
    const PdfObjectId id = to_pdf_object_id(reference->id);
    if (auto known = decoded_font_streams.find(id); known != decoded_font_streams.end()) return known->second;
    VASKEL_TRY(bytes, decode_font_stream(stream));
    std::uint64_t total = 0;
    if (__builtin_add_overflow(total_decoded_stream_bytes, bytes->size(), &total) ||
        total > limits.max_total_decoded_content_size) {
        return std::unexpected(PdfError::total_decoded_stream_limit(limits.max_total_decoded_content_size));
    }
    total_decoded_stream_bytes = total;
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    decoded_font_streams.emplace(id, shared);
    return shared;
}

namespace {

// One parsed program per indirect font-file stream; a direct stream belongs
// to one font and is parsed for each request.
template <typename Program>
Result<std::shared_ptr<const Program>> shared_program(Scanner& scanner,
                                                      std::map<PdfObjectId, std::shared_ptr<const Program>>& cache,
                                                      const pdf::Object& entry, const pdf::Stream& stream) {
    const auto* reference = entry.as<pdf::Reference>();
    if (reference != nullptr) {
        if (auto known = cache.find(to_pdf_object_id(reference->id)); known != cache.end()) return known->second;
    }
    VASKEL_TRY(bytes, scanner.cached_font_stream(entry, stream));
    auto program = std::make_shared<const Program>(std::move(*bytes));
    if (reference != nullptr) cache.emplace(to_pdf_object_id(reference->id), program);
    return program;
}

}  // namespace

Result<std::shared_ptr<const CachedType1Program>> Scanner::cached_type1_program(const pdf::Object& entry,
                                                                                const pdf::Stream& stream) {
    return shared_program(*this, type1_programs, entry, stream);
}

Result<std::shared_ptr<const CachedCffProgram>> Scanner::cached_cff_program(const pdf::Object& entry,
                                                                            const pdf::Stream& stream) {
    return shared_program(*this, cff_programs, entry, stream);
}

}  // namespace vaskel::font_embedding
