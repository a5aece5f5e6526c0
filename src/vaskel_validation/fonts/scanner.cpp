// The font inspector's driver: recording each used font once, the checks of
// the font dictionary, and whether a valid program is embedded.

#include "fonts/scanner.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "pdf/decode.hpp"
#include "engine/text.hpp"

namespace vaskel::font_embedding {

namespace {

// The /Subtype names that record_font accepts. The CIDFont names are listed so that a Type0 font's
// descendant, which is recorded through the same function, passes this gate.
constexpr std::string_view recognised_subtypes[] = {"Type1", "MMType1",      "TrueType",    "Type3",
                                                    "Type0", "CIDFontType0", "CIDFontType2"};

// Type 1 fonts that a reader must supply itself; only these may leave out
// /FirstChar, /LastChar and /Widths. The names are compared byte for byte:
// a subset prefix or another spelling is not one of them.
constexpr std::string_view standard_14_fonts[] = {
    "Times-Roman",     "Times-Bold",          "Times-Italic",      "Times-BoldItalic",
    "Helvetica",       "Helvetica-Bold",      "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",         "Courier-Bold",        "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",          "ZapfDingbats",
};

// A linear search over a fixed name table. N is deduced from the array, so the tables need no
// separate count.
template <std::size_t N>
bool one_of(std::string_view value, const std::string_view (&names)[N]) {
    // An exact comparison, so case and any subset prefix must match.
    return std::find(std::begin(names), std::end(names), value) != std::end(names);
}

// Message tails. font_failure puts the font's description in front of each one.
constexpr std::string_view invalid_type_message = "has a missing or invalid /Type instead of /Font";
constexpr std::string_view invalid_base_font_message = "has a missing or invalid /BaseFont";
constexpr std::string_view invalid_first_char_message = "has a missing or invalid /FirstChar";
constexpr std::string_view invalid_last_char_message = "has a missing or invalid /LastChar";
// States the exact element count that widths_match requires.
constexpr std::string_view invalid_widths_message =
    "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1";
// A format pattern whose {} receives the program's own /Subtype name.
constexpr std::string_view invalid_font_file_subtype_message = "uses unsupported embedded font subtype /{}";

// A Type 1 program: a PFA text with its eexec section, or a PFB file with a
// binary segment after the first text segment. The text begins with either
// header the Type 1 format allows: "%!PS-AdobeFont" or "%!FontType1" (the
// latter is what LibreOffice writes for its subsets).
bool looks_like_type1_program(std::string_view data) {
    // Text form: one of the two headers at the very start, plus "eexec" anywhere in the data.
    // Neither the header alone nor "eexec" alone is enough.
    const bool header = data.starts_with("%!PS-AdobeFont") || data.starts_with("%!FontType1");
    if (header && data.find("eexec") != std::string_view::npos) return true;
    // Binary form: the first-segment marker at offset 0 and a binary-segment marker somewhere
    // after it. A file with neither form is not a Type 1 program.
    return data.size() >= 2 && data.starts_with("\x80\x01") && data.find("\x80\x02") != std::string_view::npos;
}

// The width check: FirstChar and LastChar present, LastChar - FirstChar + 1
// computable, and the array exactly that long.
bool widths_match(std::optional<std::int64_t> first, std::optional<std::int64_t> last, const pdf::Array* widths) {
    // Any missing piece fails the check. So a font with no /FirstChar gets both a FirstChar
    // finding and a Widths finding.
    if (!first || !last || widths == nullptr) return false;
    std::int64_t span = 0;
    // The subtraction can overflow, for example with LastChar at the int64 maximum and FirstChar
    // -1. The +1 below would also overflow when span is already the maximum. Both cases count as a
    // mismatch.
    if (__builtin_sub_overflow(*last, *first, &span) || span == std::numeric_limits<std::int64_t>::max()) return false;
    // For example, FirstChar 32 and LastChar 126 need exactly 95 widths. LastChar 31 with
    // FirstChar 32 gives a length of 0, which matches only an empty array, and any lower LastChar
    // fails.
    return span + 1 >= 0 && static_cast<std::uint64_t>(span + 1) == widths->items.size();
}

}  // namespace

// Findings read "<description> <detail>". They carry the object id only when the caller has one.
RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description, std::string_view detail) {
    // A single space always separates the description from the detail.
    return RuleFailure{format("{} {}", description, detail), object_id};
}

// A missing /FontDescriptor, or one that is not a dictionary, yields nullptr rather than an error.
// Only errors from resolving the entry are passed up.
Result<const pdf::Dictionary*> font_descriptor_dictionary(const pdf::Document& document, const pdf::Dictionary& font,
                                                          std::uint64_t max_depth) {
    // VASKEL_TRY returns early with the resolution error, if there is one.
    VASKEL_TRY(descriptor, resolved_entry(document, font, "FontDescriptor", max_depth));
    return *descriptor == nullptr ? nullptr : (*descriptor)->as<pdf::Dictionary>();
}

// Only the first element of /DescendantFonts is looked at. An absent or empty array yields
// nullptr.
Result<const pdf::Dictionary*> first_descendant_dictionary(const pdf::Document& document, const pdf::Dictionary& font,
                                                           std::uint64_t max_depth) {
    VASKEL_TRY(descendants, resolved_array(document, font, "DescendantFonts", max_depth));
    if (*descendants == nullptr || (*descendants)->items.empty()) return nullptr;
    // The element may be a direct dictionary or a reference, so it is resolved before the type
    // test.
    VASKEL_TRY(first, resolve_optional(document, (*descendants)->items.front(), max_depth));
    return *first == nullptr ? nullptr : (*first)->as<pdf::Dictionary>();
}

// Same pattern as the descriptor lookup, for arrays: an absent value or a wrong type gives
// nullptr.
Result<const pdf::Array*> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                         std::string_view key, std::uint64_t max_depth) {
    VASKEL_TRY(value, resolved_entry(document, dictionary, key, max_depth));
    return *value == nullptr ? nullptr : (*value)->as<pdf::Array>();
}

// The outer Result carries resolution errors. An absent or non-string value is std::nullopt.
Result<std::optional<std::string_view>> resolved_string(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary, std::string_view key,
                                                        std::uint64_t max_depth) {
    VASKEL_TRY(value, resolved_entry(document, dictionary, key, max_depth));
    const pdf::String* string = *value == nullptr ? nullptr : (*value)->as<pdf::String>();
    // A value of the wrong type is treated like an absent one.
    if (string == nullptr) return std::nullopt;
    return std::string_view(string->bytes);
}

// ---------------------------------------------------------------------------
// Recording

Result<void> Scanner::record_font(const SelectedFont& selected, std::int64_t rendering_mode,
                                  std::string_view shown_bytes, const std::vector<FontTextRun>& text_runs) {
    // Each key is inspected only on its first use. Later uses of the same key take this branch and
    // only append their text.
    if (auto known = uses.find(selected.key); known != uses.end()) {
        // A font is inspected once; later uses only add what they show.
        FontUse& use = known->second;
        // Text runs from every use are kept, including runs shown in rendering mode 3.
        for (const FontTextRun& run : text_runs) {
            use.shown_text_actual_text.emplace_back(run.shown_bytes, run.actual_text_present, run.page_object_id,
                                                    run.marked_content_id);
        }
        // Rendering mode 3 draws nothing, so its bytes stay out of shown_bytes even though the run
        // list above takes them.
        if (rendering_mode != 3) use.shown_bytes.append(shown_bytes);
        return {};
    }

    // From here on, only the first use of a key runs. A font that resolves to nothing, or to a
    // non-dictionary, is dropped without a record, so a later use of the same key repeats this
    // resolution.
    VASKEL_TRY(resolved, resolve_optional(document, selected.object, max_depth()));
    const pdf::Dictionary* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
    if (font == nullptr) return {};
    VASKEL_TRY(subtype_name, resolved_name(document, *font, "Subtype", max_depth()));
    // A font without /Subtype gets no record and no findings.
    if (!*subtype_name) return {};
    // utf8_lossy turns the name bytes into a string that the comparisons below can use.
    const std::string subtype = utf8_lossy(**subtype_name);
    // Fonts of any other subtype are left to no font rule at all.
    if (!one_of(subtype, recognised_subtypes)) return {};

    // Only fonts reached by reference carry an object id on their findings. Direct fonts are
    // identified by their description alone.
    const PdfObjectId* key_id = selected.key.indirect_id();
    const std::optional<PdfObjectId> object_id = key_id != nullptr ? std::optional(*key_id) : std::nullopt;
    const std::string_view description = selected.description;

    // The dictionary checks run for every recognised subtype. The TRY results are used only to
    // pass errors up.
    VASKEL_TRY(dictionary_checked, inspect_font_dictionary(*font, object_id, description, subtype));
    if (subtype == "Type0") {
        VASKEL_TRY(composite_checked, inspect_composite_font(*font, object_id, description, rendering_mode));
    } else if (subtype == "TrueType") {
        VASKEL_TRY(truetype_checked, inspect_truetype_font(*font, object_id, description));
    }
    // MMType1 shares the Type 1 subset check.
    if (subtype == "Type1" || subtype == "MMType1") {
        VASKEL_TRY(subset_checked, inspect_type1_subset_font(*font, object_id, description));
    }

    // Type3 and Type0 records stay marked as unembedded, but inspect skips both subtypes when it
    // lists embedding failures.
    bool embedded = false;
    if (subtype != "Type3" && subtype != "Type0") {
        VASKEL_TRY(program, font_is_embedded(*font));
        embedded = *program;
    }

    FontUse use;
    use.object = selected.object;
    use.object_id = object_id;
    use.description = selected.description;
    use.subtype = subtype;
    use.embedded = embedded;
    // Visibility is taken from the first use only; the update path above never changes it.
    use.visible = rendering_mode != 3;
    use.shown_bytes = std::string(shown_bytes);
    for (const FontTextRun& run : text_runs) {
        use.shown_text_actual_text.emplace_back(run.shown_bytes, run.actual_text_present, run.page_object_id,
                                                run.marked_content_id);
    }
    // Inserted before the descendant is followed. A descendant that points back to this key
    // therefore takes the update path instead of recursing again.
    uses.emplace(selected.key, std::move(use));

    if (subtype != "Type0") return {};
    // The first descendant CIDFont gets its own record, with the Type0
    // font's rendering mode; the shown bytes stay with the Type0 font.
    // Descendants that are Type0 fonts again are followed no deeper than
    // the reference depth.
    if (active_descendant_fonts.size() >= max_depth()) return {};
    // A key that is already being followed is not followed again, because insert().second is false
    // for it.
    if (!active_descendant_fonts.insert(selected.key).second) return {};
    VASKEL_TRY(descendants, resolved_array(document, *font, "DescendantFonts", max_depth()));
    // The key is removed on this early return, so the set holds only the chain that is currently
    // being recorded.
    if (*descendants == nullptr || (*descendants)->items.empty()) {
        active_descendant_fonts.erase(selected.key);
        return {};
    }
    // Only the first descendant is recorded, matching first_descendant_dictionary.
    const pdf::Object& first = (*descendants)->items.front();
    const std::string context = format("{}/descendant 0", description);
    SelectedFont descendant;
    descendant.object = first;
    // An indirect descendant is keyed by its object id, so two Type0 fonts that share one CIDFont
    // record it only once.
    if (const auto* reference = first.as<pdf::Reference>()) {
        const PdfObjectId id = to_pdf_object_id(reference->id);
        descendant.description = format("descendant font object {} {}", id.object_number, id.generation);
        descendant.key = ResourceKey::indirect(id);
    } else {
        descendant.description = format("direct descendant font of {}", description);
        // A direct descendant gets a key built from the parent's description, for example
        // "<description>/descendant 0/direct", so each parent's direct descendant is a separate
        // record.
        descendant.key = ResourceKey::direct(format("{}/direct", context));
    }
    const ResourceKey parent_key = selected.key;
    // Empty shown bytes and no runs: the descendant records no text of its own.
    VASKEL_TRY(recorded, record_font(descendant, rendering_mode, {}, {}));
    // Erased after the descendant returns, so another path that reaches this Type0 font later is
    // not blocked.
    active_descendant_fonts.erase(parent_key);
    return {};
}

Result<void> Scanner::inspect_font_dictionary(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                              std::string_view description, std::string_view subtype) {
    VASKEL_TRY(type, resolved_name(document, font, "Type", max_depth()));
    // An absent /Type compares unequal to "Font" through std::optional, so it is reported the same
    // way as a wrong name.
    if (*type != "Font") found.invalid_types.push_back(font_failure(object_id, description, invalid_type_message));

    VASKEL_TRY(base_font, resolved_name(document, font, "BaseFont", max_depth()));
    // Type3 fonts are exempt from the /BaseFont requirement.
    if (!*base_font && subtype != "Type3") {
        found.invalid_base_fonts.push_back(font_failure(object_id, description, invalid_base_font_message));
    }

    // TrueType and Type3 fonts must always carry /FirstChar, /LastChar and /Widths. Type1 and
    // MMType1 must unless they are one of the standard 14. Type0 and the CIDFont subtypes never
    // need them.
    bool has_character_widths = subtype == "TrueType" || subtype == "Type3";
    if (subtype == "Type1" || subtype == "MMType1") {
        // For example, a Type1 font with BaseFont "Helvetica" skips the three checks, while
        // "ABCDEF+Helvetica" does not.
        has_character_widths = !(*base_font && one_of(**base_font, standard_14_fonts));
    }
    if (has_character_widths) {
        VASKEL_TRY(first, resolved_integer(document, font, "FirstChar", max_depth()));
        if (!*first) found.invalid_first_chars.push_back(font_failure(object_id, description, invalid_first_char_message));
        VASKEL_TRY(last, resolved_integer(document, font, "LastChar", max_depth()));
        if (!*last) found.invalid_last_chars.push_back(font_failure(object_id, description, invalid_last_char_message));
        VASKEL_TRY(widths, resolved_array(document, font, "Widths", max_depth()));
        // widths_match reads the same two optionals again, so a missing /LastChar produces both a
        // LastChar finding and a Widths finding.
        if (!widths_match(*first, *last, *widths)) {
            found.invalid_widths.push_back(font_failure(object_id, description, invalid_widths_message));
        }
    }

    // The subtype of the embedded program: Type1C and CIDFontType0C are
    // accepted everywhere, OpenType from PDF/A-2 on; one finding at most.
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
    // Without a descriptor there is no program subtype to check. font_is_embedded likewise returns
    // false for such a font.
    if (*descriptor == nullptr) return {};
    // Keys are tried in the order of font_file_key_names. The loop stops at the first stream whose
    // subtype is not accepted.
    for (std::string_view key : font_file_key_names) {
        VASKEL_TRY(entry, resolved_entry(document, **descriptor, key, max_depth()));
        const pdf::Stream* stream = *entry == nullptr ? nullptr : (*entry)->as<pdf::Stream>();
        if (stream == nullptr) continue;
        VASKEL_TRY(program_subtype, resolved_name(document, stream->dict, "Subtype", max_depth()));
        // A stream without /Subtype is not reported here, and the loop moves on to the next key.
        if (!*program_subtype || **program_subtype == "Type1C" || **program_subtype == "CIDFontType0C") continue;
        // Every name that is not accepted goes to the PDF/A-1 list, OpenType included, while the
        // PDF/A-2 list leaves OpenType out. For example, /OpenType gives one PDF/A-1 finding and
        // none for PDF/A-2.
        const std::string message = format(invalid_font_file_subtype_message, utf8_lossy(**program_subtype));
        found.invalid_font_file_subtypes.push_back(font_failure(object_id, description, message));
        if (**program_subtype != "OpenType") {
            found.invalid_font_file_subtypes_pdfa2.push_back(font_failure(object_id, description, message));
        }
        // At most one finding per font in each list.
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Embedding

Result<bool> Scanner::font_is_embedded(const pdf::Dictionary& font) {
    // Returns true as soon as one font-file entry holds a program that passes valid_font_program.
    // Later entries are not checked.
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
    if (*descriptor == nullptr) return false;
    // The index doubles as the FontFileKey value, so font_file_key_names has to list the keys in
    // the enum's order.
    for (std::size_t index = 0; index < std::size(font_file_key_names); ++index) {
        // The raw entry is kept unresolved so that valid_font_program can cache its result by the
        // entry's reference.
        const pdf::Object* entry = (*descriptor)->get(font_file_key_names[index]);
        if (entry == nullptr) continue;
        VASKEL_TRY(resolved, resolve_optional(document, *entry, max_depth()));
        const pdf::Stream* stream = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Stream>();
        if (stream == nullptr) continue;
        VASKEL_TRY(valid, valid_font_program(static_cast<FontFileKey>(index), *entry, *stream));
        if (*valid) return true;
    }
    return false;
}

// Results are cached per referenced object and per key slot, so a program shared by several fonts
// is decoded once. Direct streams are decoded on every call.
Result<bool> Scanner::valid_font_program(FontFileKey key, const pdf::Object& entry, const pdf::Stream& stream) {
    const auto slot = static_cast<std::size_t>(key);
    const auto* reference = entry.as<pdf::Reference>();
    if (reference != nullptr) {
        const auto known = program_facts.find(to_pdf_object_id(reference->id));
        // The cached slot is optional. An unset slot means the program has not yet been checked
        // under this key.
        if (known != program_facts.end() && known->second.valid[slot]) return *known->second.valid[slot];
    }

    bool valid = false;
    const std::uint64_t limit = limits.max_decoded_stream_size;
    // Decoding is capped at max_decoded_stream_size.
    auto decoded = pdf::decode_stream(document, stream, limit);
    // Going over the cap aborts the whole inspection with an error. Any other decode failure only
    // makes the program invalid.
    if (!decoded && decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
        return std::unexpected(PdfError::font_decode_limit(limit));
    }
    if (decoded) {
        const std::string_view data = *decoded;
        switch (key) {
            case FontFileKey::FontFile: valid = looks_like_type1_program(data); break;
            case FontFileKey::FontFile2: valid = table_reader.parses_as_opentype(data); break;
            case FontFileKey::FontFile3: {
                VASKEL_TRY(subtype, resolved_name(document, stream.dict, "Subtype", max_depth()));
                // An absent /Subtype becomes an empty name, which matches none of the tests below,
                // so the program is invalid.
                const std::string_view name = subtype->value_or("");
                // Bare CFF subtypes are parsed as bare CFF. If that fails or the name differs,
                // only /OpenType gets a full OpenType parse.
                if (name == "Type1C" || name == "CIDFontType0C") valid = table_reader.parses_as_bare_cff(data);
                if (!valid && name == "OpenType") valid = table_reader.parses_as_opentype(data);
                break;
            }
        }
    }
    // Invalid results are cached as well, including decode failures other than the size limit.
    if (reference != nullptr) program_facts[to_pdf_object_id(reference->id)].valid[slot] = valid;
    return valid;
}

// ---------------------------------------------------------------------------
// The inspector

Result<FontEmbeddingSummary> inspect(const pdf::Document& document, const ContentExecutionSummary& execution,
                                     const SafetyLimits& limits, bool not_applicable) {
    // With no font in use, only the nesting findings and the document-wide CMap CID scan are
    // reported.
    if (not_applicable) {
        // No font is used; embedded CMap streams are still scanned.
        FontEmbeddingSummary summary;
        summary.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
        VASKEL_TRY(oversized, inspect_all_embedded_cmap_cids(document, limits));
        summary.oversized_cmap_cids = std::move(*oversized);
        return summary;
    }

    // The scanner starts its decoded-byte total from what content execution has already decoded.
    Scanner scanner{document, limits};
    scanner.found.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
    scanner.total_decoded_stream_bytes = execution.decoded_content_bytes;

    // Each executed font use goes through record_font. Repeated keys only append their text.
    for (const vaskel::FontUse& executed : execution.fonts) {
        const SelectedFont selected{executed.object, executed.description, executed.key};
        VASKEL_TRY(recorded,
                        scanner.record_font(selected, executed.rendering_mode, executed.shown_bytes, executed.text_runs));
    }
    // Reduces each font's shown bytes to the set of distinct byte values.
    for (auto& [key, use] : scanner.uses) {
        // Marked in a table first: the shown bytes are many, their values few.
        std::array<bool, 256> shown{};
        // For example, shown bytes "abca" mark three table entries, and unique_shown_bytes becomes
        // {97, 98, 99}.
        for (char byte : use.shown_bytes) shown[static_cast<std::uint8_t>(byte)] = true;
        for (std::size_t value = 0; value < shown.size(); ++value) {
            if (shown[value]) use.unique_shown_bytes.insert(static_cast<std::uint8_t>(value));
        }
    }
    // Rendered CIDs are decoded before the glyph pass and the Unicode and subset passes run on the
    // same scanner.
    VASKEL_TRY(rendered, scanner.decode_rendered_cids());
    VASKEL_TRY(glyphs, scanner.inspect_glyphs());
    // The Unicode and subset passes, in that order.
    VASKEL_TRY(unicode_mappings, scanner.inspect_rendered_unicode_mappings());
    VASKEL_TRY(unicode_values, scanner.inspect_unicode_values());
    VASKEL_TRY(private_use, scanner.inspect_unicode_pua_actual_text());
    VASKEL_TRY(type1_subsets, scanner.inspect_rendered_type1_subset_charsets());
    VASKEL_TRY(cid_subsets, scanner.inspect_rendered_cid_subset_sets());
    VASKEL_TRY(cid_programs, scanner.inspect_cid_subset_sets_pdfua1());
    // Embedded CMaps are scanned over the whole document, as in the not_applicable branch.
    VASKEL_TRY(oversized, inspect_all_embedded_cmap_cids(document, limits));
    scanner.found.oversized_cmap_cids = std::move(*oversized);

    // Embedding failures are listed only for fonts whose first use was visible. Type3 and Type0
    // are skipped, but a Type0 font's recorded descendant is checked under its own CIDFont
    // subtype.
    for (const auto& [key, use] : scanner.uses) {
        if (!use.visible || use.embedded || use.subtype == "Type3" || use.subtype == "Type0") continue;
        scanner.found.failures.push_back(RuleFailure{use.description, use.object_id});
    }
    // Moves the collected findings out of the scanner, which is discarded on return.
    return std::move(scanner.found);
}

}  // namespace vaskel::font_embedding
