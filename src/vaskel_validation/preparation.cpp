/*
 * Rejects oversized input, loads the document, then derives the trailer-level facts and returns
 * them alongside the loaded document. The facts are computed before the document is moved into the
 * result, because normalize reads it by reference.
 */
#include "preparation.hpp"

#include "loading.hpp"

namespace vaskel {

namespace {

// Facts that need nothing but the trailer and the object table.
PdfDocument normalize(const pdf::Document& document) {
    PdfDocument facts;
    facts.version = document.version;
    facts.object_count = document.objects.size();
    const pdf::Object* encrypt = document.trailer.get("Encrypt");
    // A /Encrypt entry that is present but null counts as not encrypted.
    facts.encrypted = encrypt != nullptr && !encrypt->is_null();
    // The reader keeps /Encrypt in the trailer when it could not decrypt.
    facts.encrypted_content_unavailable = facts.encrypted;
    if (const pdf::Object* root = document.trailer.get("Root")) {
        if (const auto* reference = root->as<pdf::Reference>()) {
            // Only an indirect /Root gives a catalog reference; a direct dictionary there leaves
            // it unset.
            facts.catalog_reference = PdfObjectId{reference->id.number, reference->id.generation};
        }
    }
    return facts;
}

}  // namespace

Result<ValidationPreparation> prepare_for_validation_with_font_summary(std::string_view bytes,
                                                                       const SafetyLimits& limits,
                                                                       bool with_font_summary) {
    // Checked before loading, so oversized input is refused without any parsing.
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
