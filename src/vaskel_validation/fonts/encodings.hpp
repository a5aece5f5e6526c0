#pragma once
// The PDF-level encodings of simple fonts, and the two small font operations
// the content walk needs: the bytes a text-showing operator shows, and the
// glyph names through which a Type3 font selects its glyph procedures.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "pdf/object.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

enum class PredefinedEncoding : std::uint8_t { Standard = 0, MacRoman = 1, MacExpert = 2, WinAnsi = 3 };

// Exactly MacRomanEncoding, MacExpertEncoding and WinAnsiEncoding; every
// other name (StandardEncoding included) gives none.
std::optional<PredefinedEncoding> predefined_encoding_from_pdf_name(std::string_view name);

// The glyph name of `code` in a predefined encoding; empty where it has none.
std::string_view predefined_glyph_name(PredefinedEncoding encoding, std::uint8_t code);
// The character `code` stands for in WinAnsiEncoding or MacRomanEncoding;
// none for codes without a glyph and for the other encodings.
std::optional<char32_t> predefined_character(PredefinedEncoding encoding, std::uint8_t code);
// The glyph name of `code` in the built-in encoding of the Symbol font.
std::string_view symbol_glyph_name(std::uint8_t code);

struct SimpleFontEncoding {
    std::map<std::uint8_t, std::string> differences;
    std::optional<PredefinedEncoding> base;
};

// The font's /Encoding: a name gives a base, a dictionary its
// /BaseEncoding and /Differences. Errors: the depth error of resolution.
Result<SimpleFontEncoding> simple_font_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                                std::uint64_t max_depth);

// The Differences entry, else the base table's name, else none.
std::optional<std::string> glyph_name(const SimpleFontEncoding& encoding, std::uint8_t code);

// Appends the bytes of every string among `operands`, strings inside
// (nested) arrays included.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& out);

// The distinct glyph names of the shown bytes, in ascending byte order.
Result<std::vector<std::string>> type3_glyph_names(const pdf::Document& document, const pdf::Dictionary& font,
                                                   std::string_view shown_bytes, std::uint64_t max_depth);

}  // namespace vaskel
