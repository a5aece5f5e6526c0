#pragma once
// ToUnicode CMaps: the reader of bfchar and bfrange blocks into a map from
// character codes to UTF-16BE text, under the configured mapping limit, and
// the Unicode facts the mapping rules read from it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/report.hpp"
#include "pdf/reader.hpp"

namespace vaskel::font_embedding {

// The parsed content of one ToUnicode CMap stream; immutable once built.
struct UnicodeCmap {
    // Source code bytes → destination (UTF-16BE), in byte-wise code order; a
    // later mapping of a code replaces the earlier one.
    std::map<std::string, std::string, std::less<>> mappings;
    // Some destination holds U+0000, U+FEFF or U+FFFE as a unit at an even offset.
    bool has_reserved_values = false;

    // The map, nothing for a malformed CMap (an entry that is not made of
    // hexadecimal strings, a bfrange whose bounds differ in length, run
    // backwards or span more than 65,536 codes, no mapping at all, or a
    // destination that is not well-formed UTF-16), or the mapping-limit
    // error once more than `limit` mappings would be stored (duplicates
    // count; the test comes before the mappings of an entry are built).
    static Result<std::optional<UnicodeCmap>> parse(std::string_view bytes, std::uint64_t limit);
};

// Not empty, of even length, and well-formed UTF-16BE (surrogates in pairs).
bool valid_unicode_bytes(std::string_view bytes);

// An unsigned 32-bit decimal number token with an optional leading "+".
std::optional<std::uint32_t> parse_cmap_integer(std::string_view token);
// "<" and ">" around one or more pairs of hexadecimal digits: their bytes.
std::optional<std::string> parse_cmap_bytes(std::string_view token);

// Whether the UTF-16BE text (a trailing odd byte ignored) holds a code point
// of the Private Use Areas; text that does not decode holds none.
bool contains_private_use_code_point(std::string_view utf16be);

bool is_valid_utf8(std::string_view bytes);

// The glyph names of a descriptor /CharSet: the first run of characters
// other than ASCII whitespace after each "/" (no "#" escapes decoded); the
// empty set for text that is not valid UTF-8.
std::set<std::string, std::less<>> type1_charset_names(std::string_view charset);

// A subset tag: six uppercase letters A to Z and "+" before the rest of the name.
bool is_subset_font_name(std::string_view name);

// The glyph names of the Symbol font's built-in encoding.
bool is_symbol_glyph_name(std::string_view name);

// (page, marked-content id) pairs that a structure element with /ActualText
// covers: every StructElem dictionary of the document with a string
// /ActualText, an indirect /Pg and a /K, paired with the MCIDs its /K holds
// directly (integers, arrays of them, marked-content reference dictionaries).
using ActualTextCoverage = std::set<std::pair<PdfObjectId, std::int64_t>>;
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document);
void collect_marked_content_ids(const pdf::Object& value, std::vector<std::int64_t>& ids);
bool structure_element_has_actual_text(const ActualTextCoverage& coverage, std::optional<PdfObjectId> page,
                                       std::optional<std::int64_t> mcid);

}  // namespace vaskel::font_embedding
