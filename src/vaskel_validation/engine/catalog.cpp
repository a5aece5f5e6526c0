/*
 * Finds the catalog from the trailer's /Root. Every unexpected shape yields no catalog, while
 * errors from resolution or from reading /Type are passed up to the caller.
 */
#include "engine/catalog.hpp"

#include "engine/object_resolution.hpp"

namespace vaskel {

Result<std::optional<Catalog>> resolve_catalog(const pdf::Document& document, const SafetyLimits& limits) {
    const pdf::Object* root = document.trailer.get("Root");
    const auto* reference = root != nullptr ? root->as<pdf::Reference>() : nullptr;
    // A /Root given directly rather than as a reference yields no catalog, because the catalog's
    // id comes from that reference.
    if (reference == nullptr) return std::nullopt;

    VASKEL_TRY(resolved, resolve_optional(document, *root, limits.max_reference_depth));
    const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
    if (dictionary == nullptr) return std::nullopt;

    VASKEL_TRY(type, resolved_name(document, *dictionary, "Type", limits.max_reference_depth));
    // /Type is resolved through references too. Any value that does not read as the name Catalog
    // yields no catalog.
    if (*type != "Catalog") return std::nullopt;
    // The id is the one in /Root's reference, which is not necessarily the id of the object at the
    // end of a reference chain.
    return Catalog{dictionary, to_pdf_object_id(reference->id)};
}

}  // namespace vaskel
