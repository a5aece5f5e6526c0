// Composite (Type0) fonts: the CIDToGIDMap of an embedded Type 2 CIDFont
// descendant, then the CMap checks (cmap_checks.cpp) with the comparison of
// the CIDFont's and the CMap's CIDSystemInfo.

#include "fonts/scanner.hpp"

namespace vaskel::font_embedding {

namespace {

constexpr std::string_view invalid_cid_to_gid_map_message =
    "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap";
constexpr std::string_view incompatible_system_info_message =
    "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap";
constexpr std::string_view incompatible_system_info_supplement_message =
    "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap";

// The name Identity or a mapping stream.
bool valid_cid_to_gid_map(const pdf::Object* value) {
    // Any stream counts as valid, and its contents are not read. A missing entry or any other name
    // fails.
    return value != nullptr && (value->is_name("Identity") || value->is<pdf::Stream>());
}

}  // namespace

// Checks a Type0 font in order: the CIDSet presence check on its first descendant, the CIDToGIDMap
// of an embedded CIDFontType2 descendant, then the CMap of its /Encoding through inspect_cmap.
Result<void> Scanner::inspect_composite_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                             std::string_view description, std::int64_t rendering_mode) {
    VASKEL_TRY(descendant, first_descendant_dictionary(document, font, max_depth()));
    VASKEL_TRY(cid_set_checked, inspect_cid_subset_presence(*descendant, object_id, description));
    if (*descendant != nullptr) {
        VASKEL_TRY(subtype, resolved_name(document, **descendant, "Subtype", max_depth()));
        // An absent /Subtype, or one that is not a name, compares unequal, so only a CIDFontType2
        // descendant has its map checked.
        if (*subtype == "CIDFontType2") {
            VASKEL_TRY(embedded, font_is_embedded(**descendant));
            if (*embedded) {
                VASKEL_TRY(map, resolved_entry(document, **descendant, "CIDToGIDMap", max_depth()));
                if (!valid_cid_to_gid_map(*map)) {
                    // The PDF/A-2 list takes every bad map. The other list takes it only when the
                    // text rendering mode is not 3, which is invisible text in PDF.
                    found.invalid_cid_to_gid_maps_pdfa2.push_back(
                        font_failure(object_id, description, invalid_cid_to_gid_map_message));
                    if (rendering_mode != 3) {
                        found.invalid_cid_to_gid_maps.push_back(
                            font_failure(object_id, description, invalid_cid_to_gid_map_message));
                    }
                }
            }
        }
    }

    // No /Encoding (or a null one), no CMap to check. The Identity CMaps end
    // the checks; every other encoding is a CMap to check.
    const pdf::Object* encoding = font.get("Encoding");
    if (encoding == nullptr || encoding->is_null()) return {};
    // The descendant may be null here, in which case inspect_cmap skips the CIDSystemInfo
    // comparison.
    return inspect_cmap(*encoding, *descendant, object_id, description);
}

// Reads /CIDSystemInfo. The result is empty when the entry is not a dictionary or lacks a string
// Registry or Ordering. A missing Supplement leaves only that field empty.
Result<std::optional<CidSystemInfo>> Scanner::cid_system_info(const pdf::Dictionary& dictionary) {
    VASKEL_TRY(value, resolved_entry(document, dictionary, "CIDSystemInfo", max_depth()));
    const auto* info = *value == nullptr ? nullptr : (*value)->as<pdf::Dictionary>();
    if (info == nullptr) return std::nullopt;
    VASKEL_TRY(registry, resolved_string(document, *info, "Registry", max_depth()));
    VASKEL_TRY(ordering, resolved_string(document, *info, "Ordering", max_depth()));
    if (!*registry || !*ordering) return std::nullopt;
    VASKEL_TRY(supplement, resolved_integer(document, *info, "Supplement", max_depth()));
    return CidSystemInfo{std::string(**registry), std::string(**ordering), *supplement};
}

// Records up to two failures. A Registry or Ordering mismatch, or either info missing, fails the
// base rule. The stricter rule also needs both Supplements, with the CMap's at least the
// CIDFont's.
void Scanner::record_type0_system_info(std::optional<PdfObjectId> object_id, std::string_view description,
                                       const std::optional<CidSystemInfo>& font_info,
                                       const std::optional<CidSystemInfo>& cmap_info) {
    const bool same_collection = font_info && cmap_info && font_info->registry == cmap_info->registry &&
                                 font_info->ordering == cmap_info->ordering;
    if (!same_collection) {
        found.incompatible_type0_system_info.push_back(
            font_failure(object_id, description, incompatible_system_info_message));
    }
    // From PDF/A-2 on the CMap's supplement must also cover the CIDFont's.
    const bool supplement_covered = same_collection && font_info->supplement && cmap_info->supplement &&
                                    *cmap_info->supplement >= *font_info->supplement;
    // Coverage requires the same collection, so every failure of the base rule also fails here.
    // Example: CIDFont Supplement 6 with CMap Supplement 4 fails only this rule.
    if (!supplement_covered) {
        const RuleFailure instance = font_failure(object_id, description, incompatible_system_info_supplement_message);
        // One instance goes into both the PDF/A-2 list and the PDF/UA-1 list.
        found.incompatible_type0_system_info_pdfa2.push_back(instance);
        found.incompatible_type0_system_info_pdfua1.push_back(instance);
    }
}

}  // namespace vaskel::font_embedding
