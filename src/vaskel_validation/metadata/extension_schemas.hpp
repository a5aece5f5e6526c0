#pragma once
// PDF/A extension schemas: the tests of the pdfaExtension:schemas container,
// the properties and value types it declares, and the packet's properties
// outside the predefined schemas compared with those declarations.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/schemas.hpp"

namespace vaskel::xmp {

inline constexpr std::string_view pdfa_extension_ns = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr std::string_view pdfa_schema_ns = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view pdfa_property_ns = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr std::string_view pdfa_type_ns = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr std::string_view pdfa_field_ns = "http://www.aiim.org/pdfa/ns/field#";

struct ExtensionSchemaDefinitions {
    // (namespace, property name) to the value type text as written.
    std::map<std::pair<std::string, std::string>, std::string> properties;
    // Namespace to the value types declared for it, by type key.
    std::map<std::string, DeclaredValueTypes> types;
};

// The type key, or with its "bag ", "seq " or "alt " prefixes removed, is
// one of the known keys.
bool xmp_type_is_known(std::string_view type, const std::set<std::string, std::less<>>& known);

// The numbers of the failed container tests (1 to 19).
std::set<std::uint8_t> inspect_extension_schemas(const std::vector<XmpProperty>& properties);

// What the containers declare, whatever their tests found.
ExtensionSchemaDefinitions extension_schema_property_definitions(const std::vector<XmpProperty>& properties);

// "{namespace}name" of properties outside the predefined namespaces that no
// extension schema declares.
std::set<std::string> inspect_undefined_extension_xmp_properties(const std::vector<XmpProperty>& properties,
                                                                 const ExtensionSchemaDefinitions& definitions,
                                                                 bool declares_pdfa23);
// "{name} ({declared type})" of values that do not match their declared
// type, and "{name} (undefined)" of undeclared properties.
std::set<std::string> inspect_extension_xmp_value_types(const std::vector<XmpProperty>& properties,
                                                        const ExtensionSchemaDefinitions& definitions,
                                                        bool declares_pdfa23);

}  // namespace vaskel::xmp
