#pragma once
// Parsing an XMP packet into `XmpMetadata`: the XML tree, the strict RDF
// grammar that XMP allows, the simple values and language alternatives the
// rules read, and the identification facts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/xmp_model.hpp"

namespace vaskel::xmp {

inline constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view pdfaid_namespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view pdfuaid_namespace = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view dc_namespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view pdf_namespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view xmp_basic_namespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view adobe_meta_namespace = "adobe:ns:meta/";

// The decoded metadata stream bytes as `XmpMetadata`, or why they cannot be
// read as an XMP packet.
std::expected<XmpMetadata, std::string> parse_xmp(std::string_view bytes);

// "x-default" unchanged; otherwise spaces removed, "_" as "-", the second
// subtag upper-cased and everything else lower-cased.
std::string normalize_xmp_language(std::string_view language);

// The text as a signed 32-bit integer: an optional sign and Unicode decimal
// digits (any script), nothing else.
std::optional<std::int32_t> xmp_integer_value(std::string_view text);

// Java's white-space set, as the RDF checks use it.
bool java_text_is_whitespace(std::string_view text);

}  // namespace vaskel::xmp
