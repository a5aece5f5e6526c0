/*
 * Checks XMP property values against the value types of the predefined XMP 2004 schemas and of
 * types declared by extension schemas. A type text is first reduced by xmp_type_key to a lowercase
 * key, and value_type_matches dispatches on that key. Language alternatives and Bag/Seq/Alt arrays
 * recurse into their items. Declared and predefined structures recurse into their fields through
 * structure_matches. Every other key needs a simple value that simple_value_matches accepts. The
 * two inspections at the end run over the top-level properties with the extension container
 * removed, and consult the additional table only when the packet declares PDF/A-2 or 3.
 */
#include "metadata/schemas.hpp"

#include <pugixml.hpp>

#include "metadata/dates.hpp"

namespace vaskel::xmp {

namespace {

// Namespace of the PDF/A extension container; schema_checked_properties drops the property with
// this namespace and local name "schemas".
constexpr std::string_view pdfa_extension_namespace = "http://www.aiim.org/pdfa/ns/extension/";
using xml::xml_namespace;
// Short Dublin Core form; normalized_namespace maps it to dc_namespace, so table lookups and
// field-namespace comparisons see a single URI.
constexpr std::string_view dc_short_namespace = "http://purl.org/dc/1.1/";

std::string normalized_namespace(std::string_view uri) {
    return std::string(uri == dc_short_namespace ? dc_namespace : uri);
}

bool is_rdf_element(const xml::Node& node, std::string_view local) {
    return node.kind == xml::NodeKind::Element && node.namespace_uri == rdf_namespace && node.local_name == local;
}

// Matches rdf:parseType by namespace, so an unqualified parseType attribute does not count here.
bool has_parse_type_resource(const xml::Node& element) {
    for (const xml::Attribute& attribute : element.attributes) {
        if (attribute.namespace_uri == rdf_namespace && attribute.local_name == "parseType" &&
            attribute.value == "Resource") {
            return true;
        }
    }
    return false;
}

bool has_element_child(const xml::Node& element) {
    for (const xml::Node& child : element.children) {
        if (child.kind == xml::NodeKind::Element) return true;
    }
    return false;
}

// An element field sets the element pointer and leaves the attribute pointer null; attribute
// fields do the reverse, and is_simple_shape and structured_xmp_fields use this to tell them
// apart.
XmpProperty element_field(const xml::Node& element) {
    return {&element, nullptr, normalized_namespace(element.namespace_uri), element.local_name, element.prefix};
}

// The attributes and element children of a node as properties; RDF and XML
// attributes are syntax, not fields.
void append_fields(const xml::Node& node, std::vector<XmpProperty>& fields) {
    // Attributes are appended before element children, each group in document order.
    for (const xml::Attribute& attribute : node.attributes) {
        if (attribute.namespace_uri == rdf_namespace || attribute.namespace_uri == xml_namespace) continue;
        fields.push_back({nullptr, &attribute, normalized_namespace(attribute.namespace_uri), attribute.local_name,
                          attribute.prefix});
    }
    for (const xml::Node& child : node.children) {
        if (child.kind == xml::NodeKind::Element) fields.push_back(element_field(child));
    }
}

// Only ASCII digits count, so digits from other scripts fail every check built on this.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed on either side of a MIME type's slash: ASCII letters, digits and "+", "-",
// ".", "_".
bool is_mime_character(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

bool is_mime_part(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        if (!is_mime_character(c)) return false;
    }
    return true;
}

// Splits at the first slash, so a second slash lands in the subtype and fails there;
// "application/pdf" matches, while "text", "/pdf" and "a/b/c" do not.
bool is_mime_type(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return false;
    return is_mime_part(value.substr(0, slash)) && is_mime_part(value.substr(slash + 1));
}

// Exactly nine characters: two digits, a comma, two digits, a comma or period, two digits, then N,
// S, E or W. "12,34.56N" matches; "12,34,5N" has eight characters and fails.
bool is_gps_coordinate(std::string_view value) {
    if (value.size() != 9) return false;
    const auto digits = [&](std::size_t at) { return is_ascii_digit(value[at]) && is_ascii_digit(value[at + 1]); };
    const char last = value[8];
    return digits(0) && value[2] == ',' && digits(3) && (value[5] == ',' || value[5] == '.') && digits(6) &&
           (last == 'N' || last == 'S' || last == 'E' || last == 'W');
}

// The value compiles as an XPath expression. pugixml reports a syntax error
// by throwing; nothing it throws leaves this function.
bool compiles_as_xpath(const std::string& value) {
    try {
        const pugi::xpath_query query(value.c_str());
        return static_cast<bool>(query);
    } catch (...) {
        return false;
    }
}

// Checks the text of a simple value against a lowercase type key. Date, integer, real, boolean,
// MIME type, GPS coordinate and XPath are checked for form. The keys in any_simple accept any
// text, including empty text. Any other key fails, so an unknown type never matches a simple
// value.
bool simple_value_matches(std::string_view key, const std::string& value) {
    if (key == "date") return ParsedDate::from_xmp(value).has_value();
    if (key == "integer") return signed_decimal(value, false);
    if (key == "real") return signed_decimal(value, true);
    // The comparison is case-sensitive: "true" fails.
    if (key == "boolean") return value == "True" || value == "False";
    if (key == "mimetype") return is_mime_type(value);
    if (key == "gpscoordinate") return is_gps_coordinate(value);
    if (key == "xpath") return compiles_as_xpath(value);
    constexpr std::string_view any_simple[] = {"text",       "uri",        "url",           "rational",
                                               "locale",     "agentname",  "propername",    "renditionclass"};
    for (std::string_view accepted : any_simple) {
        if (key == accepted) return true;
    }
    return false;
}

// Every field in the namespace, named as one of the fields, with a value of
// that field's type; a structure without fields matches.
template <class FindField>
bool structure_matches(const XmpProperty& property, std::string_view field_namespace, FindField&& find_field,
                       const DeclaredValueTypes* declared) {
    // A value that is not a structure fails at once; an empty structure yields an empty vector and
    // so matches.
    const auto fields = structured_xmp_fields(property);
    if (!fields) return false;
    for (const XmpProperty& field : *fields) {
        // Field namespaces already went through normalized_namespace and must equal the
        // structure's field namespace exactly.
        if (field.namespace_uri != field_namespace) return false;
        const std::optional<std::string_view> type = find_field(field.local_name);
        // Fields are checked recursively with the same declared map, so a field may itself be a
        // declared structure or an array.
        if (!type || !value_type_matches(field, *type, declared)) return false;
    }
    return true;
}

const PredefinedStructure* find_structure(std::string_view key) {
    for (const PredefinedStructure& structure : predefined_structures()) {
        if (structure.key == key) return &structure;
    }
    return nullptr;
}

std::optional<std::string_view> find_in(std::span<const PredefinedProperty> table, std::string_view namespace_uri,
                                        std::string_view name) {
    for (const PredefinedProperty& entry : table) {
        if (entry.namespace_uri == namespace_uri && entry.name == name) return entry.type;
    }
    return std::nullopt;
}

bool namespace_in(std::span<const PredefinedProperty> table, std::string_view namespace_uri) {
    for (const PredefinedProperty& entry : table) {
        if (entry.namespace_uri == namespace_uri) return true;
    }
    return false;
}

}  // namespace

// A namespace counts as predefined when any consulted entry carries it, whether or not the
// property's name is listed.
bool predefined_xmp2004_namespace(std::string_view namespace_uri, bool declares_pdfa23) {
    return namespace_in(base_predefined_properties(), namespace_uri) ||
           (declares_pdfa23 && namespace_in(additional_predefined_properties(), namespace_uri));
}

std::optional<std::string_view> predefined_xmp2004_type(std::string_view namespace_uri, std::string_view name,
                                                        bool declares_pdfa23) {
    // The additions are searched first, so while PDF/A-2 or 3 is declared, an entry there
    // overrides a base entry of the same name.
    if (declares_pdfa23) {
        if (auto type = find_in(additional_predefined_properties(), namespace_uri, name)) return type;
    }
    return find_in(base_predefined_properties(), namespace_uri, name);
}

std::string xmp_type_key(std::string_view type) {
    std::string key;
    key.reserve(type.size());
    // Only ASCII letters are lowercased, so comparing against lowercase keys is case-insensitive
    // for ASCII type names; other bytes pass through unchanged.
    for (char c : type) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);

    // "open choice of text" and "closed choice of integer" name their base type.
    constexpr std::string_view choice = "choice";
    // Each "choice" is removed together with a following "of " and a preceding "open " or "closed
    // ". Trace for "closed choice of text": at is 7 and end is 13, which is a space, so end
    // becomes 14, and "of " moves it to 17. The preceding "closed " moves begin to 0, and erasing
    // 0..17 leaves "text". An "open choice" at the end of the key erases to "", which becomes
    // "text" below.
    for (std::size_t at = key.find(choice); at != std::string::npos; at = key.find(choice, at)) {
        std::size_t end = at + choice.size();
        if (end < key.size() && key[end] == ' ') {
            ++end;
            if (std::string_view(key).substr(end).starts_with("of ")) end += 3;
        } else if (end != key.size()) {
            // A "choice" followed by anything other than a space or the end, as in "choices", is
            // not the keyword; the search resumes one character later.
            ++at;
            continue;
        }
        std::size_t begin = at;
        const std::string_view before = std::string_view(key).substr(0, at);
        if (before.ends_with("open ")) begin -= 5;
        else if (before.ends_with("closed ")) begin -= 7;
        key.erase(begin, end - begin);
        at = begin;
    }

    // Trims leading and trailing bytes up to 32, i.e. spaces and control characters, that removing
    // the choice wording can leave behind.
    std::size_t first = 0;
    std::size_t last = key.size();
    while (first < last && static_cast<unsigned char>(key[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(key[last - 1]) <= 32) --last;
    key = key.substr(first, last - first);

    // An empty type, or one made only of choice wording, is treated as text.
    if (key.empty()) return "text";
    // Keeps "lang alt" and "bag lang alt" whole, so value_type_matches sees "lang alt" as the item
    // type of the latter instead of appending " text".
    if (key.ends_with("lang alt")) return key;
    // A bare array kind gets text items, so "seq" becomes "seq text". "bag propername" is left as
    // it is because it does not end in a kind.
    if (key.ends_with("bag") || key.ends_with("seq") || key.ends_with("alt")) key += " text";
    return key;
}

bool signed_decimal(std::string_view text, bool allow_fraction) {
    // A lone sign leaves an empty view, which fails below because no digit is read.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    std::size_t at = 0;
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
    // When the whole text is digits, at least one is required: "" and "+" fail, while "-12"
    // passes.
    if (at == text.size()) return at > 0;
    if (!allow_fraction || text[at] != '.') return false;
    // fraction marks the first position after the dot, and at least one digit must follow it: with
    // fractions ".5" passes and "5." fails.
    const std::size_t fraction = ++at;
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
    return at == text.size() && at > fraction;
}

bool is_simple_shape(const XmpProperty& property) {
    if (property.attribute != nullptr) return true;
    // A qualified value is judged by its rdf:value child, not by the qualifier elements beside it.
    if (const auto value = qualified_value(property)) return is_simple_shape(*value);
    return !has_parse_type_resource(*property.element) && !has_element_child(*property.element);
}

std::vector<XmpProperty> child_properties(const xml::Node& element) {
    std::vector<XmpProperty> fields;
    append_fields(element, fields);
    return fields;
}

std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property) {
    if (property.element == nullptr) return std::nullopt;
    if (const auto value = qualified_value(property)) return structured_xmp_fields(*value);
    const xml::Node& element = *property.element;
    std::vector<XmpProperty> fields;
    // rdf:parseType="Resource" makes the element itself the structure, so its own attributes and
    // children are the fields.
    if (has_parse_type_resource(element)) {
        append_fields(element, fields);
        return fields;
    }
    const xml::Node* only_child = nullptr;
    std::size_t element_children = 0;
    for (const xml::Node& child : element.children) {
        if (child.kind != xml::NodeKind::Element) continue;
        ++element_children;
        only_child = &child;
    }
    // Otherwise the element needs exactly one element child, and that child must be
    // rdf:Description. An rdf:Bag, two elements or no element give no structure; text children are
    // not counted.
    if (element_children != 1 || !is_rdf_element(*only_child, "Description")) return std::nullopt;
    append_fields(*only_child, fields);
    return fields;
}

bool value_type_matches(const XmpProperty& property, std::string_view type, const DeclaredValueTypes* declared) {
    const std::string key = xmp_type_key(type);
    if (key == "any") return true;

    if (key == "lang alt") {
        // array_kind returns nullopt for a non-array, so that also fails this comparison.
        if (array_kind(property) != ArrayKind::Alt) return false;
        const std::vector<XmpProperty> items = array_items(property);
        // An empty alternative matches. Otherwise a single item carrying xml:lang is enough, and
        // the other items are not checked.
        if (items.empty()) return true;
        for (const XmpProperty& item : items) {
            for (const xml::Attribute& attribute : item.element->attributes) {
                if (attribute.namespace_uri == xml_namespace && attribute.local_name == "lang") return true;
            }
        }
        return false;
    }
    constexpr std::pair<std::string_view, ArrayKind> arrays[] = {
        {"bag ", ArrayKind::Bag}, {"seq ", ArrayKind::Seq}, {"alt ", ArrayKind::Alt}};
    // Array keys carry the item type after the kind: "bag propername" needs an rdf:Bag whose every
    // item matches "propername". An array with no items matches.
    for (const auto& [prefix, kind] : arrays) {
        if (!key.starts_with(prefix)) continue;
        if (array_kind(property) != kind) return false;
        const std::string_view item_type = std::string_view(key).substr(prefix.size());
        for (const XmpProperty& item : array_items(property)) {
            if (!value_type_matches(item, item_type, declared)) return false;
        }
        return true;
    }

    // Extension-declared types are tried before predefined structures, so a declared type with the
    // same key as a predefined structure shadows it. The lookup uses the normalised lowercase key,
    // so a declared name is found only when it is stored in that form.
    if (declared != nullptr) {
        if (const auto found = declared->find(key); found != declared->end()) {
            const DeclaredValueType& declared_type = found->second;
            // A declared type without fields is simple: only the shape is checked, not the text.
            if (!declared_type.fields) return is_simple_shape(property);
            return structure_matches(
                property, declared_type.namespace_uri,
                [&](std::string_view name) -> std::optional<std::string_view> {
                    const auto field = declared_type.fields->find(std::string(name));
                    if (field == declared_type.fields->end()) return std::nullopt;
                    return std::string_view(field->second);
                },
                declared);
        }
    }

    if (const PredefinedStructure* structure = find_structure(key)) {
        return structure_matches(
            property, structure->field_namespace,
            [&](std::string_view name) -> std::optional<std::string_view> {
                for (const StructureField& field : structure->fields) {
                    if (field.name == name) return field.type;
                }
                return std::nullopt;
            },
            declared);
    }

    // The remaining keys are simple types. A structure or array value fails here, and a simple
    // value that has no text is checked as the empty string.
    if (!is_simple_shape(property)) return false;
    return simple_value_matches(key, simple_value(property).value_or(std::string()));
}

std::string expanded_name(const XmpProperty& property) {
    return "{" + property.namespace_uri + "}" + std::string(property.local_name);
}

// Only the exact strings "2" and "3" count, so " 2" and "02" do not.
bool declares_pdfa2_or_3(const std::vector<XmpProperty>& properties) {
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri != pdfaid_namespace || property.local_name != "part") continue;
        const auto value = simple_value(property);
        if (value && (*value == "2" || *value == "3")) return true;
    }
    return false;
}

std::vector<XmpProperty> schema_checked_properties(const std::vector<XmpProperty>& properties) {
    std::vector<XmpProperty> checked;
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri == pdfa_extension_namespace && property.local_name == "schemas") continue;
        checked.push_back(property);
    }
    return checked;
}

std::set<std::string> inspect_predefined_xmp_properties(const std::vector<XmpProperty>& properties,
                                                        bool declares_pdfa23) {
    std::set<std::string> undefined;
    // Properties whose namespace no consulted table carries are skipped. The set orders and
    // deduplicates names, so a property repeated in two descriptions is listed once.
    for (const XmpProperty& property : schema_checked_properties(properties)) {
        if (!predefined_xmp2004_namespace(property.namespace_uri, declares_pdfa23)) continue;
        if (!predefined_xmp2004_type(property.namespace_uri, property.local_name, declares_pdfa23)) {
            undefined.insert(expanded_name(property));
        }
    }
    return undefined;
}

std::set<std::string> inspect_predefined_xmp_value_types(const std::vector<XmpProperty>& properties,
                                                         bool declares_pdfa23) {
    std::set<std::string> mismatched;
    // Three cases: a defined property is checked against its type with no declared types; an
    // undefined property in a predefined namespace is reported as "(undefined)"; properties of any
    // other namespace are not reported here.
    for (const XmpProperty& property : schema_checked_properties(properties)) {
        const auto type = predefined_xmp2004_type(property.namespace_uri, property.local_name, declares_pdfa23);
        if (type) {
            if (!value_type_matches(property, *type, nullptr)) {
                mismatched.insert(expanded_name(property) + " (" + std::string(*type) + ")");
            }
        } else if (predefined_xmp2004_namespace(property.namespace_uri, declares_pdfa23)) {
            mismatched.insert(expanded_name(property) + " (undefined)");
        }
    }
    return mismatched;
}

}  // namespace vaskel::xmp
