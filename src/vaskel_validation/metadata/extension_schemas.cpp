/*
 * Checks and collects the extension schema declarations held in properties named 'schemas' in the
 * pdfa_extension_ns namespace. inspect_extension_schemas walks each container's schema items,
 * their property and value type lists, and the field lists of the value types, adding failed test
 * numbers to one shared set. extension_schema_property_definitions gathers, for each schema
 * namespace, the declared value types and the properties whose value type is known. The two later
 * inspection functions look up each schema-checked property outside the predefined namespaces in
 * those definitions. Type names always pass through xmp_type_key. Types prefixed with 'bag', 'seq'
 * or 'alt' count as known when the type they wrap is known.
 */
#include "metadata/extension_schemas.hpp"

#include <optional>
#include <span>

namespace vaskel::xmp {

namespace {

using KnownTypes = std::set<std::string, std::less<>>;
using Names = std::span<const std::string_view>;

// The fields each kind of item may have; the simple ones come first.
constexpr std::string_view schema_fields[] = {"schema", "namespaceURI", "prefix", "property", "valueType"};
constexpr std::string_view property_fields[] = {"name", "valueType", "category", "description"};
// The simple names come first because the first four value type names are the required ones, with
// 'field' optional. For property and field items, the full list is both the allowed set and the
// required set.
constexpr std::string_view value_type_fields[] = {"type", "namespaceURI", "prefix", "description", "field"};
constexpr std::string_view field_fields[] = {"name", "valueType", "description"};

// Every lookup and insertion passes type names through xmp_type_key first. Each schema starts from
// a fresh copy, so value types declared in one schema never become known in another.
KnownTypes builtin_type_keys() {
    return {"agentname",  "any",         "boolean",        "cfapattern", "colorant",      "date",
            "devicesettings", "dimensions", "flash",       "gpscoordinate", "integer",    "job",
            "lang alt",   "locale",      "mimetype",       "oecf/sfr",   "propername",    "rational",
            "real",       "renditionclass", "resourceevent", "resourceref", "text",       "thumbnail",
            "uri",        "url",         "version",        "xpath"};
}

// The prefix is not checked here; inspect_extension_schemas checks it separately, while
// extension_schema_property_definitions ignores it.
bool is_container(const XmpProperty& property) {
    return property.namespace_uri == pdfa_extension_ns && property.local_name == "schemas";
}

// The fields of an array item: only items written with rdf:parseType
// "Resource" or with attribute fields expose them.
std::vector<XmpProperty> item_fields(const XmpProperty& item) {
    // An item without an element has no fields. Every required-field test then fails for it, while
    // the undefined-field test passes.
    if (item.element == nullptr) return {};
    return child_properties(*item.element);
}

std::vector<XmpProperty> fields_named(const std::vector<XmpProperty>& fields, std::string_view namespace_uri,
                                      std::string_view name) {
    std::vector<XmpProperty> found;
    for (const XmpProperty& field : fields) {
        if (field.namespace_uri == namespace_uri && field.local_name == name) found.push_back(field);
    }
    return found;
}

std::optional<XmpProperty> first_field(const std::vector<XmpProperty>& fields, std::string_view namespace_uri,
                                       std::string_view name) {
    for (const XmpProperty& field : fields) {
        if (field.namespace_uri == namespace_uri && field.local_name == name) return field;
    }
    return std::nullopt;
}

// A field in another namespace, or with a name not in allowed, counts as undefined. An empty field
// list has none.
bool has_undefined_fields(const std::vector<XmpProperty>& fields, std::string_view namespace_uri, Names allowed) {
    for (const XmpProperty& field : fields) {
        if (field.namespace_uri != namespace_uri) return true;
        bool named = false;
        for (std::string_view name : allowed) named = named || field.local_name == name;
        if (!named) return true;
    }
    return false;
}

// The value of the first field with this name when it is simple and written
// with exactly this prefix.
std::optional<std::string> valid_simple_field(const std::vector<XmpProperty>& fields, std::string_view namespace_uri,
                                              std::string_view name, std::string_view prefix) {
    // A simple field whose value text is missing still counts as found, because it yields an empty
    // string rather than nullopt.
    const auto field = first_field(fields, namespace_uri, name);
    if (!field || !is_simple_shape(*field) || field->prefix != prefix) return std::nullopt;
    return simple_value(*field).value_or(std::string());
}

// The first field with this name exists and is simple.
bool has_simple_field(const std::vector<XmpProperty>& fields, std::string_view namespace_uri, std::string_view name) {
    const auto field = first_field(fields, namespace_uri, name);
    return field && is_simple_shape(*field);
}

// The simple value of the first field with this name.
std::optional<std::string> field_value(const std::vector<XmpProperty>& fields, std::string_view namespace_uri,
                                       std::string_view name) {
    const auto field = first_field(fields, namespace_uri, name);
    if (!field) return std::nullopt;
    return simple_value(*field);
}

// An rdf:Seq whose items have only allowed fields and the required simple
// ones, written with the expected prefix (or none, where allowed).
bool is_valid_sequence(const XmpProperty& field, std::string_view item_namespace, Names allowed, Names required,
                       std::string_view prefix, bool unprefixed_allowed) {
    // Each item must pass the field checks, but the prefix compared is the list's own, not its
    // items'. An empty sequence passes on its kind and prefix alone.
    if (array_kind(field) != ArrayKind::Seq) return false;
    for (const XmpProperty& item : array_items(field)) {
        const std::vector<XmpProperty> fields = item_fields(item);
        if (has_undefined_fields(fields, item_namespace, allowed)) return false;
        for (std::string_view name : required) {
            if (!has_simple_field(fields, item_namespace, name)) return false;
        }
    }
    return field.prefix == prefix || (unprefixed_allowed && field.prefix.empty());
}

// Only ever inserts. Duplicates merge, and a failure in any item of any schema stays in the set.
struct TestRecorder {
    std::set<std::uint8_t>& failed;
    void fail_unless(bool passes, std::uint8_t test) {
        if (!passes) failed.insert(test);
    }
};

// Checks one entry of a value type's field list. Its valueType must be a builtin type or one
// declared in the same schema.
void inspect_field_item(const XmpProperty& item, const KnownTypes& known, TestRecorder& tests) {
    const std::vector<XmpProperty> fields = item_fields(item);
    tests.fail_unless(!has_undefined_fields(fields, pdfa_field_ns, field_fields), 1);
    tests.fail_unless(valid_simple_field(fields, pdfa_field_ns, "name", "pdfaField").has_value(), 17);
    const auto value_type = valid_simple_field(fields, pdfa_field_ns, "valueType", "pdfaField");
    tests.fail_unless(value_type && xmp_type_is_known(*value_type, known), 18);
    tests.fail_unless(valid_simple_field(fields, pdfa_field_ns, "description", "pdfaField").has_value(), 19);
}

void inspect_value_type_item(const XmpProperty& item, const KnownTypes& known, TestRecorder& tests) {
    const std::vector<XmpProperty> fields = item_fields(item);
    tests.fail_unless(!has_undefined_fields(fields, pdfa_type_ns, value_type_fields), 1);
    tests.fail_unless(valid_simple_field(fields, pdfa_type_ns, "type", "pdfaType").has_value(), 12);
    tests.fail_unless(valid_simple_field(fields, pdfa_type_ns, "namespaceURI", "pdfaType").has_value(), 13);
    tests.fail_unless(valid_simple_field(fields, pdfa_type_ns, "prefix", "pdfaType").has_value(), 14);
    tests.fail_unless(valid_simple_field(fields, pdfa_type_ns, "description", "pdfaType").has_value(), 15);
    // Only the first field list has its sequence shape checked (test 16), but the items of every
    // field list are inspected.
    if (const auto field = first_field(fields, pdfa_type_ns, "field")) {
        tests.fail_unless(is_valid_sequence(*field, pdfa_field_ns, field_fields, field_fields,
                                            "pdfaType", false),
                          16);
    }
    for (const XmpProperty& field : fields_named(fields, pdfa_type_ns, "field")) {
        for (const XmpProperty& field_item : array_items(field)) inspect_field_item(field_item, known, tests);
    }
}

void inspect_property_item(const XmpProperty& item, const KnownTypes& known, TestRecorder& tests) {
    const std::vector<XmpProperty> fields = item_fields(item);
    tests.fail_unless(!has_undefined_fields(fields, pdfa_property_ns, property_fields), 1);
    tests.fail_unless(valid_simple_field(fields, pdfa_property_ns, "name", "pdfaProperty").has_value(), 8);
    const auto value_type = valid_simple_field(fields, pdfa_property_ns, "valueType", "pdfaProperty");
    tests.fail_unless(value_type && xmp_type_is_known(*value_type, known), 9);
    const auto category = valid_simple_field(fields, pdfa_property_ns, "category", "pdfaProperty");
    tests.fail_unless(category && (*category == "internal" || *category == "external"), 10);
    tests.fail_unless(valid_simple_field(fields, pdfa_property_ns, "description", "pdfaProperty").has_value(), 11);
}

// Collects the schema's declared types from every valueType list before inspecting any property. A
// property may therefore use a type declared later in the text, even by a value type item that
// fails its own tests. Only the first property list and the first valueType list get sequence
// checks 6 and 7.
void inspect_schema_definition(const XmpProperty& schema, std::set<std::uint8_t>& failed) {
    TestRecorder tests{failed};
    const std::vector<XmpProperty> fields = item_fields(schema);
    tests.fail_unless(!has_undefined_fields(fields, pdfa_schema_ns, schema_fields), 1);
    tests.fail_unless(valid_simple_field(fields, pdfa_schema_ns, "schema", "pdfaSchema").has_value(), 3);
    tests.fail_unless(valid_simple_field(fields, pdfa_schema_ns, "namespaceURI", "pdfaSchema").has_value(), 4);
    tests.fail_unless(valid_simple_field(fields, pdfa_schema_ns, "prefix", "pdfaSchema").has_value(), 5);

    const std::vector<XmpProperty> property_lists = fields_named(fields, pdfa_schema_ns, "property");
    const std::vector<XmpProperty> value_type_lists = fields_named(fields, pdfa_schema_ns, "valueType");
    KnownTypes known = builtin_type_keys();
    for (const XmpProperty& list : value_type_lists) {
        for (const XmpProperty& item : array_items(list)) {
            if (auto type = field_value(item_fields(item), pdfa_type_ns, "type")) known.insert(xmp_type_key(*type));
        }
    }

    if (!property_lists.empty()) {
        tests.fail_unless(is_valid_sequence(property_lists.front(), pdfa_property_ns, property_fields,
                                            property_fields, "pdfaSchema", true),
                          6);
    }
    if (!value_type_lists.empty()) {
        tests.fail_unless(is_valid_sequence(value_type_lists.front(), pdfa_type_ns, value_type_fields,
                                            Names(value_type_fields).first(4), "pdfaSchema", true),
                          7);
    }
    for (const XmpProperty& list : property_lists) {
        for (const XmpProperty& item : array_items(list)) inspect_property_item(item, known, tests);
    }
    for (const XmpProperty& list : value_type_lists) {
        for (const XmpProperty& item : array_items(list)) inspect_value_type_item(item, known, tests);
    }
}

// The last field with this name that is an array.
std::optional<XmpProperty> last_array_field(const std::vector<XmpProperty>& fields, std::string_view namespace_uri,
                                            std::string_view name) {
    // A later array field replaces an earlier one; a field with the name that is not an array is
    // ignored.
    std::optional<XmpProperty> last;
    for (const XmpProperty& field : fields_named(fields, namespace_uri, name)) {
        if (array_kind(field)) last = field;
    }
    return last;
}

// Builds the definitions for one schema and, unlike inspect_schema_definition, uses only the last
// valueType and property arrays. A schema without a namespaceURI value contributes nothing.
void collect_schema(const XmpProperty& schema, ExtensionSchemaDefinitions& definitions) {
    const std::vector<XmpProperty> fields = item_fields(schema);
    const auto schema_namespace = field_value(fields, pdfa_schema_ns, "namespaceURI");
    if (!schema_namespace) return;

    KnownTypes known = builtin_type_keys();
    if (const auto list = last_array_field(fields, pdfa_schema_ns, "valueType")) {
        for (const XmpProperty& item : array_items(*list)) {
            const std::vector<XmpProperty> type_fields = item_fields(item);
            const auto type = field_value(type_fields, pdfa_type_ns, "type");
            if (!type) continue;
            const std::string key = xmp_type_key(*type);
            DeclaredValueType declared;
            // A type with a field list needs its own namespaceURI; without one the type is skipped
            // entirely and not made known. A type without a field list is recorded with fields
            // left unset.
            if (const auto field_list = last_array_field(type_fields, pdfa_type_ns, "field")) {
                const auto type_namespace = field_value(type_fields, pdfa_type_ns, "namespaceURI");
                if (!type_namespace) continue;
                declared.namespace_uri = *type_namespace;
                declared.fields.emplace();
                for (const XmpProperty& field_item : array_items(*field_list)) {
                    const std::vector<XmpProperty> item_field_list = item_fields(field_item);
                    const auto name = field_value(item_field_list, pdfa_field_ns, "name");
                    const auto value_type = field_value(item_field_list, pdfa_field_ns, "valueType");
                    if (name && value_type) declared.fields->emplace(*name, *value_type);
                }
            }
            // A type declared again under the same schema namespace, even from another schema
            // item, replaces the earlier declaration.
            definitions.types[*schema_namespace].insert_or_assign(key, std::move(declared));
            known.insert(key);
        }
    }
    if (const auto list = last_array_field(fields, pdfa_schema_ns, "property")) {
        for (const XmpProperty& item : array_items(*list)) {
            const std::vector<XmpProperty> property_fields_of_item = item_fields(item);
            const auto name = field_value(property_fields_of_item, pdfa_property_ns, "name");
            const auto value_type = field_value(property_fields_of_item, pdfa_property_ns, "valueType");
            // A property whose value type is not known at this point is left out, so it is later
            // reported as undefined.
            if (!name || !value_type || !xmp_type_is_known(*value_type, known)) continue;
            definitions.properties.insert_or_assign({*schema_namespace, *name}, *value_type);
        }
    }
}

}  // namespace

// Strips leading array words one at a time: the key 'seq bag text' becomes 'bag text', then
// 'text', which is builtin. find(' ') != 3 requires a three-letter word followed by a space. Each
// pass either removes four characters or returns, so the loop ends.
bool xmp_type_is_known(std::string_view type, const std::set<std::string, std::less<>>& known) {
    std::string key = xmp_type_key(type);
    while (!known.contains(key)) {
        const std::string_view head = std::string_view(key).substr(0, 3);
        if (key.find(' ') != 3 || (head != "bag" && head != "seq" && head != "alt")) return false;
        key.erase(0, 4);
    }
    return true;
}

// Test 2 fails when a container is not a Bag or is written with another prefix; its schemas are
// inspected either way. Without any container the result is empty.
std::set<std::uint8_t> inspect_extension_schemas(const std::vector<XmpProperty>& properties) {
    std::set<std::uint8_t> failed;
    for (const XmpProperty& property : properties) {
        if (!is_container(property)) continue;
        if (array_kind(property) != ArrayKind::Bag || property.prefix != "pdfaExtension") failed.insert(2);
        for (const XmpProperty& schema : array_items(property)) inspect_schema_definition(schema, failed);
    }
    return failed;
}

// Containers and schemas are read in order, so a later declaration of the same namespace and
// property name overrides an earlier one.
ExtensionSchemaDefinitions extension_schema_property_definitions(const std::vector<XmpProperty>& properties) {
    ExtensionSchemaDefinitions definitions;
    for (const XmpProperty& property : properties) {
        if (!is_container(property)) continue;
        for (const XmpProperty& schema : array_items(property)) collect_schema(schema, definitions);
    }
    return definitions;
}

// Gives the expanded names of checked properties outside the predefined namespaces that no schema
// declares. declares_pdfa23 decides which namespaces count as predefined.
std::set<std::string> inspect_undefined_extension_xmp_properties(const std::vector<XmpProperty>& properties,
                                                                 const ExtensionSchemaDefinitions& definitions,
                                                                 bool declares_pdfa23) {
    std::set<std::string> undefined;
    for (const XmpProperty& property : schema_checked_properties(properties)) {
        if (predefined_xmp2004_namespace(property.namespace_uri, declares_pdfa23)) continue;
        if (!definitions.properties.contains({property.namespace_uri, std::string(property.local_name)})) {
            undefined.insert(expanded_name(property));
        }
    }
    return undefined;
}

// Undefined properties are reported here too, tagged ' (undefined)'. A defined property is matched
// against its declared type using its namespace's declared value types, or an empty set when the
// namespace declares none, and a mismatch is tagged with the declared type.
std::set<std::string> inspect_extension_xmp_value_types(const std::vector<XmpProperty>& properties,
                                                        const ExtensionSchemaDefinitions& definitions,
                                                        bool declares_pdfa23) {
    std::set<std::string> mismatched;
    const DeclaredValueTypes no_types;
    for (const XmpProperty& property : schema_checked_properties(properties)) {
        if (predefined_xmp2004_namespace(property.namespace_uri, declares_pdfa23)) continue;
        const auto declared = definitions.properties.find({property.namespace_uri, std::string(property.local_name)});
        if (declared == definitions.properties.end()) {
            mismatched.insert(expanded_name(property) + " (undefined)");
            continue;
        }
        const auto types = definitions.types.find(property.namespace_uri);
        const DeclaredValueTypes& namespace_types = types != definitions.types.end() ? types->second : no_types;
        if (!value_type_matches(property, declared->second, &namespace_types)) {
            mismatched.insert(expanded_name(property) + " (" + declared->second + ")");
        }
    }
    return mismatched;
}

}  // namespace vaskel::xmp
