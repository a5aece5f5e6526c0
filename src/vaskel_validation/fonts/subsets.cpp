// Font subsets: a subset must list what its program holds, a Type 1 subset
// in its descriptor's /CharSet, a CIDFont subset in its /CIDSet. Presence
// and agreement with the program are checked when a font is recorded; the
// glyphs and CIDs that content shows are checked after all fonts are.

#include <algorithm>
#include <functional>
#include <utility>

#include "fonts/cff_program.hpp"
#include "fonts/scanner.hpp"
#include "fonts/type1_program.hpp"

namespace vaskel::font_embedding {

namespace {

constexpr std::string_view missing_charset_message = "is a Type1 subset without a descriptor /CharSet string";
constexpr std::string_view rendered_glyph_message = "has a rendered Type1 glyph absent from its descriptor /CharSet";
constexpr std::string_view charset_disagrees_message =
    "has a descriptor /CharSet that omits a glyph from its embedded Type1 program";
constexpr std::string_view missing_cidset_message = "has a CIDFont subset without a descriptor /CIDSet stream";
constexpr std::string_view rendered_cid_message = "has a rendered CID absent from its descriptor /CIDSet";
constexpr std::string_view program_cid_message = "does not identify every CID present in its embedded font program";

using NameSet = std::set<std::string, std::less<>>;

// Bit 7 - (cid mod 8) of byte cid / 8; CIDs beyond the stream are not set.
bool cid_set_contains(std::string_view cid_set, std::uint16_t cid) {
    // The bit for a CID sits in byte cid / 8, with the most significant bit first. For example,
    // CID 10 reads byte 1 and shifts it right by 7 - 2 = 5, so it tests mask 0x20; CID 0 is the
    // high bit of byte 0.
    const std::size_t index = cid / 8;
    // A CIDSet stream shorter than the CID needs reads as absent, so an empty stream holds no CID
    // at all.
    if (index >= cid_set.size()) return false;
    return (static_cast<unsigned char>(cid_set[index]) >> (7 - cid % 8)) & 1;
}

// The caller must leave two bytes from offset on; cid_font_program_cids does this by stopping at
// size / 2 entries.
std::uint16_t big_endian_u16(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[offset]) << 8) |
                                      static_cast<unsigned char>(bytes[offset + 1]));
}

}  // namespace

// ---------------------------------------------------------------------------
// At recording

Result<void> Scanner::inspect_type1_subset_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                                std::string_view description) {
    // Only fonts whose /BaseFont is a name that is_subset_font_name accepts go on; a missing or
    // non-name /BaseFont ends the check without a finding.
    VASKEL_TRY(base_font, resolved_name(document, font, "BaseFont", max_depth()));
    if (!*base_font || !is_subset_font_name(**base_font)) return {};
    // Without a descriptor, or with a /CharSet that does not resolve to a string, charset stays
    // empty and the font is reported as missing its CharSet.
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
    std::optional<std::string_view> charset;
    if (*descriptor != nullptr) {
        VASKEL_TRY(found_charset, resolved_string(document, **descriptor, "CharSet", max_depth()));
        charset = *found_charset;
    }
    if (!charset) {
        // Reported under PDF/A-1 only: its list alone receives it.
        found.invalid_type1_subset_charsets.push_back(font_failure(object_id, description, missing_charset_message));
        return {};
    }

    NameSet program_names;
    // The descriptor is non-null from here on, because charset can only be set when it was found.
    // /FontFile is tried first; /FontFile3 only when /FontFile does not resolve to a stream.
    const pdf::Object* font_file = (*descriptor)->get("FontFile");
    VASKEL_TRY(type1, font_file == nullptr ? Result<const pdf::Object*>(nullptr)
                                           : resolve_optional(document, *font_file, max_depth()));
    const pdf::Stream* type1_stream = *type1 == nullptr ? nullptr : (*type1)->as<pdf::Stream>();
    if (type1_stream != nullptr) {
        VASKEL_TRY(valid, valid_font_program(FontFileKey::FontFile, *font_file, *type1_stream));
        // A program that fails validation ends the comparison here with no CharSet finding.
        if (!*valid) return {};
        VASKEL_TRY(program, cached_type1_program(*font_file, *type1_stream));
        program_names = (*program)->char_names();
    } else {
        const pdf::Object* font_file3 = (*descriptor)->get("FontFile3");
        if (font_file3 == nullptr) return {};
        VASKEL_TRY(cff, resolve_optional(document, *font_file3, max_depth()));
        const pdf::Stream* cff_stream = *cff == nullptr ? nullptr : (*cff)->as<pdf::Stream>();
        if (cff_stream == nullptr) return {};
        VASKEL_TRY(subtype, resolved_name(document, cff_stream->dict, "Subtype", max_depth()));
        // Only Type1C programs carry glyph names to compare. A missing /Subtype, or a
        // CIDFontType0C program, also returns.
        if (*subtype != "Type1C") return {};
        VASKEL_TRY(valid, valid_font_program(FontFileKey::FontFile3, *font_file3, *cff_stream));
        if (!*valid) return {};
        VASKEL_TRY(program, cached_cff_program(*font_file3, *cff_stream));
        const auto& parsed = (*program)->parsed();
        if (!parsed) return {};
        // Glyphs without a name in the charset are left out of the comparison.
        for (const auto& name : parsed->glyph_names) {
            if (name) program_names.insert(*name);
        }
    }

    NameSet charset_names = type1_charset_names(*charset);
    // .notdef is removed from both sides, so a CharSet that lists it or leaves it out compares the
    // same.
    charset_names.erase(".notdef");
    program_names.erase(".notdef");
    // A program that holds nothing but .notdef, or whose names could not be read, gives no
    // finding.
    if (program_names.empty()) return {};
    // This is set equality, so a CharSet name the program lacks also adds this finding, not only a
    // program glyph that the CharSet omits.
    if (charset_names != program_names) {
        found.invalid_type1_charsets_pdfua1.push_back(font_failure(object_id, description, charset_disagrees_message));
    }
    return {};
}

Result<void> Scanner::inspect_cid_subset_presence(const pdf::Dictionary* descendant,
                                                  std::optional<PdfObjectId> object_id,
                                                  std::string_view description) {
    // A Type0 font with no dictionary descendant gets no CIDSet finding here.
    if (descendant == nullptr) return {};
    VASKEL_TRY(base_font, resolved_name(document, *descendant, "BaseFont", max_depth()));
    if (!*base_font || !is_subset_font_name(**base_font)) return {};
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *descendant, max_depth()));
    if (*descriptor != nullptr) {
        VASKEL_TRY(cid_set, resolved_entry(document, **descriptor, "CIDSet", max_depth()));
        // /CIDSet must resolve to a stream. Any other object, or no descriptor at all, counts as
        // missing.
        if (*cid_set != nullptr && (*cid_set)->is<pdf::Stream>()) return {};
    }
    found.missing_cid_subset_cidsets.push_back(font_failure(object_id, description, missing_cidset_message));
    return {};
}

// ---------------------------------------------------------------------------
// After recording

Result<void> Scanner::inspect_rendered_type1_subset_charsets() {
    // These checks run after every font is recorded. A missing /CharSet is skipped here because it
    // was already reported at recording, and fonts that showed no bytes have nothing to check.
    for (const auto& [key, use] : uses) {
        if ((use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty()) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
        if (font == nullptr) continue;
        VASKEL_TRY(base_font, resolved_name(document, *font, "BaseFont", max_depth()));
        if (!*base_font || !is_subset_font_name(**base_font)) continue;
        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *font, max_depth()));
        if (*descriptor == nullptr) continue;
        VASKEL_TRY(charset, resolved_string(document, **descriptor, "CharSet", max_depth()));
        if (!*charset) continue;
        const NameSet charset_names = type1_charset_names(**charset);

        // Which glyph names the program holds: a Type 1 program's CharStrings,
        // or a Type1C program's charset.
        std::function<bool(std::string_view)> in_program;
        // The program holders live outside the branches because the lambdas capture them by
        // reference, and in_program is called later in std::any_of.
        std::shared_ptr<const CachedType1Program> type1;
        std::shared_ptr<const CachedCffProgram> cff;
        const pdf::Object* font_file = (*descriptor)->get("FontFile");
        const pdf::Object* font_file3 = (*descriptor)->get("FontFile3");
        VASKEL_TRY(type1_target, font_file == nullptr ? Result<const pdf::Object*>(nullptr)
                                                      : resolve_optional(document, *font_file, max_depth()));
        const pdf::Stream* type1_stream = *type1_target == nullptr ? nullptr : (*type1_target)->as<pdf::Stream>();
        if (type1_stream != nullptr) {
            VASKEL_TRY(program, cached_type1_program(*font_file, *type1_stream));
            type1 = *program;
            // A Type 1 program with no CharStrings names cannot confirm any glyph, so the font is
            // skipped.
            if (type1->char_names().empty()) continue;
            in_program = [&type1](std::string_view name) { return type1->char_names().contains(name); };
        } else {
            if (font_file3 == nullptr) continue;
            VASKEL_TRY(cff_target, resolve_optional(document, *font_file3, max_depth()));
            const pdf::Stream* cff_stream = *cff_target == nullptr ? nullptr : (*cff_target)->as<pdf::Stream>();
            if (cff_stream == nullptr) continue;
            VASKEL_TRY(subtype, resolved_name(document, cff_stream->dict, "Subtype", max_depth()));
            if (*subtype != "Type1C") continue;
            VASKEL_TRY(program, cached_cff_program(*font_file3, *cff_stream));
            cff = *program;
            if (!cff->parsed()) continue;
            in_program = [&cff](std::string_view name) { return cff->parsed()->glyph_by_name.contains(name); };
        }

        // The font's simple encoding turns each shown byte into the glyph name that is looked up
        // in the program and in the CharSet.
        VASKEL_TRY(encoding, simple_font_encoding(document, *font, max_depth()));
        // Each distinct byte is tested once. A byte is offending only when its glyph name is in
        // the program but not in the CharSet; bytes with no name, or whose name the program lacks,
        // do not count. For example, byte 0x41 mapping to "A", with "A" in the program and a
        // CharSet of "/B/C", is offending.
        const bool offending = std::any_of(use.unique_shown_bytes.begin(), use.unique_shown_bytes.end(),
                                           [&](std::uint8_t byte) {
                                               const std::optional<std::string> name = glyph_name(*encoding, byte);
                                               return name && in_program(*name) && !charset_names.contains(*name);
                                           });
        if (offending) {
            // One finding goes into both lists: the PDF/A-2 list gets a copy and the other list
            // gets the moved original.
            RuleFailure finding = font_failure(use.object_id, use.description, rendered_glyph_message);
            found.invalid_type1_subset_charsets_pdfa2.push_back(finding);
            found.invalid_type1_subset_charsets.push_back(std::move(finding));
        }
    }
    return {};
}

Result<std::shared_ptr<const std::string>> Scanner::subset_cid_set(const FontUse& use) {
    // Each unmet condition below returns null rather than an error. Errors come only from
    // resolving or decoding.
    VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
    const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
    if (font == nullptr) return nullptr;
    VASKEL_TRY(descendant, first_descendant_dictionary(document, *font, max_depth()));
    if (*descendant == nullptr) return nullptr;
    VASKEL_TRY(subtype, resolved_name(document, **descendant, "Subtype", max_depth()));
    // Only CIDFont descendants of type 0 or 2 are considered; a missing /Subtype also yields null.
    if (*subtype != "CIDFontType0" && *subtype != "CIDFontType2") return nullptr;
    VASKEL_TRY(base_font, resolved_name(document, **descendant, "BaseFont", max_depth()));
    if (!*base_font || !is_subset_font_name(**base_font)) return nullptr;
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, **descendant, max_depth()));
    if (*descriptor == nullptr) return nullptr;
    const pdf::Object* entry = (*descriptor)->get("CIDSet");
    if (entry == nullptr) return nullptr;
    VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
    const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
    if (stream == nullptr) return nullptr;
    // The decoded CIDSet bytes come from the shared stream cache, so an indirect stream is decoded
    // once for all fonts that use it.
    return cached_font_stream(*entry, *stream);
}

Result<void> Scanner::inspect_rendered_cid_subset_sets() {
    for (const auto& [key, use] : uses) {
        // Only uses recorded as visible are checked, so text shown with rendering mode 3 at first
        // recording is skipped.
        if (!use.visible || use.subtype != "Type0" || use.shown_bytes.empty()) continue;
        // rendered_cids is filled by decode_rendered_cids, which must run first. When it is not
        // computed, or the CMap could not decode the bytes, the font is skipped.
        if (!use.rendered_cids || !*use.rendered_cids) continue;
        VASKEL_TRY(cid_set, subset_cid_set(use));
        if (*cid_set == nullptr) continue;
        const std::string_view set = **cid_set;
        const bool missing = std::any_of(use.unique_rendered_cids.begin(), use.unique_rendered_cids.end(),
                                         [&](std::uint16_t cid) { return cid != 0 && !cid_set_contains(set, cid); });
        if (missing) {
            found.invalid_cid_subset_cidsets.push_back(
                font_failure(use.object_id, use.description, rendered_cid_message));
        }
    }
    return {};
}

Result<std::optional<std::vector<std::uint16_t>>> Scanner::cid_font_program_cids(const pdf::Dictionary& descendant) {
    VASKEL_TRY(subtype, resolved_name(document, descendant, "Subtype", max_depth()));
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, descendant, max_depth()));
    if (*descriptor == nullptr) return std::nullopt;
    std::vector<std::uint16_t> cids;
    // For TrueType CIDFonts, the program's glyph count bounds which CIDs reach a real glyph.
    // Without a parsable program or a known count, the result is unknown.
    if (*subtype == "CIDFontType2") {
        const pdf::Object* entry = (*descriptor)->get("FontFile2");
        if (entry == nullptr) return std::nullopt;
        VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
        const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
        if (stream == nullptr) return std::nullopt;
        VASKEL_TRY(program, cached_font_stream(*entry, *stream));
        const std::optional<RawTrueType> truetype = RawTrueType::parse(**program);
        if (!truetype || !truetype->glyph_count) return std::nullopt;
        const std::size_t glyph_count = *truetype->glyph_count;
        const pdf::Object* map_entry = descendant.get("CIDToGIDMap");
        // A missing /CIDToGIDMap yields unknown rather than being treated as Identity.
        if (map_entry == nullptr) return std::nullopt;
        VASKEL_TRY(map, resolve_optional(document, *map_entry, max_depth()));
        if (*map == nullptr) return std::nullopt;
        if ((*map)->is_name("Identity")) {
            // With Identity, CID equals glyph id, so a count of 5 gives CIDs 1 to 4. The cap of
            // 65536 keeps every CID within uint16.
            const std::size_t end = std::min<std::size_t>(glyph_count, 65536);
            for (std::size_t cid = 1; cid < end; ++cid) cids.push_back(static_cast<std::uint16_t>(cid));
            return cids;
        }
        const auto* map_stream = (*map)->as<pdf::Stream>();
        if (map_stream == nullptr) return std::nullopt;
        VASKEL_TRY(table, cached_font_stream(*map_entry, *map_stream));
        // The table holds two bytes per CID, and an odd trailing byte is ignored. For example, 7
        // bytes give 3 entries, which are CIDs 0 to 2, and the loop looks at CIDs 1 and 2.
        const std::size_t end = std::min<std::size_t>((*table)->size() / 2, 65536);
        for (std::size_t cid = 1; cid < end; ++cid) {
            const std::uint16_t glyph = big_endian_u16(**table, cid * 2);
            // A CID that maps to glyph 0, or to a glyph id at or past the glyph count, does not
            // count as held by the program.
            if (glyph != 0 && glyph < glyph_count) cids.push_back(static_cast<std::uint16_t>(cid));
        }
        return cids;
    }
    if (*subtype == "CIDFontType0") {
        const pdf::Object* entry = (*descriptor)->get("FontFile3");
        if (entry == nullptr) return std::nullopt;
        VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
        const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
        if (stream == nullptr) return std::nullopt;
        VASKEL_TRY(program_subtype, resolved_name(document, stream->dict, "Subtype", max_depth()));
        // Only a CIDFontType0C program is read for its CID-keyed glyphs. Any other FontFile3
        // subtype yields unknown.
        if (*program_subtype != "CIDFontType0C") return std::nullopt;
        VASKEL_TRY(program, cached_cff_program(*entry, *stream));
        const auto& parsed = (*program)->parsed();
        if (!parsed) return std::nullopt;
        // The CIDs are those keyed in the parsed CFF program's glyph_by_cid, minus CID 0.
        for (const auto& [cid, glyph] : parsed->glyph_by_cid) {
            if (cid != 0) cids.push_back(cid);
        }
        return cids;
    }
    return std::nullopt;
}

Result<void> Scanner::inspect_cid_subset_sets_pdfua1() {
    for (const auto& [key, use] : uses) {
        // Unlike the rendered check, this one ignores visibility and shown bytes: every used Type0
        // font with a subset CIDSet is tested.
        if (use.subtype != "Type0") continue;
        VASKEL_TRY(cid_set, subset_cid_set(use));
        if (*cid_set == nullptr) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        // subset_cid_set returned non-null only after the font resolved to a dictionary with a
        // dictionary descendant, and both dereferences here rely on that.
        VASKEL_TRY(descendant, first_descendant_dictionary(document, *(*resolved)->as<pdf::Dictionary>(), max_depth()));
        VASKEL_TRY(program_cids, cid_font_program_cids(**descendant));
        if (!*program_cids) continue;
        const std::string_view set = **cid_set;
        const bool missing = std::any_of((*program_cids)->begin(), (*program_cids)->end(),
                                         [&](std::uint16_t cid) { return !cid_set_contains(set, cid); });
        if (missing) {
            found.invalid_cid_subset_cidsets_pdfua1.push_back(
                font_failure(use.object_id, use.description, program_cid_message));
        }
    }
    return {};
}

}  // namespace vaskel::font_embedding
