#include "preparation.hpp"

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

// Facts that need nothing but the trailer and the object table.
PdfDocument normalize(const pdf::Document& document) {
    PdfDocument facts;
    facts.version = document.version;
    facts.object_count = document.objects.size();
    const pdf::Object* encrypt = document.trailer.get("Encrypt");
    facts.encrypted = encrypt != nullptr && !encrypt->is_null();
    // The reader keeps /Encrypt in the trailer when it could not decrypt.
    facts.encrypted_content_unavailable = facts.encrypted;
    if (const pdf::Object* root = document.trailer.get("Root")) {
        if (const auto* reference = root->as<pdf::Reference>()) {
            facts.catalog_reference = PdfObjectId{reference->id.number, reference->id.generation};
        }
    }
    return facts;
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

Result<ValidationPreparation> prepare_for_validation_with_font_summary(std::string_view bytes,
                                                                       const SafetyLimits& limits,
                                                                       bool with_font_summary) {
    if (bytes.size() > limits.max_input_size) {
        return std::unexpected(PdfError::input_too_large(bytes.size(), limits.max_input_size));
    }
    auto document = load_document(bytes, limits);
    if (!document) return std::unexpected(std::move(document.error()));
    ValidationPreparation preparation;
    preparation.normalized = normalize(*document);
    preparation.document = std::move(*document);
    return preparation;
}

}  // namespace vaskel
