// The Unicode passes of the font inspector, run after every font is
// recorded: rendered text must map to valid Unicode (unless the font's
// encoding already says what each glyph is), ToUnicode values must not be
// U+0000, U+FEFF or U+FFFE, and text mapped to the Private Use Areas must
// be enclosed in /ActualText.

#include <algorithm>
#include <array>
#include <utility>

#include "engine/text.hpp"
#include "fonts/scanner.hpp"

namespace vaskel::font_embedding {

namespace {

// Each message is passed to font_failure together with the use's object id and description, so
// each one reads as the rest of a sentence about that font.
constexpr std::string_view missing_to_unicode_message = "does not define a ToUnicode CMap for rendered text";
constexpr std::string_view unresolved_to_unicode_message = "has an unresolved ToUnicode entry";
constexpr std::string_view not_a_stream_message = "has a ToUnicode entry that is not a CMap stream";
constexpr std::string_view malformed_message = "has a malformed ToUnicode CMap";
constexpr std::string_view reserved_value_message = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";
constexpr std::string_view unmapped_codes_message =
    "has rendered character codes missing from or invalid in its ToUnicode CMap";
constexpr std::string_view private_use_message =
    "maps rendered text to the Unicode Private Use Area without enclosing /ActualText";

// The character collections whose CIDs have published Unicode values.
constexpr std::string_view adobe_orderings[] = {"GB1", "CNS1", "Japan1", "Korea1"};

// Tab, line feed, form feed, carriage return and space; NUL is not counted, so a NUL byte stays
// inside a CharSet name.
bool ascii_whitespace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// These subtypes take the single-byte path in unicode_mapping_exception; Type0 is handled on its
// own there, and any other subtype is never exempt.
bool is_simple_subtype(std::string_view subtype) {
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3";
}

// A linear scan of codes 32 to 255 of StandardEncoding, 224 lookups per call; callers pass only
// non-empty names from type1_charset_names.
bool is_standard_glyph_name(std::string_view name) {
    for (unsigned code = 32; code <= 255; ++code) {
        if (predefined_glyph_name(PredefinedEncoding::Standard, static_cast<std::uint8_t>(code)) == name) return true;
    }
    return false;
}

// Walks /K: integers, arrays (nested no deeper than the parser allows, and
// here no deeper than a fixed bound) and marked-content reference dictionaries.
void collect_ids(const pdf::Object& value, std::vector<std::int64_t>& ids, unsigned depth) {
    // Entries nested deeper than this are dropped without error, so their ids are simply not
    // collected.
    constexpr unsigned max_nesting = 256;
    if (depth > max_nesting) return;
    // A bare integer in /K is itself a marked-content id.
    if (const auto* integer = value.as<std::int64_t>()) {
        ids.push_back(*integer);
    } else if (const auto* array = value.as<pdf::Array>()) {
        for (const pdf::Object& item : array->items) collect_ids(item, ids, depth + 1);
    } else if (const auto* dictionary = value.as<pdf::Dictionary>()) {
        // Only a dictionary's own MCID is read; a dictionary without an integer MCID adds nothing,
        // and its /K is not walked.
        const pdf::Object* mcid = dictionary->get("MCID");
        if (mcid != nullptr) {
            if (const auto* integer = mcid->as<std::int64_t>()) ids.push_back(*integer);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared facts

bool is_valid_utf8(std::string_view bytes) {
    // Each step advances by the length of the sequence found at that position; the first
    // incomplete sequence rejects the whole text, and an empty text is valid.
    for (std::size_t position = 0; position < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, position);
        if (!sequence.complete()) return false;
        position += sequence.length;
    }
    return true;
}

// Splits a CharSet string on '/', drops leading whitespace and keeps each piece up to its first
// whitespace: "/A /B/C" gives {A, B, C}, and "/A foo/B" gives {A, B}, with "foo" lost. Text that
// is not valid UTF-8 gives an empty set.
std::set<std::string, std::less<>> type1_charset_names(std::string_view charset) {
    std::set<std::string, std::less<>> names;
    if (!is_valid_utf8(charset)) return names;
    std::size_t slash = charset.find('/');
    while (slash != std::string_view::npos) {
        const std::size_t next = charset.find('/', slash + 1);
        // When no later '/' exists, next is npos and is used as the count, which takes the rest of
        // the string.
        std::string_view piece = charset.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1);
        while (!piece.empty() && ascii_whitespace(piece.front())) piece.remove_prefix(1);
        std::size_t length = 0;
        while (length < piece.size() && !ascii_whitespace(piece[length])) ++length;
        // Empty pieces, as between "//" or after a final '/', add no name.
        if (length > 0) names.emplace(piece.substr(0, length));
        slash = next;
    }
    return names;
}

// Six ASCII capitals followed by '+', as in "ABCDEF+Helvetica"; a name of exactly "ABCDEF+" also
// qualifies.
bool is_subset_font_name(std::string_view name) {
    if (name.size() < 7 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The empty name is rejected before the scan, so it can never match a code; the scan then covers
// all 256 codes of symbol_glyph_name.
bool is_symbol_glyph_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned code = 0; code <= 255; ++code) {
        if (symbol_glyph_name(static_cast<std::uint8_t>(code)) == name) return true;
    }
    return false;
}

void collect_marked_content_ids(const pdf::Object& value, std::vector<std::int64_t>& ids) { collect_ids(value, ids, 0); }

// Scans every object in the document, so the cost is linear in its size. Only a StructElem with a
// string /ActualText, a /Pg reference and a /K contributes, and each of its (page id, MCID) pairs
// is recorded against the element's own /Pg.
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document) {
    ActualTextCoverage coverage;
    std::vector<std::int64_t> ids;
    for (const auto& [id, object] : document.objects) {
        const auto* element = object.as<pdf::Dictionary>();
        if (element == nullptr) continue;
        const pdf::Object* type = element->get("Type");
        if (type == nullptr || !type->is_name("StructElem")) continue;
        const pdf::Object* actual_text = element->get("ActualText");
        const pdf::Object* page = element->get("Pg");
        const pdf::Object* kids = element->get("K");
        if (actual_text == nullptr || !actual_text->is<pdf::String>() || page == nullptr || kids == nullptr) continue;
        const auto* page_reference = page->as<pdf::Reference>();
        if (page_reference == nullptr) continue;
        // One id buffer is reused for each element, so it must be cleared before every walk.
        ids.clear();
        collect_marked_content_ids(*kids, ids);
        for (std::int64_t mcid : ids) coverage.emplace(to_pdf_object_id(page_reference->id), mcid);
    }
    return coverage;
}

bool structure_element_has_actual_text(const ActualTextCoverage& coverage, std::optional<PdfObjectId> page,
                                       std::optional<std::int64_t> mcid) {
    // Either value absent means the content cannot be tied to a structure element, and the answer
    // is false.
    return page && mcid && coverage.contains({*page, *mcid});
}

// ---------------------------------------------------------------------------
// Scanner steps

Result<std::shared_ptr<const std::optional<UnicodeCmap>>> Scanner::cached_unicode_cmap(const pdf::Object& entry,
                                                                                      const pdf::Stream& stream) {
    const auto* reference = entry.as<pdf::Reference>();
    // Results are cached by object id only for indirect entries; a direct stream is parsed again
    // on each call.
    if (reference != nullptr) {
        if (auto known = unicode_cmaps.find(to_pdf_object_id(reference->id)); known != unicode_cmaps.end()) {
            return known->second;
        }
    }
    VASKEL_TRY(bytes, cached_font_stream(entry, stream));
    VASKEL_TRY(parsed, UnicodeCmap::parse(**bytes, limits.max_unicode_cmap_mappings));
    // The parsed value may be an absent map, which callers report as malformed; that absent result
    // is cached and shared like a good one.
    auto shared = std::make_shared<const std::optional<UnicodeCmap>>(std::move(*parsed));
    if (reference != nullptr) unicode_cmaps.emplace(to_pdf_object_id(reference->id), shared);
    return shared;
}

// For any font that is not Type0, each byte is its own one-byte code, so "AB" gives {"A", "B"}.
// For Type0 the /Encoding CMap splits the bytes, and a missing /Encoding gives an absent result,
// which callers treat as nothing to check.
Result<std::optional<std::vector<std::string>>> Scanner::rendered_codes(const pdf::Dictionary& font,
                                                                        const FontUse& use,
                                                                        std::string_view bytes) const {
    if (use.subtype != "Type0") {
        std::vector<std::string> codes;
        codes.reserve(bytes.size());
        for (char byte : bytes) codes.emplace_back(1, byte);
        return codes;
    }
    const pdf::Object* encoding = font.get("Encoding");
    if (encoding == nullptr) return std::nullopt;
    VASKEL_TRY(decoder, cmap_decoder(*encoding));
    return (*decoder)->codes(bytes);
}

// True exempts the font from the ToUnicode checks. Simple fonts are exempt with a predefined
// non-Standard base and no Differences (WinAnsiEncoding qualifies, StandardEncoding does not).
// Type1 and MMType1 are also exempt when the CharSet is all Standard or all Symbol names, or when
// every named rendered glyph is a Symbol glyph. Type0 needs an Adobe descendant with a listed
// ordering.
Result<bool> Scanner::unicode_mapping_exception(const pdf::Dictionary& font, const FontUse& use,
                                                const std::map<std::uint8_t, std::string>* program_names,
                                                bool program_standard_base) {
    // A missing subtype becomes the empty view, which matches no branch and ends at false.
    const std::string_view subtype = use.subtype ? std::string_view(*use.subtype) : std::string_view();
    if (is_simple_subtype(subtype)) {
        VASKEL_TRY(encoding, simple_font_encoding(document, font, max_depth()));
        // Every code of these encodings names a glyph with a known character.
        if (encoding->base && *encoding->base != PredefinedEncoding::Standard && encoding->differences.empty()) {
            return true;
        }
        if (subtype == "TrueType" || subtype == "Type3") return false;

        VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
        if (*descriptor != nullptr) {
            VASKEL_TRY(charset, resolved_string(document, **descriptor, "CharSet", max_depth()));
            if (*charset) {
                const auto names = type1_charset_names(**charset);
                // An empty name set, from a missing, nameless or non-UTF-8 CharSet, never exempts.
                if (!names.empty() && std::all_of(names.begin(), names.end(), is_standard_glyph_name)) return true;
                if (!names.empty() && std::all_of(names.begin(), names.end(), is_symbol_glyph_name)) return true;
            }
        }
        // The glyphs actually rendered: when all are Symbol glyphs, their
        // characters are known.
        bool any = false;
        for (char shown : use.shown_bytes) {
            const auto byte = static_cast<std::uint8_t>(shown);
            std::optional<std::string> name = glyph_name(*encoding, byte);
            // The program's built-in names are read only for bytes the font's own encoding leaves
            // without a name.
            if (!name && program_names != nullptr) {
                if (auto found = program_names->find(byte); found != program_names->end()) {
                    name = found->second;
                } else if (program_standard_base) {
                    // StandardEncoding is the fallback only when the program's encoding is based
                    // on it and has no dup entry for this byte; an empty Standard name leaves the
                    // byte unnamed.
                    const std::string_view standard = predefined_glyph_name(PredefinedEncoding::Standard, byte);
                    if (!standard.empty()) name = std::string(standard);
                }
            }
            // Unnamed bytes neither disqualify the font nor count toward the exemption.
            if (!name) continue;
            if (!is_symbol_glyph_name(*name)) return false;
            any = true;
        }
        // False when no rendered byte got a name at all, so a font with no naming information is
        // not exempt.
        return any;
    }
    if (subtype == "Type0") {
        VASKEL_TRY(descendant, first_descendant_dictionary(document, font, max_depth()));
        if (*descendant == nullptr) return false;
        VASKEL_TRY(info, cid_system_info(**descendant));
        if (!*info || (*info)->registry != "Adobe") return false;
        return std::find(std::begin(adobe_orderings), std::end(adobe_orderings), (*info)->ordering) !=
               std::end(adobe_orderings);
    }
    return false;
}

// The copy into the Type 3 exemption list must come before the move on the next line, or a
// moved-from finding would be recorded. Every finding always lands in invalid_unicode_mappings.
void Scanner::invalid_unicode_mapping(const FontUse& use, std::string_view message, bool type3_exempt_in_pdfa2) {
    RuleFailure finding = font_failure(use.object_id, use.description, message);
    if (type3_exempt_in_pdfa2) found.unicode_mapping_type3_exemptions.push_back(finding);
    found.invalid_unicode_mappings.push_back(std::move(finding));
}

// Only visible uses with shown bytes are checked. A missing, unresolved, non-stream or malformed
// ToUnicode each end the use with one finding, so at most one of these is recorded; a reserved
// value does not stop the unmapped-codes check.
Result<void> Scanner::inspect_rendered_unicode_mappings() {
    for (const auto& [key, use] : uses) {
        if (!use.visible || use.shown_bytes.empty()) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
        if (font == nullptr) continue;

        // The built-in encoding of an embedded Type 1 program names the
        // glyphs of bytes the font's own encoding leaves open.
        const std::map<std::uint8_t, std::string>* program_names = nullptr;
        bool program_standard_base = false;
        // Holding the shared program keeps its encoding alive while program_names points into it;
        // the pointer must not outlive this variable.
        std::shared_ptr<const CachedType1Program> program;
        if (use.subtype == "Type1" || use.subtype == "MMType1") {
            VASKEL_TRY(descriptor, font_descriptor_dictionary(document, *font, max_depth()));
            const pdf::Object* entry = *descriptor == nullptr ? nullptr : (*descriptor)->get("FontFile");
            if (entry != nullptr) {
                VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
                const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
                if (stream != nullptr) {
                    VASKEL_TRY(cached, cached_type1_program(*entry, *stream));
                    program = *cached;
                    program_names = &program->encoding().names;
                    program_standard_base = program->encoding().standard_base;
                }
            }
        }
        VASKEL_TRY(exempt, unicode_mapping_exception(*font, use, program_names, program_standard_base));
        if (*exempt) continue;

        const pdf::Object* entry = font->get("ToUnicode");
        if (entry == nullptr) {
            bool type3_exempt = false;
            if (use.subtype == "Type3") {
                VASKEL_TRY(encoding, resolved_entry(document, *font, "Encoding", max_depth()));
                const auto* dictionary = *encoding == nullptr ? nullptr : (*encoding)->as<pdf::Dictionary>();
                if (dictionary != nullptr) {
                    VASKEL_TRY(type, resolved_name(document, *dictionary, "Type", max_depth()));
                    VASKEL_TRY(differences, resolved_array(document, *dictionary, "Differences", max_depth()));
                    // Type 3 fonts with an /Encoding dictionary of /Type /Encoding and a
                    // /Differences array are still reported, but their finding is also listed as a
                    // Type 3 exemption.
                    type3_exempt = *type == "Encoding" && *differences != nullptr;
                }
            }
            invalid_unicode_mapping(use, missing_to_unicode_message, type3_exempt);
            continue;
        }
        VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
        if (*target == nullptr) {
            invalid_unicode_mapping(use, unresolved_to_unicode_message, false);
            continue;
        }
        const auto* stream = (*target)->as<pdf::Stream>();
        if (stream == nullptr) {
            invalid_unicode_mapping(use, not_a_stream_message, false);
            continue;
        }
        VASKEL_TRY(cmap, cached_unicode_cmap(*entry, *stream));
        if (!**cmap) {
            invalid_unicode_mapping(use, malformed_message, false);
            continue;
        }
        const UnicodeCmap& map = ***cmap;
        // A reserved value is recorded in both lists, and the scan goes on to the rendered codes.
        if (map.has_reserved_values) {
            const RuleFailure finding = font_failure(use.object_id, use.description, reserved_value_message);
            found.invalid_unicode_values.push_back(finding);
            found.invalid_unicode_values_pdfua1.push_back(finding);
        }
        VASKEL_TRY(codes, rendered_codes(*font, use, use.shown_bytes));
        // A Type0 font without /Encoding yields no codes, and the unmapped check is skipped.
        if (!*codes) continue;
        // Sorting and removing duplicates means each distinct code is looked up once: shown bytes
        // "AAB" become {"A", "B"}.
        std::sort((*codes)->begin(), (*codes)->end());
        (*codes)->erase(std::unique((*codes)->begin(), (*codes)->end()), (*codes)->end());
        const bool unmapped = std::any_of((*codes)->begin(), (*codes)->end(), [&](const std::string& code) {
            auto mapping = map.mappings.find(code);
            // A code counts as unmapped when the CMap lacks it or its value is not valid Unicode
            // bytes.
            return mapping == map.mappings.end() || !valid_unicode_bytes(mapping->second);
        });
        if (unmapped) invalid_unicode_mapping(use, unmapped_codes_message, false);
    }
    return {};
}

// Covers the uses the rendered pass skipped, so no font is reported twice; here a reserved value
// goes only to the PDF/UA-1 list, and a missing, unreadable or malformed ToUnicode is passed over.
Result<void> Scanner::inspect_unicode_values() {
    for (const auto& [key, use] : uses) {
        if (use.visible && !use.shown_bytes.empty()) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
        if (font == nullptr) continue;
        const pdf::Object* entry = font->get("ToUnicode");
        if (entry == nullptr) continue;
        VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
        const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
        if (stream == nullptr) continue;
        VASKEL_TRY(cmap, cached_unicode_cmap(*entry, *stream));
        if (**cmap && (**cmap)->has_reserved_values) {
            found.invalid_unicode_values_pdfua1.push_back(
                font_failure(use.object_id, use.description, reserved_value_message));
        }
    }
    return {};
}

// Each use yields at most one finding: its first run that lacks content /ActualText, is not
// covered by an /ActualText structure element, and has a rendered code mapped into a Private Use
// Area. Fonts without a parsed ToUnicode are skipped.
Result<void> Scanner::inspect_unicode_pua_actual_text() {
    // Built on the first run outside content /ActualText, and only then.
    std::optional<ActualTextCoverage> coverage;
    for (const auto& [key, use] : uses) {
        if (use.shown_text_actual_text.empty()) continue;
        VASKEL_TRY(resolved, resolve_optional(document, use.object, max_depth()));
        const auto* font = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Dictionary>();
        if (font == nullptr) continue;
        const pdf::Object* entry = font->get("ToUnicode");
        if (entry == nullptr) continue;
        VASKEL_TRY(target, resolve_optional(document, *entry, max_depth()));
        const auto* stream = *target == nullptr ? nullptr : (*target)->as<pdf::Stream>();
        if (stream == nullptr) continue;
        VASKEL_TRY(cmap, cached_unicode_cmap(*entry, *stream));
        if (!**cmap) continue;
        const UnicodeCmap& map = ***cmap;
        // Only a map with some Private Use Area destination can give a finding.
        const bool maps_private_use = std::any_of(map.mappings.begin(), map.mappings.end(), [](const auto& mapping) {
            return contains_private_use_code_point(mapping.second);
        });
        if (!maps_private_use) continue;

        for (const auto& [bytes, actual_text_present, page, mcid] : use.shown_text_actual_text) {
            if (actual_text_present) continue;
            if (page && mcid) {
                // The document-wide scan runs at most once per call and is shared by every later
                // use.
                if (!coverage) coverage = actual_text_mcid_coverage(document);
                if (structure_element_has_actual_text(*coverage, page, mcid)) continue;
            }
            VASKEL_TRY(codes, rendered_codes(*font, use, bytes));
            if (!*codes) continue;
            const bool private_use = std::any_of((*codes)->begin(), (*codes)->end(), [&](const std::string& code) {
                auto mapping = map.mappings.find(code);
                // Codes missing from the map count as no Private Use text here; unmapped codes are
                // reported by the rendered-mapping pass.
                return mapping != map.mappings.end() && contains_private_use_code_point(mapping->second);
            });
            if (private_use) {
                found.unicode_pua_without_actual_text.push_back(
                    font_failure(use.object_id, use.description, private_use_message));
                break;
            }
        }
    }
    return {};
}

}  // namespace vaskel::font_embedding
