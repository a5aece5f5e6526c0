#pragma once
// The properties the XMP 2004 schemas predefine, with their value types; the
// test whether a property's value has the shape of a type; and the two
// inspections that list undefined predefined properties and mismatched
// value shapes.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/xmp.hpp"

namespace vaskel::xmp {

struct PredefinedProperty {
    std::string_view namespace_uri;
    std::string_view name;
    std::string_view type;
};

struct StructureField {
    std::string_view name;
    std::string_view type;
};

// A predefined structure type: its value type key, the namespace of its
// fields and the fields with their types.
struct PredefinedStructure {
    std::string_view key;
    std::string_view field_namespace;
    std::span<const StructureField> fields;
};

// The base table (always consulted), the additions consulted for packets
// declaring PDF/A-2 or PDF/A-3, and the structure types.
std::span<const PredefinedProperty> base_predefined_properties();
std::span<const PredefinedProperty> additional_predefined_properties();
std::span<const PredefinedStructure> predefined_structures();

// A value type an extension schema declares: the namespace of its fields
// and, for a structure, its fields by local name with their value types.
struct DeclaredValueType {
    std::string namespace_uri;
    std::optional<std::map<std::string, std::string>> fields;
};
// Declared value types by type name.
using DeclaredValueTypes = std::map<std::string, DeclaredValueType, std::less<>>;

// Some consulted entry has this namespace.
bool predefined_xmp2004_namespace(std::string_view namespace_uri, bool declares_pdfa23);
// The type text of the first matching entry: the additions first when the
// packet declares PDF/A-2 or 3, then the base table.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view namespace_uri, std::string_view name,
                                                        bool declares_pdfa23);

// The normalised key of a value type text ("Closed Choice of Text" is
// "text", "Bag ProperName" is "bag propername", "seq" is "seq text").
std::string xmp_type_key(std::string_view type);

// An optional sign, then digits; with fractions also digits, ".", digits
// (the leading digits may be absent).
bool signed_decimal(std::string_view text, bool allow_fraction);

// An attribute, a qualified value whose value is simple, or an element
// without rdf:parseType "Resource" and without element children.
bool is_simple_shape(const XmpProperty& property);
// An element's attributes outside the RDF and XML namespaces, then its
// element children, as properties.
std::vector<XmpProperty> child_properties(const xml::Node& element);

// The fields of a structure value, or absent when the value is not one.
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property);

// The property's value has the shape of the type; `declared` holds the
// value types of extension schemas (absent for predefined properties).
bool value_type_matches(const XmpProperty& property, std::string_view type, const DeclaredValueTypes* declared);

// "{namespace}name" of a property.
std::string expanded_name(const XmpProperty& property);

// Some top-level pdfaid:part simple value is exactly "2" or "3".
bool declares_pdfa2_or_3(const std::vector<XmpProperty>& properties);

// The properties without the PDF/A extension container.
std::vector<XmpProperty> schema_checked_properties(const std::vector<XmpProperty>& properties);

// Properties of a predefined namespace that the tables do not define.
std::set<std::string> inspect_predefined_xmp_properties(const std::vector<XmpProperty>& properties,
                                                        bool declares_pdfa23);
// "{name} ({type})" of properties whose value does not match their
// predefined type, and "{name} (undefined)" of undefined ones.
std::set<std::string> inspect_predefined_xmp_value_types(const std::vector<XmpProperty>& properties,
                                                         bool declares_pdfa23);

}  // namespace vaskel::xmp
