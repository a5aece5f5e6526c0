#pragma once
// Parsing an XMP packet into `XmpMetadata`: the XML tree, the strict RDF
// grammar that XMP allows, the simple values and language alternatives the
// rules read, and the identification facts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xmp_model.hpp"
#include "engine/xml_safety.hpp"

namespace vaskel::xmp {

inline constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view pdfaid_namespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view pdfuaid_namespace = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view dc_namespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view pdf_namespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view xmp_basic_namespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view adobe_meta_namespace = "adobe:ns:meta/";

// A property of the packet: an element, or an attribute of a node element.
// `namespace_uri` is normalised (Dublin Core in its standard form); `prefix`
// is the lexical prefix as written. Views into the parsed tree.
struct XmpProperty {
    const xml::Node* element = nullptr;
    const xml::Attribute* attribute = nullptr;
    std::string namespace_uri;
    std::string_view local_name;
    std::string_view prefix;
};

enum class ArrayKind { Bag, Seq, Alt };

// The properties of the top-level descriptions of `rdf` (an rdf:RDF
// element), in document order: each description's attributes, then its
// property elements.
std::vector<XmpProperty> top_level_properties(const xml::Node& rdf);
// The simple values of the properties with this name, in order.
std::vector<std::string> property_values(const std::vector<XmpProperty>& properties, std::string_view namespace_uri,
                                         std::string_view local_name);

// An attribute's value; for an element its rdf:value (child, then
// attribute), else rdf:resource, else its text when it has no element
// children; absent for a compound element.
std::optional<std::string> simple_value(const XmpProperty& property);
bool is_simple(const XmpProperty& property);
std::optional<ArrayKind> array_kind(const XmpProperty& property);
std::vector<XmpProperty> array_items(const XmpProperty& property);
// The rdf:value child of a qualified value.
std::optional<XmpProperty> qualified_value(const XmpProperty& property);
// The chosen item of a language alternative: x-default, else the first
// language starting with x, else the first item.
std::optional<std::string> localized_text_value(const XmpProperty& property);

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
