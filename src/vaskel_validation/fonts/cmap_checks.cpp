// The scanner's CMap work: the shared decoders of /Encoding entries, the
// rendered CIDs of used Type0 fonts, and the CMap checks of a Type0 font.

#include <array>
#include <utility>

#include "engine/text.hpp"
#include "fonts/scanner.hpp"

namespace vaskel::font_embedding {

namespace {

// inspect_cmap records this for any /Encoding that is neither an Identity name nor a stream.
constexpr std::string_view unembedded_cmap_message = "uses a non-Identity CMap that is not embedded";
constexpr std::string_view invalid_reference_message =
    "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set";
constexpr std::string_view invalid_cid_message = "uses an embedded CMap with a CID greater than 65,535";
// The first placeholder takes the WMode read from the CMap text and the second the stream
// dictionary's /WMode, each 0 when absent. The format call below fills them in that order.
constexpr std::string_view invalid_wmode_message = "has embedded CMap WMode {} but dictionary /WMode {}";

// An exact, case-sensitive byte comparison: "identity-h" or "Identity" does not count as an
// Identity CMap here.
bool is_identity_cmap_name(std::string_view name) { return name == "Identity-H" || name == "Identity-V"; }

}  // namespace

// Returns the decoder for an /Encoding value and reuses decoders across fonts. References are
// keyed by object id, so fonts that share one CMap stream decode it once. A failing resolution
// returns its error before anything is stored, so the next request tries again. The method is
// const yet fills both caches.
Result<std::shared_ptr<const CmapDecoder>> Scanner::cmap_decoder(const pdf::Object& encoding) const {
    if (const auto* reference = encoding.as<pdf::Reference>()) {
        const PdfObjectId id = to_pdf_object_id(reference->id);
        if (auto known = cmap_decoders.find(id); known != cmap_decoders.end()) return known->second;
        VASKEL_TRY(decoder, resolve_cmap_decoder(document, encoding, limits));
        cmap_decoders.emplace(id, *decoder);
        return *decoder;
    }
    // A name always reads the same resource, so its decoder is kept too; a
    // predefined resource's is the one the process shares.
    if (const auto* name = encoding.as<pdf::Name>()) {
        // Identity-H and Identity-V skip the predefined lookup and go through the named cache
        // below, so resolve_cmap_decoder handles each of them once.
        if (!is_identity_cmap_name(name->bytes)) {
            if (const predefined_cmaps::Parsed* predefined = predefined_cmaps::parsed(name->bytes)) {
                return predefined->decoder;
            }
        }
        // Names that are not predefined resources also land here. An unknown name is resolved once
        // and keeps whatever decoder resolve_cmap_decoder gave it.
        if (auto known = named_cmap_decoders.find(name->bytes); known != named_cmap_decoders.end()) {
            return known->second;
        }
        VASKEL_TRY(decoder, resolve_cmap_decoder(document, encoding, limits));
        named_cmap_decoders.emplace(name->bytes, *decoder);
        return *decoder;
    }
    // Direct streams and other types have no id or name to key a cache, so they are resolved on
    // every call.
    return resolve_cmap_decoder(document, encoding, limits);
}

// Fills rendered_cids and unique_rendered_cids for each used Type0 font with shown bytes. A font
// that does not resolve to a dictionary, or has no /Encoding, keeps these fields unchanged.
Result<void> Scanner::decode_rendered_cids() {
    for (auto& [key, use] : uses) {
        if (use.subtype != "Type0" || use.shown_bytes.empty()) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
        if (font == nullptr) continue;
        const pdf::Object* encoding = font->get("Encoding");
        if (encoding == nullptr) continue;
        VASKEL_TRY(decoder, cmap_decoder(*encoding));
        // Empty when the CMap is unavailable or any code lacks a code space or a CID. In that case
        // rendered_cids becomes empty and no unique CIDs are added.
        std::optional<std::vector<std::uint16_t>> cids = (*decoder)->decode(use.shown_bytes);
        if (cids) {
            // Marked in a table first: the CIDs are many, their values fewer.
            std::vector<bool> seen(0x10000, false);
            // Each CID is a uint16_t, so it always indexes within the 65,536 flags.
            for (std::uint16_t cid : *cids) seen[cid] = true;
            // Walking the flags in order inserts each CID once, in ascending order, at the end.
            // Example: decoded [5, 3, 5] inserts 3 and then 5.
            for (std::size_t cid = 0; cid < seen.size(); ++cid) {
                if (seen[cid]) use.unique_rendered_cids.insert(use.unique_rendered_cids.end(),
                                                               static_cast<std::uint16_t>(cid));
            }
        }
        use.rendered_cids = std::move(cids);
    }
    return {};
}

// Runs the CMap checks for a Type0 font's /Encoding and records failures in found. descendant may
// be null, which skips the CIDSystemInfo comparison.
Result<void> Scanner::inspect_cmap(const pdf::Object& encoding_entry, const pdf::Dictionary* descendant,
                                   std::optional<PdfObjectId> object_id, std::string_view description) {
    VASKEL_TRY(resolved, resolve_optional(document, encoding_entry, max_depth()));
    const pdf::Object* encoding = *resolved;
    const auto* name = encoding == nullptr ? nullptr : encoding->as<pdf::Name>();
    if (name != nullptr && is_identity_cmap_name(name->bytes)) return {};

    // For an embedded CMap, checks its CIDSystemInfo against the descendant's, then its base
    // references, its largest CID and its WMode. Any error while reading the stream ends the
    // checks.
    if (const auto* stream = encoding == nullptr ? nullptr : encoding->as<pdf::Stream>()) {
        VASKEL_TRY(cmap_name, resolved_name(document, stream->dict, "CMapName", max_depth()));
        // A stream whose /CMapName is Identity-H or Identity-V passes just as the names themselves
        // do, without any of the checks below.
        if (*cmap_name && is_identity_cmap_name(**cmap_name)) return {};
        if (descendant != nullptr) {
            VASKEL_TRY(font_info, cid_system_info(*descendant));
            VASKEL_TRY(cmap_info, cid_system_info(stream->dict));
            record_type0_system_info(object_id, description, *font_info, *cmap_info);
        }
        VASKEL_TRY(dictionary_wmode, resolved_integer(document, stream->dict, "WMode", max_depth()));
        VASKEL_TRY(bytes, decode_font_stream(*stream));

        // A base must be one of the predefined CMaps that every reader has.
        VASKEL_TRY(reference_name, resolved_cmap_reference_name(document, stream->dict, max_depth()));
        const std::optional<std::string> usecmap_name = cmap_usecmap_name(*bytes);
        // A reference outside the Table 118 set records one failure, even when both the dictionary
        // and the text have one.
        if ((*reference_name && !is_pdfa_2_3_predefined_cmap(**reference_name)) ||
            (usecmap_name && !is_pdfa_2_3_predefined_cmap(*usecmap_name))) {
            found.invalid_cmap_references.push_back(font_failure(object_id, description, invalid_reference_message));
        }
        // cmap_maximal_cid is not limited to 16 bits, so a cidrange that reaches 0x10000 is caught
        // here.
        if (const auto maximal = cmap_maximal_cid(*bytes); maximal && *maximal > 0xFFFF) {
            found.invalid_cmap_cids.push_back(font_failure(object_id, description, invalid_cid_message));
        }
        // A missing WMode counts as 0 on both sides. Example: text with "/WMode 1" and no
        // dictionary entry records "WMode 1 but dictionary /WMode 0".
        const std::int64_t content = cmap_content_wmode(*bytes).value_or(0);
        const std::int64_t dictionary = dictionary_wmode->value_or(0);
        if (content != dictionary) {
            found.invalid_cmap_wmodes.push_back(
                font_failure(object_id, description, format(invalid_wmode_message, content, dictionary)));
        }
        return {};
    }

    // Any other name, another type, or a reference that leads nowhere. PDF/A-1
    // reports only the predefined names of Table 118 as not embedded.
    const RuleFailure finding = font_failure(object_id, description, unembedded_cmap_message);
    // Identity names returned earlier, so a name reaching here is either a non-Identity Table 118
    // CMap or an unlisted name. Null and non-name values go to unembedded_cmaps.
    if (name != nullptr && is_pdfa_2_3_predefined_cmap(name->bytes)) {
        found.unembedded_predefined_cmaps.push_back(finding);
    } else {
        found.unembedded_cmaps.push_back(finding);
    }
    // A predefined resource that is not embedded still has the CIDSystemInfo its text declares
    // compared with the descendant's.
    if (descendant != nullptr && name != nullptr) {
        if (const predefined_cmaps::Parsed* predefined = predefined_cmaps::parsed(name->bytes)) {
            VASKEL_TRY(font_info, cid_system_info(*descendant));
            record_type0_system_info(object_id, description, *font_info, predefined->system_info);
        }
    }
    return {};
}

}  // namespace vaskel::font_embedding
