// Glyph presence, widths and .notdef: the bytes and CIDs that content
// rendered, checked against the embedded programs. Each pass walks the
// recorded fonts in order and examines every distinct byte or CID once,
// however often it was shown.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "fonts/scanner.hpp"
#include "pdf/lexer.hpp"
#include "engine/text.hpp"

namespace vaskel::font_embedding {

namespace {

// The byte and CID texts are shared by several passes, so one font can be given the same text by
// more than one pass; inspect_glyphs sorts the notdef lists and merges entries with equal text and
// object id, which turns those repeats into one finding.
constexpr std::string_view notdef_byte_message = "references the .notdef glyph for a rendered byte";
constexpr std::string_view notdef_cid_message = "references the .notdef glyph for a rendered CID";
// One text for every run, so this list holds at most one entry per font use, however many runs
// select .notdef.
constexpr std::string_view notdef_pdfua1_message = "references the .notdef glyph from a PDF/UA-1 text showing operator";

// Bit 3 of the descriptor /Flags.
constexpr std::int64_t symbolic_flag = 4;

// Dictionary and program widths further apart than this disagree.
constexpr double width_tolerance = 1.0;

// A width in messages: three digits after the decimal point.
std::string width_text(double width) {
    // snprintf never writes past the 64 bytes and always ends the text with a terminator, so a
    // huge width is cut short rather than overflowing; 12.5 prints as "12.500".
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.3f", width);
    return buffer.data();
}

// The test is strictly greater than the tolerance: 500 against 501 agrees (difference 1.0), while
// 500 against 501.5 disagrees.
bool widths_disagree(double program, double dictionary) { return std::fabs(program - dictionary) > width_tolerance; }

// The subtypes whose shown bytes are looked up one by one through a byte encoding;
// notdef_in_shown_text takes glyph names for these and decodes CIDs only for Type0.
bool is_simple_subtype(const std::optional<std::string>& subtype) {
    return subtype == "TrueType" || subtype == "MMType1" || subtype == "Type1" || subtype == "Type3";
}

// /FirstChar and /Widths of a simple font; the dictionary width of a byte
// is the element at byte - FirstChar when it is a number.
struct SimpleWidths {
    // Empty when /FirstChar was not found as an integer; `widths` points into the document's array
    // and is null when /Widths was not found, and present() needs both.
    std::optional<std::int64_t> first_char;
    const pdf::Array* widths = nullptr;

    bool present() const { return first_char && widths != nullptr; }
};

// A resolution error from either lookup propagates; an entry the lookups do not find only leaves
// its field empty, so present() turns false and callers skip or default the dictionary width.
Result<SimpleWidths> simple_widths(const pdf::Document& document, const pdf::Dictionary& font, std::uint64_t max_depth) {
    SimpleWidths result;
    VASKEL_TRY(first, resolved_integer(document, font, "FirstChar", max_depth));
    result.first_char = *first;
    VASKEL_TRY(widths, resolved_array(document, font, "Widths", max_depth));
    result.widths = *widths;
    return result;
}

// The /Widths element of `byte` resolved to a number; absent outside the
// array or for anything else.
Result<std::optional<double>> dictionary_width(const pdf::Document& document, const SimpleWidths& widths,
                                               std::uint8_t byte, std::uint64_t max_depth) {
    // Without both /FirstChar and /Widths no byte has a dictionary width.
    if (!widths.present()) return std::nullopt;
    std::int64_t index = 0;
    // The index is byte - FirstChar: with FirstChar 32, byte 65 gives index 33 (the 34th element)
    // and byte 31 gives -1, which is absent; an overflowing subtraction, from a /FirstChar near
    // the int64 limit, is treated the same way, as is an index at or past the array's end.
    if (__builtin_sub_overflow(static_cast<std::int64_t>(byte), *widths.first_char, &index) || index < 0 ||
        static_cast<std::uint64_t>(index) >= widths.widths->items.size()) {
        return std::nullopt;
    }
    // The element may be an indirect reference, so it is resolved first; a null result gives no
    // width and a non-number gives none through object_number.
    VASKEL_TRY(element, resolve_optional(document, widths.widths->items[static_cast<std::size_t>(index)], max_depth));
    if (*element == nullptr) return std::nullopt;
    return object_number(**element);
}

// A font with no descriptor, or whose descriptor has no integer /Flags, counts as non-symbolic.
Result<bool> is_symbolic(const pdf::Document& document, const pdf::Dictionary* descriptor, std::uint64_t max_depth) {
    if (descriptor == nullptr) return false;
    VASKEL_TRY(flags, resolved_integer(document, *descriptor, "Flags", max_depth));
    // Flags 4 or 36 are symbolic; 32 is not.
    return *flags && (**flags & symbolic_flag) != 0;
}

// The descriptor's font-file entry `key` (unresolved) and the stream it
// resolves to; both null when it is missing or not a stream.
struct FontFile {
    const pdf::Object* entry = nullptr;
    const pdf::Stream* stream = nullptr;
};

// The unresolved entry is returned along with the stream because the cached_* readers take both.
Result<FontFile> descriptor_font_file(const pdf::Document& document, const pdf::Dictionary* descriptor,
                                      std::string_view key, std::uint64_t max_depth) {
    if (descriptor == nullptr) return FontFile{};
    const pdf::Object* entry = descriptor->get(key);
    if (entry == nullptr) return FontFile{};
    VASKEL_TRY(resolved, resolve_optional(document, *entry, max_depth));
    // An entry that resolves to anything but a stream yields the same empty result as a missing
    // one.
    const pdf::Stream* stream = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) return FontFile{};
    return FontFile{entry, stream};
}

// The glyph procedure's width: d0 as the third token, or d1 as the seventh,
// gives the first token as the width; anything else gives 0.
std::optional<double> type3_charproc_width(std::string_view procedure) {
    // Up to seven tokens are collected; whitespace and delimiters only separate tokens and never
    // become tokens, and anything after the seventh token is not read.
    std::array<std::string_view, 7> tokens;
    std::size_t count = 0;
    std::size_t position = 0;
    while (count < tokens.size() && position < procedure.size()) {
        if (pdf::is_whitespace(procedure[position]) || pdf::is_delimiter(procedure[position])) {
            ++position;
            continue;
        }
        const std::size_t start = position;
        while (position < procedure.size() && !pdf::is_whitespace(procedure[position]) &&
               !pdf::is_delimiter(procedure[position])) {
            ++position;
        }
        tokens[count++] = procedure.substr(start, position - start);
    }
    // "750 0 d0" matches d0 with tokens 750, 0, d0; "500 0 -10 -20 480 700 d1" matches d1; both
    // give the first token as the width.
    const bool d0 = count >= 3 && tokens[2] == "d0";
    const bool d1 = count >= 7 && tokens[6] == "d1";
    // A procedure that starts with neither form gives width 0.0, which callers still compare with
    // /Widths.
    if (!d0 && !d1) return 0.0;
    double width = 0.0;
    const std::string_view first = tokens[0];
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), width);
    // A first token that is not wholly a number gives absent, and the caller then skips the
    // comparison for that byte.
    if (error != std::errc{} || end != first.data() + first.size()) return std::nullopt;
    return width;
}

}  // namespace

// ---------------------------------------------------------------------------
// CID widths and CIDToGIDMaps

std::optional<double> CidWidths::width_for(std::uint16_t cid) const {
    // Groups are tried in /W order and the first that covers the CID wins.
    for (const WGroup& group : groups) {
        if (group.range) {
            // A range group gives one width to every CID from first to last.
            if (group.first <= cid && cid <= group.last) return group.width;
        } else if (group.first <= cid && static_cast<std::size_t>(cid - group.first) < group.widths.size()) {
            return group.widths[cid - group.first];
        }
    }
    // When /W could not be read to its end a CID covered by no read group is unknown rather than
    // /DW, since an unread group might have covered it; otherwise, as for CID 40 in the example
    // above, the default width applies.
    if (truncated) return std::nullopt;
    return default_width;
}

std::optional<std::uint16_t> CidToGidMap::glyph_for(std::uint16_t cid) const {
    switch (kind) {
        case Kind::Identity: return cid;
        case Kind::Table: {
            // Two bytes per CID, big-endian: CID 3 reads bytes 6 and 7, and 0x01 0x2C gives glyph
            // 300. A table too short for the CID gives absent, and the callers then skip that CID.
            const std::size_t at = 2 * static_cast<std::size_t>(cid);
            if (table.size() < at + 2) return std::nullopt;
            return static_cast<std::uint16_t>((static_cast<std::uint8_t>(table[at]) << 8) |
                                              static_cast<std::uint8_t>(table[at + 1]));
        }
        case Kind::Unavailable: break;
    }
    return std::nullopt;
}

Result<CidWidths> Scanner::cid_widths(const pdf::Dictionary& descendant) {
    CidWidths result;
    // /DW is kept only when it resolves to a number; otherwise the default width keeps CidWidths'
    // own value.
    VASKEL_TRY(default_width, resolved_entry(document, descendant, "DW", max_depth()));
    if (*default_width != nullptr) result.default_width = object_number(**default_width);
    VASKEL_TRY(array, resolved_array(document, descendant, "W", max_depth()));
    if (*array == nullptr) return result;
    const std::vector<pdf::Object>& items = (*array)->items;
    // An element resolved to an integer CID (at most 65,535).
    auto cid_at = [&](std::size_t index) -> Result<std::optional<std::uint16_t>> {
        if (index >= items.size()) return std::nullopt;
        VASKEL_TRY(value, resolve_optional(document, items[index], max_depth()));
        const auto* integer = *value == nullptr ? nullptr : (*value)->as<std::int64_t>();
        if (integer == nullptr || *integer < 0 || *integer > 0xFFFF) return std::nullopt;
        return static_cast<std::uint16_t>(*integer);
    };
    std::size_t index = 0;
    while (index < items.size()) {
        VASKEL_TRY(first, cid_at(index));
        // A group needs a valid first CID and at least one more element; a bad CID or a lone
        // trailing one stops the read and marks it truncated so width_for does not fall back on
        // /DW.
        if (!*first || index + 1 >= items.size()) {
            result.truncated = true;
            break;
        }
        VASKEL_TRY(next, resolve_optional(document, items[index + 1], max_depth()));
        // The "c [w1 w2 ...]" form: the element after the CID is an array of individual widths.
        if (*next != nullptr && (*next)->is<pdf::Array>()) {
            const std::vector<pdf::Object>& singles = (*next)->as<pdf::Array>()->items;
            // A list longer than max_cid_width_singles stops the read rather than storing it.
            if (singles.size() > max_cid_width_singles) {
                result.truncated = true;
                break;
            }
            CidWidths::WGroup group;
            group.first = **first;
            group.widths.reserve(singles.size());
            for (const pdf::Object& single : singles) {
                VASKEL_TRY(width, resolve_optional(document, single, max_depth()));
                const std::optional<double> number = *width == nullptr ? std::nullopt : object_number(**width);
                // Each number is rounded to float precision before it is stored; a non-number
                // keeps its place as an absent width so later positions stay aligned.
                group.widths.push_back(number ? std::optional<double>(static_cast<float>(*number)) : std::nullopt);
            }
            result.groups.push_back(std::move(group));
            index += 2;
            continue;
        }
        // The "c_first c_last w" form: a second CID and a number must follow, or the read stops as
        // truncated.
        VASKEL_TRY(last, cid_at(index + 1));
        if (!*last || index + 2 >= items.size()) {
            result.truncated = true;
            break;
        }
        VASKEL_TRY(width, resolve_optional(document, items[index + 2], max_depth()));
        const std::optional<double> number = *width == nullptr ? std::nullopt : object_number(**width);
        if (!number) {
            result.truncated = true;
            break;
        }
        CidWidths::WGroup group;
        group.range = true;
        group.first = **first;
        group.last = **last;
        group.width = *number;
        result.groups.push_back(std::move(group));
        index += 3;
    }
    return result;
}

Result<CidToGidMap> Scanner::resolve_cid_to_gid_map(const pdf::Object& value) {
    // A missing or null map gives the default map; a name other than /Identity, or an object of
    // any other type, gives it too.
    VASKEL_TRY(resolved, resolve_optional(document, value, max_depth()));
    if (*resolved == nullptr) return CidToGidMap{};
    if (const auto* name = (*resolved)->as<pdf::Name>(); name != nullptr && name->bytes == "Identity") {
        return CidToGidMap{CidToGidMap::Kind::Identity, {}};
    }
    if (const auto* stream = (*resolved)->as<pdf::Stream>()) {
        // The stream is decoded whole into the table, so its decode errors, including the limits,
        // propagate from here.
        VASKEL_TRY(bytes, decode_font_stream(*stream));
        return CidToGidMap{CidToGidMap::Kind::Table, std::move(*bytes)};
    }
    return CidToGidMap{};
}

// ---------------------------------------------------------------------------
// The passes

Result<const pdf::Dictionary*> Scanner::font_dictionary(const FontUse& use) {
    // A use whose font object is missing or not a dictionary gives null, and every pass skips it.
    VASKEL_TRY(font, resolve_optional(document, use.object, max_depth()));
    return *font == nullptr ? nullptr : (*font)->as<pdf::Dictionary>();
}

// The passes run in this order and the first error stops the rest; their results carry nothing and
// are named only so VASKEL_TRY can propagate errors.
Result<void> Scanner::inspect_glyphs() {
    VASKEL_TRY(pdfa_notdef, inspect_rendered_notdef_glyphs());
    VASKEL_TRY(pdfua_notdef, inspect_pdfua1_notdef_glyphs());
    VASKEL_TRY(truetype, inspect_rendered_truetype_glyphs());
    VASKEL_TRY(type1, inspect_rendered_type1_glyphs());
    VASKEL_TRY(type3, inspect_rendered_type3_glyphs());
    // Only the two .notdef lists are sorted and merged here; entries that the CFF and CIDFont
    // passes add afterwards stay in the order they are found, after the sorted ones, and are not
    // merged.
    for (std::vector<RuleFailure>* list : {&found.notdef_glyphs, &found.notdef_glyphs_pdfua1}) {
        // By object id (entries without one first), then by text; equal
        // neighbours are one finding.
        std::stable_sort(list->begin(), list->end(), [](const RuleFailure& left, const RuleFailure& right) {
            const auto key = [](const RuleFailure& failure) {
                // false orders before true, so entries without an object id come first, then
                // ascending object number and generation.
                return std::make_tuple(failure.object_id.has_value(),
                                       failure.object_id ? failure.object_id->object_number : 0,
                                       failure.object_id ? failure.object_id->generation : 0);
            };
            if (key(left) != key(right)) return key(left) < key(right);
            return left.description < right.description;
        });
        // std::unique drops only neighbouring equals, which is why the sort by id and text comes
        // first: a Type1 font with a .notdef byte gets the same entry from the rendered pass and
        // the Type1 pass, and one remains.
        list->erase(std::unique(list->begin(), list->end(),
                                [](const RuleFailure& left, const RuleFailure& right) {
                                    return left.description == right.description && left.object_id == right.object_id;
                                }),
                    list->end());
    }
    VASKEL_TRY(cff_type1, inspect_rendered_cff_type1_glyphs());
    VASKEL_TRY(cidfonts, inspect_rendered_cidfont_glyphs());
    return {};
}

Result<std::optional<std::vector<std::uint16_t>>> Scanner::decode_type0_cids(const pdf::Dictionary& font,
                                                                             std::string_view bytes) {
    // Without /Encoding there is no CMap to decode with, so the CIDs are unknown and no .notdef
    // finding follows.
    const pdf::Object* encoding = font.get("Encoding");
    if (encoding == nullptr) return std::nullopt;
    VASKEL_TRY(decoder, cmap_decoder(*encoding));
    return (*decoder)->decode(bytes);
}

// Whether some byte of `bytes` (a simple font) or some CID they decode to
// (a Type0 font) selects .notdef; absent when the font is of neither kind
// or its CMap cannot decode them.
Result<std::optional<std::string_view>> Scanner::notdef_in_shown_text(const FontUse& use, const pdf::Dictionary& font,
                                                                      std::string_view bytes) {
    if (is_simple_subtype(use.subtype)) {
        VASKEL_TRY(encoding, simple_font_encoding(document, font, max_depth()));
        // Stops at the first byte whose encoding name is .notdef; a byte the encoding gives no
        // name is not counted here.
        for (char byte : bytes) {
            if (glyph_name(*encoding, static_cast<std::uint8_t>(byte)) == ".notdef") return notdef_byte_message;
        }
        return std::nullopt;
    }
    if (use.subtype != "Type0") return std::nullopt;
    // The check compares buffer addresses, not contents: only the use's own shown bytes reuse the
    // CIDs decoded during the content walk, while every other run of bytes is decoded afresh.
    if (bytes.data() == use.shown_bytes.data() && use.rendered_cids) {
        // All shown bytes: decoded once already.
        return *use.rendered_cids && use.unique_rendered_cids.contains(0) ? std::optional(notdef_cid_message)
                                                                          : std::nullopt;
    }
    VASKEL_TRY(cids, decode_type0_cids(font, bytes));
    // CID 0 is .notdef; a failed decode gives no finding.
    if (*cids && std::find((*cids)->begin(), (*cids)->end(), 0) != (*cids)->end()) return notdef_cid_message;
    return std::nullopt;
}

Result<void> Scanner::inspect_rendered_notdef_glyphs() {
    for (const auto& [key, use] : uses) {
        // Uses that never showed bytes are skipped; each remaining use adds at most one finding.
        if (use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(message, notdef_in_shown_text(use, *dictionary, use.shown_bytes));
        if (*message) found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, **message));
    }
    return {};
}

Result<void> Scanner::inspect_pdfua1_notdef_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.shown_text_actual_text.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        // Runs are checked in order on their bytes (the first element of each run), and the first
        // run that selects .notdef ends the search for this use.
        for (const auto& run : use.shown_text_actual_text) {
            VASKEL_TRY(message, notdef_in_shown_text(use, *dictionary, std::get<0>(run)));
            if (!*message) continue;
            found.notdef_glyphs_pdfua1.push_back(font_failure(use.object_id, use.description, notdef_pdfua1_message));
            break;
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_truetype_glyphs() {
    for (const auto& [key, use] : uses) {
        // Only embedded TrueType fonts that showed bytes are checked.
        if (!use.embedded || use.subtype != "TrueType" || use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *dictionary, max_depth()));
        VASKEL_TRY(symbolic, is_symbolic(document, *descriptor, max_depth()));
        VASKEL_TRY(encoding, truetype_encoding(*dictionary));
        std::optional<PredefinedEncoding> base;
        // A symbolic font is checked only without a base encoding, a non-symbolic one only with a
        // WinAnsi or MacRoman base and Differences accepted as Unicode-compliant; every other font
        // is left out of this pass.
        if (*symbolic) {
            if (encoding->base) continue;
        } else {
            if (encoding->base != "WinAnsiEncoding" && encoding->base != "MacRomanEncoding") continue;
            if (!encoding->differences_unicode_compliant) continue;
            base = predefined_encoding_from_pdf_name(*encoding->base);
        }
        VASKEL_TRY(file, descriptor_font_file(document, *descriptor, "FontFile2", max_depth()));
        if (file->stream == nullptr) continue;
        VASKEL_TRY(bytes, cached_font_stream(*file->entry, *file->stream));
        // A program that does not parse as an sfnt is skipped rather than reported.
        const std::optional<RawTrueType> program = RawTrueType::parse(**bytes);
        if (!program) continue;
        VASKEL_TRY(widths, simple_widths(document, *dictionary, max_depth()));

        for (std::uint8_t byte : use.unique_shown_bytes) {
            std::optional<std::uint16_t> glyph;
            if (*symbolic) {
                glyph = program->glyph_index_for_symbolic_byte(byte);
            } else if (const std::optional<char32_t> character = predefined_character(*base, byte)) {
                glyph = program->glyph_index(*character);
            }
            // No glyph counts both as .notdef and as a missing glyph, and no width comparison
            // follows.
            if (!glyph) {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_byte_message));
                found.missing_truetype_glyphs.push_back(font_failure(
                    use.object_id, use.description, format("has no embedded TrueType glyph for rendered byte {}", byte)));
                continue;
            }
            // A glyph index at or past the program's glyph count, or with the count unknown, is
            // missing but not .notdef.
            if (!program->glyph_count || *glyph >= *program->glyph_count) {
                found.missing_truetype_glyphs.push_back(font_failure(
                    use.object_id, use.description, format("has no embedded TrueType glyph for rendered byte {}", byte)));
                continue;
            }
            VASKEL_TRY(declared, dictionary_width(document, *widths, byte, max_depth()));
            const std::optional<std::uint16_t> advance = program->glyph_hor_advance(*glyph);
            // The comparison needs a /Widths number, an advance and unitsPerEm; any one absent
            // skips the byte.
            if (!*declared || !advance || !program->units_per_em) continue;
            // Font units scaled to 1000 per em: advance 1229 at unitsPerEm 2048 gives 600.098,
            // which agrees with a /Widths 600.
            const double width = *advance * 1000.0 / *program->units_per_em;
            if (!widths_disagree(width, **declared)) continue;
            found.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             format("has rendered byte {} width {} in its embedded TrueType program but {} in /Widths",
                                    byte, width_text(width), width_text(**declared))));
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_type1_glyphs() {
    for (const auto& [key, use] : uses) {
        if (!use.embedded || (use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *dictionary, max_depth()));
        VASKEL_TRY(file, descriptor_font_file(document, *descriptor, "FontFile", max_depth()));
        if (file->stream == nullptr) continue;
        VASKEL_TRY(program, cached_type1_program(*file->entry, *file->stream));
        // A program whose glyph names could not be read gives nothing to compare with, so the font
        // is skipped.
        const auto& names = (*program)->char_names();
        if (names.empty()) continue;
        VASKEL_TRY(encoding, simple_font_encoding(document, *dictionary, max_depth()));
        VASKEL_TRY(widths, simple_widths(document, *dictionary, max_depth()));
        const Type1ProgramEncoding& own = (*program)->encoding();

        for (std::uint8_t byte : use.unique_shown_bytes) {
            // The name comes from the PDF encoding first, then from the program's own encoding,
            // then, when that encoding is based on Standard, from the Standard table; an empty
            // Standard name counts as none.
            std::optional<std::string> name = glyph_name(*encoding, byte);
            if (!name) {
                if (auto entry = own.names.find(byte); entry != own.names.end()) {
                    name = entry->second;
                } else if (own.standard_base) {
                    const std::string_view standard = predefined_glyph_name(PredefinedEncoding::Standard, byte);
                    if (!standard.empty()) name = std::string(standard);
                }
            }
            // A byte no source names falls back to .notdef, which is reported and then looked up
            // among the program's glyph names like any other.
            const std::string glyph = name.value_or(".notdef");
            if (glyph == ".notdef") {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_byte_message));
            }
            if (!names.contains(glyph)) {
                found.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description, format("has no embedded Type1 glyph for rendered byte {}", byte)));
            }
            // Widths are compared only when /FirstChar and /Widths both exist; a glyph with no
            // program width counts as 0, as does a /Widths element that is outside the array or
            // not a number.
            if (!widths->present()) continue;
            const auto& program_widths = (*program)->charstring_widths();
            const auto known = program_widths.find(glyph);
            const double width = known == program_widths.end() ? 0.0 : known->second;
            VASKEL_TRY(declared, dictionary_width(document, *widths, byte, max_depth()));
            const double dictionary_value = declared->value_or(0.0);
            if (!widths_disagree(width, dictionary_value)) continue;
            // Type1 width findings share the TrueType width list; the message names the program
            // kind.
            found.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             format("has rendered byte {} width {} in its embedded Type1 program but {} in /Widths",
                                    byte, width_text(width), width_text(dictionary_value))));
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_type3_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type3" || use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(procedures_object, resolved_entry(document, *dictionary, "CharProcs", max_depth()));
        const pdf::Dictionary* procedures =
            *procedures_object == nullptr ? nullptr : (*procedures_object)->as<pdf::Dictionary>();
        // Without a /CharProcs dictionary the font is skipped.
        if (procedures == nullptr) continue;
        VASKEL_TRY(encoding, simple_font_encoding(document, *dictionary, max_depth()));
        VASKEL_TRY(widths, simple_widths(document, *dictionary, max_depth()));

        for (std::uint8_t byte : use.unique_shown_bytes) {
            const std::optional<std::string> name = glyph_name(*encoding, byte);
            // A byte the encoding gives no name is skipped entirely, with no findings.
            if (!name) continue;
            if (*name == ".notdef") {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_byte_message));
            }
            // A missing procedure, or one that is not a stream, keeps width 0.0, which is still
            // compared with /Widths.
            std::optional<double> width = 0.0;
            VASKEL_TRY(procedure, resolved_entry(document, *procedures, *name, max_depth()));
            if (*procedure == nullptr) {
                found.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description, format("has no Type3 /CharProcs entry for rendered byte {}", byte)));
            } else if (const auto* stream = (*procedure)->as<pdf::Stream>()) {
                VASKEL_TRY(bytes, decode_font_stream(*stream));
                width = type3_charproc_width(*bytes);
            }
            VASKEL_TRY(declared, dictionary_width(document, *widths, byte, max_depth()));
            // The comparison is skipped when the procedure's first token was not a number or
            // /Widths gives no number for the byte.
            if (!width || !*declared || !widths_disagree(*width, **declared)) continue;
            found.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             format("has rendered Type3 byte {} width {} in its /CharProc but {} in /Widths", byte,
                                    width_text(*width), width_text(**declared))));
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_cff_type1_glyphs() {
    for (const auto& [key, use] : uses) {
        if (!use.embedded || (use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *dictionary, max_depth()));
        VASKEL_TRY(file, descriptor_font_file(document, *descriptor, "FontFile3", max_depth()));
        if (file->stream == nullptr) continue;
        VASKEL_TRY(program_subtype, resolved_name(document, file->stream->dict, "Subtype", max_depth()));
        // Only a FontFile3 whose /Subtype is Type1C is read here.
        if (*program_subtype != "Type1C") continue;
        VASKEL_TRY(program, cached_cff_program(*file->entry, *file->stream));
        const std::optional<ParsedCffProgram>& parsed = (*program)->parsed();
        if (!parsed) continue;
        VASKEL_TRY(encoding, simple_font_encoding(document, *dictionary, max_depth()));
        VASKEL_TRY(widths, simple_widths(document, *dictionary, max_depth()));

        for (std::uint8_t byte : use.unique_shown_bytes) {
            std::optional<std::uint16_t> glyph;
            if (const std::optional<std::string> name = glyph_name(*encoding, byte)) {
                if (auto entry = parsed->glyph_by_name.find(*name); entry != parsed->glyph_by_name.end()) {
                    glyph = entry->second;
                }
            }
            // When the encoding name is absent or unknown to the program, the glyph falls back to
            // the program's own byte-to-glyph mapping.
            if (!glyph) glyph = parsed->glyph_by_byte[byte];
            if (!glyph) {
                found.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description, format("has no embedded Type1C glyph for rendered byte {}", byte)));
                continue;
            }
            // Glyph 0 is .notdef; it is reported and still goes on to the width comparison.
            if (*glyph == 0) {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_byte_message));
            }
            const std::optional<std::uint16_t> advance = (*program)->glyph_width(*glyph);
            if (!advance) continue;
            VASKEL_TRY(declared, dictionary_width(document, *widths, byte, max_depth()));
            if (!*declared) continue;
            // The advance is scaled by the FontMatrix x scale, then to 1000 units: advance 500
            // with a scale of 0.001 gives 500.
            const double width = *advance * parsed->font_matrix_x * 1000.0;
            if (!widths_disagree(width, **declared)) continue;
            found.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             format("has rendered byte {} width {} in its embedded Type1C program but {} in /Widths",
                                    byte, width_text(width), width_text(**declared))));
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_cidfont_glyphs() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type0" || use.shown_bytes.empty()) continue;
        VASKEL_TRY(font, font_dictionary(use));
        const pdf::Dictionary* dictionary = *font;
        if (dictionary == nullptr) continue;
        VASKEL_TRY(descendant, first_descendant_dictionary(document, *dictionary, max_depth()));
        if (*descendant == nullptr) continue;
        VASKEL_TRY(subtype, resolved_name(document, **descendant, "Subtype", max_depth()));
        // CFF-based descendants are handed to their own pass; only CIDFontType2 is handled below.
        if (*subtype == "CIDFontType0") {
            VASKEL_TRY(checked, inspect_rendered_cff_cidfont_glyphs(use, **descendant));
            continue;
        }
        if (*subtype != "CIDFontType2") continue;
        const pdf::Object* map_entry = (*descendant)->get("CIDToGIDMap");
        // Without an explicit /CIDToGIDMap entry the descendant is skipped.
        if (map_entry == nullptr) continue;
        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, **descendant, max_depth()));
        VASKEL_TRY(file, descriptor_font_file(document, *descriptor, "FontFile2", max_depth()));
        if (file->stream == nullptr) continue;
        VASKEL_TRY(bytes, cached_font_stream(*file->entry, *file->stream));
        const std::optional<RawTrueType> program = RawTrueType::parse(**bytes);
        if (!program) continue;
        VASKEL_TRY(map, resolve_cid_to_gid_map(*map_entry));
        VASKEL_TRY(widths, cid_widths(**descendant));

        for (std::uint16_t cid : use.unique_rendered_cids) {
            // CID 0 is .notdef and is reported without a glyph or width check.
            if (cid == 0) {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_cid_message));
                continue;
            }
            const std::optional<std::uint16_t> glyph = map->glyph_for(cid);
            // A CID the map cannot resolve, such as one past the end of a short table, is skipped
            // without a finding.
            if (!glyph) continue;
            // A nonzero CID mapped to glyph 0 is .notdef but still goes through the glyph count
            // and width checks.
            if (*glyph == 0) {
                found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_cid_message));
            }
            if (!program->glyph_count || *glyph >= *program->glyph_count) {
                found.missing_truetype_glyphs.push_back(
                    font_failure(use.object_id, use.description,
                                 format("has no embedded CIDFontType2 glyph for rendered CID {}", cid)));
                continue;
            }
            const std::optional<std::uint16_t> advance = program->glyph_hor_advance(*glyph);
            const std::optional<double> declared = widths->width_for(cid);
            if (!advance || !declared || !program->units_per_em) continue;
            // Same scaling as for simple TrueType fonts, against the width from /W or, failing
            // that, /DW.
            const double width = *advance * 1000.0 / *program->units_per_em;
            if (!widths_disagree(width, *declared)) continue;
            found.inconsistent_truetype_widths.push_back(
                font_failure(use.object_id, use.description,
                             format("has rendered CID {} width {} in its embedded CIDFontType2 program but {} in /DW",
                                    cid, width_text(width), width_text(*declared))));
        }
    }
    return {};
}

Result<void> Scanner::inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& descendant) {
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, descendant, max_depth()));
    VASKEL_TRY(file, descriptor_font_file(document, *descriptor, "FontFile3", max_depth()));
    if (file->stream == nullptr) return {};
    VASKEL_TRY(program_subtype, resolved_name(document, file->stream->dict, "Subtype", max_depth()));
    // Only a FontFile3 whose /Subtype is CIDFontType0C is read here.
    if (*program_subtype != "CIDFontType0C") return {};
    VASKEL_TRY(program, cached_cff_program(*file->entry, *file->stream));
    const std::optional<ParsedCffProgram>& parsed = (*program)->parsed();
    if (!parsed) return {};
    VASKEL_TRY(widths, cid_widths(descendant));

    for (std::uint16_t cid : use.unique_rendered_cids) {
        // Unlike the CIDFontType2 pass, CID 0 still goes on to the glyph lookup and width checks
        // after being reported.
        if (cid == 0) found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, notdef_cid_message));
        const std::optional<std::uint16_t> glyph = parsed->glyph_for_cid(cid);
        // A CID with no glyph in the program is reported in the same missing-glyph list as
        // TrueType CIDs.
        if (!glyph) {
            found.missing_truetype_glyphs.push_back(
                font_failure(use.object_id, use.description,
                             format("has no embedded CIDFontType0C glyph for rendered CID {}", cid)));
            continue;
        }
        // The program's width is compared with /W or /DW as it comes, with no scaling here.
        const std::optional<double> width = (*program)->cid_glyph_width(*glyph);
        const std::optional<double> declared = widths->width_for(cid);
        if (!width || !declared || !widths_disagree(*width, *declared)) continue;
        found.inconsistent_truetype_widths.push_back(font_failure(
            use.object_id, use.description,
            format("has rendered CID {} width {} in its embedded CIDFontType0C program but {} in /W or /DW", cid,
                   width_text(*width), width_text(*declared))));
    }
    return {};
}

}  // namespace vaskel::font_embedding
