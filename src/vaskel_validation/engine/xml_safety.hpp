#pragma once
// Turning untrusted XML bytes into a namespace-resolved tree under fixed
// bounds: the text is decoded to UTF-8, control characters that XML forbids
// are repaired, nesting and node counts are measured before any tree is
// built, document type declarations are refused, and names are resolved
// against their namespace declarations here rather than by the reader.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaskel::xml {

inline constexpr std::size_t max_xml_depth = 128;
inline constexpr std::size_t max_xml_nodes = 100000;

inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

// The bytes as UTF-8 text: UTF-32 and UTF-16 in either byte order (with or
// without a byte-order mark), else UTF-8, where bytes that are not part of a
// valid sequence are read as Latin-1 / Windows-1252 and control characters
// repaired.
std::string decode_xml(std::string_view bytes);

// Numeric character references to forbidden control characters, and those
// characters themselves (plus VT and FF), become one SPACE each.
std::string repair_xml_controls(std::string_view text);

// The first character XML 1.0 does not allow that the reader would let
// through: a C0 control other than TAB, LF and CR, raw anywhere in the text,
// or as a numeric character reference (any number of digits) in element text
// or an attribute value. Returns the error text, if any. The reader decodes
// references without judging the characters they name, so this is what makes
// a packet holding such characters fail its first parse.
std::optional<std::string> find_forbidden_xml_character(std::string_view text);

// Scans the text from tag to tag: refuses document type declarations and
// unterminated constructs, bounds the nesting depth and the number of nodes.
// Returns the error text, if any.
std::optional<std::string> preflight_xml_depth(std::string_view text);

struct Attribute {
    std::string namespace_uri;  // empty: no namespace
    std::string local_name;
    std::string prefix;  // as written; empty when unprefixed
    std::string value;
};

enum class NodeKind { Element, Text, Cdata, Comment, ProcessingInstruction };

struct Node {
    NodeKind kind = NodeKind::Element;
    std::string namespace_uri;  // elements
    std::string local_name;     // elements; the target of a processing instruction
    std::string prefix;         // elements, as written
    std::string qualified_name; // elements, as written
    std::string value;          // text, CDATA, comment, processing-instruction data
    std::vector<Attribute> attributes;  // namespace declarations left out
    std::vector<Node> children;
};

// The top-level nodes of a document.
struct Document {
    std::vector<Node> children;
};

// Element nesting depth of a parsed tree against `max_xml_depth`.
std::optional<std::string> validate_xml_depth(const Document& document);

// Pre-flight, parse and resolve names; on failure the text is repaired with
// `repair_xml_controls` and tried once more. The error is the text of the
// second failure.
std::expected<Document, std::string> parse_xml(std::string_view text);

}  // namespace vaskel::xml
