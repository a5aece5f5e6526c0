/*
 * Parses an XMP packet and validates its RDF. parse_xmp parses the XML and takes the first rdf:RDF
 * element in document order, together with the last xpacket instruction met before it. It rejects
 * CDATA inside top-level properties, then runs RdfValidator over the RDF grammar. The validator
 * keeps an RdfNodeState per node to catch duplicate properties and qualifiers and misplaced rdf:li
 * or rdf:value. Facts are collected and the schema inspections run only after validation succeeds.
 * The value accessors (simple_value, array_items, qualified_value, localized_text_value) read the
 * same parsed nodes and also serve the schema checks.
 */
#include "metadata/xmp.hpp"

#include <utf8proc.h>

#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "metadata/extension_schemas.hpp"
#include "metadata/schemas.hpp"
#include "engine/text.hpp"
#include "pdf/error.hpp"
#include "engine/xml_safety.hpp"

namespace vaskel::xmp {

namespace {

using xml::Attribute;
using xml::Node;
using xml::NodeKind;
using Error = std::optional<std::string>;

constexpr std::string_view dc_short_namespace = "http://purl.org/dc/1.1/";

// Dublin Core written in its short form compares as the standard form.
std::string normalized_namespace(std::string_view uri) {
    return std::string(uri == dc_short_namespace ? dc_namespace : uri);
}

// Code points counted as whitespace: 0x09–0x0D, 0x1C–0x20 and the listed Unicode spaces; 0x00A0
// and 0x2007 are not among them.
bool is_java_whitespace(std::int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// ---------------------------------------------------------------------------
// Names

enum class RdfTerm { Other, Rdf, Id, About, ParseType, Resource, NodeId, Datatype, Description, Li, Old };

// Any namespace other than RDF gives Other, and so do RDF names not listed here, including Bag,
// Seq, Alt and value. bagID, aboutEach and aboutEachPrefix map to Old, which every production
// below rejects.
RdfTerm rdf_term(std::string_view namespace_uri, std::string_view local) {
    if (namespace_uri != rdf_namespace) return RdfTerm::Other;
    if (local == "RDF") return RdfTerm::Rdf;
    if (local == "ID") return RdfTerm::Id;
    if (local == "about") return RdfTerm::About;
    if (local == "parseType") return RdfTerm::ParseType;
    if (local == "resource") return RdfTerm::Resource;
    if (local == "nodeID") return RdfTerm::NodeId;
    if (local == "datatype") return RdfTerm::Datatype;
    if (local == "Description") return RdfTerm::Description;
    if (local == "li") return RdfTerm::Li;
    if (local == "bagID" || local == "aboutEach" || local == "aboutEachPrefix") return RdfTerm::Old;
    return RdfTerm::Other;
}

RdfTerm element_term(const Node& element) { return rdf_term(element.namespace_uri, element.local_name); }

// An unqualified about or ID on an element of the RDF namespace is read as
// the RDF attribute of that name.
RdfTerm attribute_term(const Attribute& attribute, const Node& owner) {
    if (attribute.namespace_uri.empty() && owner.namespace_uri == rdf_namespace &&
        (attribute.local_name == "about" || attribute.local_name == "ID")) {
        return rdf_term(rdf_namespace, attribute.local_name);
    }
    return rdf_term(attribute.namespace_uri, attribute.local_name);
}

bool is_rdf_attribute(const Attribute& attribute, const Node& owner) {
    // Counts every attribute in the RDF namespace, including ones rdf_term calls Other such as
    // rdf:value, plus the unqualified about and ID that attribute_term promotes.
    return attribute.namespace_uri == rdf_namespace || attribute_term(attribute, owner) != RdfTerm::Other;
}

bool is_xml_lang(const Attribute& attribute) {
    return attribute.namespace_uri == xml::xml_namespace && attribute.local_name == "lang";
}

bool is_rdf(const Node& node, std::string_view local) {
    return node.kind == NodeKind::Element && node.namespace_uri == rdf_namespace && node.local_name == local;
}

const Attribute* find_attribute(const Node& element, std::string_view namespace_uri, std::string_view local) {
    for (const Attribute& attribute : element.attributes) {
        if (attribute.namespace_uri == namespace_uri && attribute.local_name == local) return &attribute;
    }
    return nullptr;
}

bool has_element_child(const Node& element) {
    for (const Node& child : element.children) {
        if (child.kind == NodeKind::Element) return true;
    }
    return false;
}

// Elements written as <iX:changes> by older tools hold change logs in a
// form RDF cannot express; they are skipped when they hold more than text.
bool is_ignored_ix_changes_property(const Node& element) {
    // Matched on the written qualified name, so the same element under another prefix is an
    // ordinary property.
    if (element.qualified_name != "iX:changes") return false;
    for (const Attribute& attribute : element.attributes) {
        // Any attribute other than xml:lang makes it an ordinary property.
        if (!is_xml_lang(attribute)) return false;
    }
    for (const Node& child : element.children) {
        if (child.kind != NodeKind::Text) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// RDF grammar

enum class RdfCompoundKind { Schema, Struct, Array };

using QualifiedName = std::pair<std::string, std::string>;

// Per-node state of the grammar check. children holds the (namespace, local name) of each property
// declared on the node, so duplicates can be rejected; qualifiers holds the node's qualifiers;
// value_child keeps the state of an rdf:value child for fixup_qualified_value; kind decides
// whether rdf:li (Array) or rdf:value (Struct) may appear.
struct RdfNodeState {
    std::set<QualifiedName> children;
    std::set<QualifiedName> qualifiers;
    std::unique_ptr<RdfNodeState> value_child;
    std::optional<RdfCompoundKind> kind;
};

// Declares a property in `state`; the result tells whether it is the node's
// rdf:value.
std::expected<bool, std::string> add_child(RdfNodeState& state, const std::string& namespace_uri,
                                           const std::string& local) {
    if (namespace_uri.empty()) return std::unexpected(format("property {} has no XML namespace", local));
    // rdf:li is never recorded, so an array may hold any number of items. It is allowed only
    // inside an rdf:Bag, Seq or Alt node.
    if (namespace_uri == rdf_namespace && local == "li") {
        if (state.kind != RdfCompoundKind::Array) return std::unexpected(std::string("misplaced rdf:li element"));
        return false;
    }
    // rdf:value is allowed only directly inside a structure node and is not recorded in children.
    // The true result tells the caller to keep its state as value_child.
    if (namespace_uri == rdf_namespace && local == "value") {
        if (state.kind != RdfCompoundKind::Struct) return std::unexpected(std::string("misplaced rdf:value element"));
        return true;
    }
    // Any other name may appear once per node. All top-level descriptions share one state, so a
    // second dc:title there fails even in a different description.
    if (!state.children.emplace(namespace_uri, local).second) {
        return std::unexpected("XMP property {" + namespace_uri + "}" + local + " is declared more than once");
    }
    return false;
}

Error add_qualifier(RdfNodeState& state, const std::string& namespace_uri, const std::string& local) {
    if (!state.qualifiers.emplace(namespace_uri, local).second) {
        return "duplicate qualifier {" + namespace_uri + "}" + local;
    }
    return std::nullopt;
}

// A node with an rdf:value child is a qualified value: the value takes the
// node's qualifiers, and the node's other children are qualifiers of it.
Error fixup_qualified_value(RdfNodeState& state) {
    // Example: a structure holds an rdf:value carrying xml:lang and a field q:unit. The xml:lang
    // moves up to the node's qualifiers, and q:unit becomes a qualifier of the value. This fails
    // if the node already had xml:lang or the value already had q:unit.
    if (!state.value_child) return std::nullopt;
    RdfNodeState& value = *state.value_child;
    for (const QualifiedName& name : value.qualifiers) {
        if (!state.qualifiers.insert(name).second) return std::string("duplicate qualifier on rdf:value property");
    }
    for (const QualifiedName& name : state.children) {
        if (!value.qualifiers.insert(name).second) {
            return std::string("duplicate field and qualifier on rdf:value property");
        }
    }
    return std::nullopt;
}

struct RdfValidator {
    // The first non-empty rdf:about on a top-level node; every later non-empty top-level rdf:about
    // must equal it. Empty values are neither recorded nor compared.
    std::optional<std::string> first_about;

    // A child's state is kept only when the child is its parent's rdf:value; other child states
    // are no longer needed once validated and are dropped.
    static void finish(RdfNodeState& parent, bool is_value, RdfNodeState child) {
        if (is_value) parent.value_child = std::make_unique<RdfNodeState>(std::move(child));
    }

    // Each node element under rdf:RDF is validated into the single schema state, so properties
    // must be unique across all top-level descriptions.
    Error package(const Node& rdf, RdfNodeState& state) {
        for (const Node& child : rdf.children) {
            if (skippable(child)) continue;
            if (child.kind != NodeKind::Element) return std::string("expected RDF element");
            if (Error error = node_element(child, state, true)) return error;
        }
        return std::nullopt;
    }

    // Comments and text that is all whitespace (by java_text_is_whitespace) may sit between
    // elements; any other text, CDATA or processing instruction fails the caller.
    static bool skippable(const Node& node) {
        return node.kind == NodeKind::Comment || (node.kind == NodeKind::Text && java_text_is_whitespace(node.value));
    }

    Error node_element(const Node& element, RdfNodeState& state, bool top_level) {
        // rdf:Bag, Seq and Alt classify as Other, so nested arrays pass as typed nodes; at top
        // level only rdf:Description is allowed.
        const RdfTerm term = element_term(element);
        if (term == RdfTerm::Other) {
            if (top_level) return std::string("top-level typed RDF node is not allowed");
        } else if (term != RdfTerm::Description) {
            return std::string("node element must be rdf:Description or a typed node");
        }
        int identifiers = 0;
        for (const Attribute& attribute : element.attributes) {
            const RdfTerm attribute_kind = attribute_term(attribute, element);
            // rdf:about, rdf:ID and rdf:nodeID are counted together, and at most one of them may
            // appear.
            if (attribute_kind == RdfTerm::About || attribute_kind == RdfTerm::Id || attribute_kind == RdfTerm::NodeId) {
                if (++identifiers > 1) return std::string("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
                if (top_level && attribute_kind == RdfTerm::About && !attribute.value.empty()) {
                    if (!first_about) {
                        first_about = attribute.value;
                    } else if (*first_about != attribute.value) {
                        return std::string("mismatched top-level rdf:about values");
                    }
                }
            } else if (is_rdf_attribute(attribute, element)) {
                return std::string("invalid RDF node-element attribute");
            } else {
                // The remaining attributes are property attributes and are declared in the same
                // state as property elements, so dc:format written once as an attribute and once
                // as a child element collides.
                auto added = add_child(state, normalized_namespace(attribute.namespace_uri), attribute.local_name);
                if (!added) return std::move(added.error());
            }
        }
        return property_list(element, state);
    }

    Error property_list(const Node& element, RdfNodeState& state) {
        for (const Node& child : element.children) {
            if (skippable(child)) continue;
            if (child.kind != NodeKind::Element) return std::string("expected RDF element");
            if (Error error = property_element(child, state)) return error;
        }
        return std::nullopt;
    }

    Error property_element(const Node& element, RdfNodeState& state) {
        // An ignored iX:changes element is neither declared nor checked.
        if (is_ignored_ix_changes_property(element)) return std::nullopt;
        const RdfTerm term = element_term(element);
        // rdf:li passes, as do RDF names rdf_term does not list, such as rdf:value; listed RDF
        // names like rdf:Description fail.
        if (term != RdfTerm::Other && term != RdfTerm::Li) return std::string("invalid RDF property-element name");
        // The order here picks the production. More than three attributes means an empty property.
        // Next come rdf:parseType and then rdf:datatype. After that, any attribute other than
        // xml:lang or rdf:ID means an empty property. Last, the content decides: no children gives
        // empty, element children give resource, and anything else gives literal. Example:
        // <xmp:Thumb rdf:resource="u"/> reaches the third loop and becomes an empty property;
        // <dc:format>x</dc:format> is a literal.
        if (element.attributes.size() > 3) return empty_property(element, state);
        for (const Attribute& attribute : element.attributes) {
            // Only the first rdf:parseType attribute is examined. "Resource" makes the element its
            // own structure node, and every other value fails.
            if (attribute_term(attribute, element) != RdfTerm::ParseType) continue;
            if (attribute.value == "Literal") return std::string("rdf:parseType Literal is not allowed in XMP");
            if (attribute.value == "Collection") return std::string("rdf:parseType Collection is not allowed in XMP");
            if (attribute.value == "Resource") return parse_type_resource(element, state);
            return std::string("unsupported rdf:parseType value");
        }
        for (const Attribute& attribute : element.attributes) {
            if (attribute_term(attribute, element) == RdfTerm::Datatype) return literal_property(element, state);
        }
        for (const Attribute& attribute : element.attributes) {
            if (!is_xml_lang(attribute) && attribute_term(attribute, element) != RdfTerm::Id) {
                return empty_property(element, state);
            }
        }
        if (element.children.empty()) return empty_property(element, state);
        if (has_element_child(element)) return resource_property(element, state);
        return literal_property(element, state);
    }

    // Each production declares the element in its parent, with the namespace normalised, before
    // inspecting the element's content.
    static std::expected<bool, std::string> declare(const Node& element, RdfNodeState& state) {
        return add_child(state, normalized_namespace(element.namespace_uri), element.local_name);
    }

    Error literal_property(const Node& element, RdfNodeState& state) {
        auto added = declare(element, state);
        if (!added) return std::move(added.error());
        RdfNodeState property;
        // A literal may carry xml:lang, recorded as a qualifier, plus rdf:ID and rdf:datatype; any
        // other attribute fails.
        for (const Attribute& attribute : element.attributes) {
            if (is_xml_lang(attribute)) {
                if (Error error = add_qualifier(property, attribute.namespace_uri, attribute.local_name)) return error;
                continue;
            }
            const RdfTerm kind = attribute_term(attribute, element);
            if (kind == RdfTerm::Id || kind == RdfTerm::Datatype) continue;
            return std::string("invalid literal-property attribute");
        }
        // Text and comment children are allowed; parse_xmp has already rejected CDATA anywhere
        // inside top-level properties.
        if (has_element_child(element)) return std::string("invalid child of literal RDF property");
        finish(state, *added, std::move(property));
        return std::nullopt;
    }

    Error resource_property(const Node& element, RdfNodeState& state) {
        auto added = declare(element, state);
        if (!added) return std::move(added.error());
        RdfNodeState property;
        for (const Attribute& attribute : element.attributes) {
            if (is_xml_lang(attribute)) {
                if (Error error = add_qualifier(property, attribute.namespace_uri, attribute.local_name)) return error;
                continue;
            }
            if (attribute_term(attribute, element) == RdfTerm::Id) continue;
            return std::string("invalid resource-property attribute");
        }
        // Whitespace text is skipped. Any other non-element child, a comment included, fails, and
        // so does a second element.
        const Node* node = nullptr;
        for (const Node& child : element.children) {
            if (child.kind == NodeKind::Text && java_text_is_whitespace(child.value)) continue;
            if (child.kind != NodeKind::Element || node != nullptr) {
                return std::string("resource property must contain exactly one RDF node element");
            }
            node = &child;
        }
        if (node == nullptr) return std::string("resource property must contain exactly one RDF node element");
        // An rdf:Bag, Seq or Alt node gives an array state, where rdf:li is allowed; any other
        // node gives a structure, where rdf:value is allowed.
        const bool is_array = is_rdf(*node, "Bag") || is_rdf(*node, "Seq") || is_rdf(*node, "Alt");
        property.kind = is_array ? RdfCompoundKind::Array : RdfCompoundKind::Struct;
        if (Error error = node_element(*node, property, false)) return error;
        // Runs after all of the node's properties are declared, so children and value_child are
        // complete.
        if (Error error = fixup_qualified_value(property)) return error;
        finish(state, *added, std::move(property));
        return std::nullopt;
    }

    Error parse_type_resource(const Node& element, RdfNodeState& state) {
        auto added = declare(element, state);
        if (!added) return std::move(added.error());
        RdfNodeState property;
        // The element itself is the structure node: its children are read as a property list into
        // property, not into state.
        property.kind = RdfCompoundKind::Struct;
        for (const Attribute& attribute : element.attributes) {
            if (is_xml_lang(attribute)) {
                if (Error error = add_qualifier(property, attribute.namespace_uri, attribute.local_name)) return error;
                continue;
            }
            const RdfTerm kind = attribute_term(attribute, element);
            // rdf:parseType itself and rdf:ID are passed over.
            if (kind == RdfTerm::Id || kind == RdfTerm::ParseType) continue;
            return std::string("invalid rdf:parseType Resource attribute");
        }
        if (Error error = property_list(element, property)) return error;
        if (Error error = fixup_qualified_value(property)) return error;
        finish(state, *added, std::move(property));
        return std::nullopt;
    }

    Error empty_property(const Node& element, RdfNodeState& state) {
        auto added = declare(element, state);
        if (!added) return std::move(added.error());
        // Checked after declaring, so a duplicate name is reported before nested content.
        if (!element.children.empty()) return std::string("nested content is not allowed on an empty RDF property");
        RdfNodeState property;
        // The rdf:resource, rdf:nodeID and rdf:value attributes exclude one another whatever their
        // order; these flags record which of them have been seen.
        bool has_resource = false, has_node_id = false, has_value = false;
        for (const Attribute& attribute : element.attributes) {
            if (is_xml_lang(attribute)) {
                if (Error error = add_qualifier(property, attribute.namespace_uri, attribute.local_name)) return error;
                continue;
            }
            const RdfTerm kind = attribute_term(attribute, element);
            // rdf:value classifies as Other, so it is matched by name here, before the generic
            // RDF-attribute rejection.
            const bool is_value = attribute.namespace_uri == rdf_namespace && attribute.local_name == "value";
            if (kind == RdfTerm::Resource) {
                if (has_node_id) return std::string("conflicting rdf:resource and rdf:nodeID");
                if (has_value) return std::string("conflicting rdf:value and rdf:resource");
                has_resource = true;
            } else if (kind == RdfTerm::NodeId) {
                if (has_resource) return std::string("conflicting rdf:resource and rdf:nodeID");
                if (has_value) return std::string("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                has_node_id = true;
            } else if (is_value) {
                if (has_resource) return std::string("conflicting rdf:value and rdf:resource");
                if (has_node_id) return std::string("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                has_value = true;
            } else if (kind == RdfTerm::Id) {
                continue;
            } else if (is_rdf_attribute(attribute, element)) {
                return std::string("unrecognized empty-property attribute");
            } else if (attribute.namespace_uri.empty()) {
                // The remaining attributes are qualifiers and need a namespace. They are
                // normalised like property names, while xml:lang above keeps its namespace as
                // written.
                return std::string("qualifier has no XML namespace");
            } else if (Error error = add_qualifier(property, normalized_namespace(attribute.namespace_uri),
                                                   attribute.local_name)) {
                return error;
            }
        }
        finish(state, *added, std::move(property));
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// Properties and values

std::string element_text(const Node& element) {
    // Joins direct text and CDATA children only; comments and nested elements contribute nothing.
    std::string text;
    for (const Node& child : element.children) {
        if (child.kind == NodeKind::Text || child.kind == NodeKind::Cdata) text += child.value;
    }
    return text;
}

// The value is found in this order: an rdf:value child (recursively), an rdf:value attribute, an
// rdf:resource attribute, then the element's text when it has no element children. A structure or
// array gives nullopt. Example: <dc:x rdf:resource="u"/> gives "u", and an empty <dc:x/> gives "".
std::optional<std::string> element_simple_value(const Node& element) {
    for (const Node& child : element.children) {
        if (is_rdf(child, "value")) return element_simple_value(child);
    }
    if (const Attribute* value = find_attribute(element, rdf_namespace, "value")) return value->value;
    if (const Attribute* resource = find_attribute(element, rdf_namespace, "resource")) return resource->value;
    if (!has_element_child(element)) return element_text(element);
    return std::nullopt;
}

XmpProperty element_property(const Node& element) {
    return {&element, nullptr, normalized_namespace(element.namespace_uri), element.local_name, element.prefix};
}

// The rdf:Bag, rdf:Seq or rdf:Alt inside an element property.
const Node* array_node(const XmpProperty& property) {
    if (property.element == nullptr) return nullptr;
    // Only the first element child is examined; if it is not an array, the result is nullptr even
    // when a later child is one.
    for (const Node& child : property.element->children) {
        if (child.kind != NodeKind::Element) continue;
        if (is_rdf(child, "Bag") || is_rdf(child, "Seq") || is_rdf(child, "Alt")) return &child;
        return nullptr;
    }
    return nullptr;
}

// Children that are not rdf:li are ignored.
std::vector<const Node*> array_item_nodes(const Node& array) {
    std::vector<const Node*> items;
    for (const Node& child : array.children) {
        if (is_rdf(child, "li")) items.push_back(&child);
    }
    return items;
}

const Attribute* language_of(const Node& item) { return find_attribute(item, xml::xml_namespace, "lang"); }

// Flags an array of two or more items where every item has xml:lang and none normalises to
// "x-default". A single item, or any item without a language, is never flagged, and the array kind
// is not checked.
bool is_lang_alt_without_x_default(const XmpProperty& property) {
    const Node* array = array_node(property);
    if (array == nullptr) return false;
    const std::vector<const Node*> items = array_item_nodes(*array);
    if (items.size() < 2) return false;
    for (const Node* item : items) {
        const Attribute* language = language_of(*item);
        if (language == nullptr || normalize_xmp_language(language->value) == "x-default") return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> simple_value(const XmpProperty& property) {
    // An attribute property holds its value directly; otherwise the value comes from
    // element_simple_value, which needs property.element to be set.
    if (property.attribute != nullptr) return property.attribute->value;
    return element_simple_value(*property.element);
}

// Empty text still counts as a simple value.
bool is_simple(const XmpProperty& property) { return simple_value(property).has_value(); }

std::optional<ArrayKind> array_kind(const XmpProperty& property) {
    const Node* array = array_node(property);
    // array_node yields only Bag, Seq or Alt, so whatever is not Bag or Seq here is Alt.
    if (array == nullptr) return std::nullopt;
    if (array->local_name == "Bag") return ArrayKind::Bag;
    if (array->local_name == "Seq") return ArrayKind::Seq;
    return ArrayKind::Alt;
}

std::vector<XmpProperty> array_items(const XmpProperty& property) {
    std::vector<XmpProperty> items;
    if (const Node* array = array_node(property)) {
        for (const Node* item : array_item_nodes(*array)) items.push_back(element_property(*item));
    }
    return items;
}

// The first rdf:value child, returned as a property of its own; attribute properties and elements
// without one give nullopt.
std::optional<XmpProperty> qualified_value(const XmpProperty& property) {
    if (property.element == nullptr) return std::nullopt;
    for (const Node& child : property.element->children) {
        if (is_rdf(child, "value")) return element_property(child);
    }
    return std::nullopt;
}

std::optional<std::string> localized_text_value(const XmpProperty& property) {
    const Node* array = array_node(property);
    // Requires an rdf:Alt with at least one rdf:li, no other element children, and xml:lang plus a
    // simple value on every item; otherwise nullopt.
    if (array == nullptr || !is_rdf(*array, "Alt")) return std::nullopt;
    const std::vector<const Node*> items = array_item_nodes(*array);
    if (items.empty()) return std::nullopt;
    for (const Node& child : array->children) {
        if (child.kind == NodeKind::Element && !is_rdf(child, "li")) return std::nullopt;
    }
    for (const Node* item : items) {
        if (language_of(*item) == nullptr || !element_simple_value(*item)) return std::nullopt;
    }
    // Choice order: the item whose normalised language is x-default, else the first whose language
    // starts with 'x', else the first item. Example: items "en" and "x-test" give the "x-test"
    // value.
    const Node* chosen = nullptr;
    for (const Node* item : items) {
        if (normalize_xmp_language(language_of(*item)->value) == "x-default") {
            chosen = item;
            break;
        }
    }
    if (chosen == nullptr) {
        for (const Node* item : items) {
            if (normalize_xmp_language(language_of(*item)->value).starts_with('x')) {
                chosen = item;
                break;
            }
        }
    }
    if (chosen == nullptr) chosen = items.front();
    return element_simple_value(*chosen);
}

// Every element child of rdf:RDF is treated as a description: its non-RDF attributes, then its
// element children other than ignored iX:changes, become properties in document order. Properties
// repeated across descriptions are all returned here; the grammar check is what rejects them.
std::vector<XmpProperty> top_level_properties(const xml::Node& rdf) {
    std::vector<XmpProperty> properties;
    for (const Node& description : rdf.children) {
        if (description.kind != NodeKind::Element) continue;
        for (const Attribute& attribute : description.attributes) {
            if (is_rdf_attribute(attribute, description)) continue;
            properties.push_back({nullptr, &attribute, normalized_namespace(attribute.namespace_uri),
                                  attribute.local_name, attribute.prefix});
        }
        for (const Node& child : description.children) {
            if (child.kind != NodeKind::Element || is_ignored_ix_changes_property(child)) continue;
            properties.push_back(element_property(child));
        }
    }
    return properties;
}

// Values come in property order, repeats included; properties without a simple value are skipped.
std::vector<std::string> property_values(const std::vector<XmpProperty>& properties, std::string_view namespace_uri,
                                         std::string_view local_name) {
    std::vector<std::string> values;
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri != namespace_uri || property.local_name != local_name) continue;
        if (auto value = simple_value(property)) values.push_back(std::move(*value));
    }
    return values;
}

namespace {

// Searches descendants at any depth.
bool contains_cdata(const Node& node) {
    for (const Node& child : node.children) {
        if (child.kind == NodeKind::Cdata || contains_cdata(child)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Root and packet header

struct RootSearch {
    // rdf is the first rdf:RDF found; packet_header is the data of the last xpacket processing
    // instruction visited before it.
    const Node* rdf = nullptr;
    std::optional<std::string> packet_header;
};

// Depth-first in document order. The search stops at the first rdf:RDF, so xpacket instructions
// after it are never seen. The result tells whether one was found.
bool search_root(const std::vector<Node>& nodes, RootSearch& search) {
    for (const Node& node : nodes) {
        if (node.kind == NodeKind::ProcessingInstruction && node.local_name == "xpacket") {
            search.packet_header = node.value;
        } else if (node.kind == NodeKind::Element) {
            if (is_rdf(node, "RDF")) {
                search.rdf = &node;
                return true;
            }
            if (search_root(node.children, search)) return true;
        }
    }
    return false;
}

bool is_header_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `name`, optional white-space, "=", optional white-space and a value in
// matching quotes.
bool has_quoted_assignment(std::string_view header, std::string_view name) {
    // Tries every occurrence of name in the header. Example: "bytes = '42'" passes and "bytes=42"
    // fails. An opening quote needs a later quote of the same kind.
    for (std::size_t at = header.find(name); at != std::string_view::npos; at = header.find(name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < header.size() && is_header_space(header[i])) ++i;
        if (i >= header.size() || header[i] != '=') continue;
        ++i;
        while (i < header.size() && is_header_space(header[i])) ++i;
        if (i >= header.size() || (header[i] != '"' && header[i] != '\'')) continue;
        if (header.find(header[i], i + 1) != std::string_view::npos) return true;
    }
    return false;
}

bool actual_encoding_is_utf8(std::string_view bytes) {
    // Decides from the first two raw bytes. Fewer than two bytes counts as UTF-8. A leading zero
    // byte does not count, nor does a zero second byte after an ASCII first byte. A first byte of
    // 0x80 or above counts only when it is 0xEF, the first byte of the UTF-8 byte order mark.
    if (bytes.size() < 2) return true;
    const auto first = static_cast<std::uint8_t>(bytes[0]);
    if (first == 0) return false;
    if (first >= 0x80) return first == 0xEF;
    return bytes[1] != 0;
}

// ---------------------------------------------------------------------------
// Identification prefixes

bool identification_property_has_wrong_prefix(const std::vector<XmpProperty>& properties,
                                              std::string_view namespace_uri, std::string_view local,
                                              std::string_view expected_prefix) {
    // Only the first property with the name is judged, and an empty prefix passes.
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri != namespace_uri || property.local_name != local) continue;
        return !property.prefix.empty() && property.prefix != expected_prefix;
    }
    return false;
}

// The number paired with each name is what the result set holds when that property's prefix is
// wrong.
std::set<std::uint8_t> inspect_identification_prefixes(const std::vector<XmpProperty>& properties) {
    constexpr std::pair<std::string_view, std::uint8_t> tests[] = {
        {"part", 4}, {"conformance", 5}, {"amd", 6}, {"corr", 7}};
    std::set<std::uint8_t> failed;
    for (const auto& [local, test] : tests) {
        if (identification_property_has_wrong_prefix(properties, pdfaid_namespace, local, "pdfaid")) failed.insert(test);
    }
    return failed;
}

std::set<std::uint8_t> inspect_pdfua_identification_prefixes(const std::vector<XmpProperty>& properties) {
    constexpr std::pair<std::string_view, std::uint8_t> tests[] = {{"part", 3}, {"amd", 4}, {"corr", 5}};
    std::set<std::uint8_t> failed;
    for (const auto& [local, test] : tests) {
        if (identification_property_has_wrong_prefix(properties, pdfuaid_namespace, local, "pdfuaid")) {
            failed.insert(test);
        }
    }
    return failed;
}

// Makes one pass over the top-level properties; the lists receive simple values in property order,
// repeats included.
void collect_facts(const std::vector<XmpProperty>& properties, XmpMetadata& metadata) {
    for (const XmpProperty& property : properties) {
        const std::string_view ns = property.namespace_uri;
        const std::string_view name = property.local_name;
        auto push_simple = [&](std::vector<std::string>& list) {
            if (auto value = simple_value(property)) list.push_back(std::move(*value));
        };
        // Set by a property in any namespace.
        if (is_lang_alt_without_x_default(property)) metadata.lang_alt_without_x_default = true;
        if (ns == pdfaid_namespace) {
            metadata.pdfa_identification_present = true;
            if (name == "part") push_simple(metadata.pdfa_parts);
            if (name == "conformance") push_simple(metadata.pdfa_conformances);
        } else if (ns == pdfuaid_namespace) {
            metadata.pdfua_identification_present = true;
            if (name == "part") push_simple(metadata.pdfua_parts);
        } else if (ns == dc_namespace) {
            if (name == "title") {
                metadata.dc_title_present = true;
                if (auto value = localized_text_value(property)) metadata.title_x_default.push_back(std::move(*value));
            } else if (name == "description") {
                if (auto value = localized_text_value(property)) {
                    metadata.description_x_default.push_back(std::move(*value));
                }
            } else if (name == "creator") {
                // Counts dc:creator properties whether or not they are arrays; creators come only
                // from the simple items of an array.
                ++metadata.creator_container_count;
                for (const XmpProperty& item : array_items(property)) {
                    if (auto value = simple_value(item)) metadata.creators.push_back(std::move(*value));
                }
            }
        } else if (ns == pdf_namespace) {
            if (name == "Keywords") push_simple(metadata.keywords);
            if (name == "Producer") push_simple(metadata.producers);
        } else if (ns == xmp_basic_namespace) {
            if (name == "CreatorTool") push_simple(metadata.creator_tools);
            if (name == "CreateDate") push_simple(metadata.create_dates);
            if (name == "ModifyDate") push_simple(metadata.modify_dates);
        }
    }
    // The single part and conformance are the first values found; later ones stay in the lists.
    if (!metadata.pdfa_parts.empty()) metadata.pdfa_part = metadata.pdfa_parts.front();
    if (!metadata.pdfa_conformances.empty()) metadata.pdfa_conformance = metadata.pdfa_conformances.front();
}

}  // namespace

// all is set from each visited code point, and the callback returns false at the first
// non-whitespace one; text with no code points gives true.
bool java_text_is_whitespace(std::string_view text) {
    bool all = true;
    for_each_code_point(text, [&](std::int32_t c) {
        all = is_java_whitespace(c);
        return all;
    });
    return all;
}

// An exact "x-default" is returned unchanged. Otherwise spaces are dropped, "_" becomes "-", the
// second subtag is uppercased and every other one lowercased, ASCII letters only. Examples:
// "EN_us" gives "en-US", and "zh-Hant-tw" gives "zh-HANT-tw".
std::string normalize_xmp_language(std::string_view language) {
    if (language == "x-default") return std::string(language);
    std::string out;
    std::size_t subtag = 0;
    for (char c : language) {
        if (c == ' ') continue;
        if (c == '_') c = '-';
        if (c == '-') {
            ++subtag;
            out.push_back(c);
            continue;
        }
        if (c >= 'A' && c <= 'Z' && subtag != 1) c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z' && subtag == 1) c = static_cast<char>(c - 'a' + 'A');
        out.push_back(c);
    }
    return out;
}

// Parses an optional sign and Unicode decimal digits into the int32 range; empty text or a lone
// sign gives nullopt.
std::optional<std::int32_t> xmp_integer_value(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // The bound applies to the magnitude: 2147483648 for a negative value and 2147483647
    // otherwise, so "-2147483648" parses and "2147483648" does not.
    const std::int64_t bound = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    bool ok = true;
    for_each_code_point(text, [&](std::int32_t c) {
        // Read as UTF-16 code units: characters outside the basic plane are
        // surrogate pairs, never digits.
        if (c < 0 || c > 0xFFFF || utf8proc_category(c) != UTF8PROC_CATEGORY_ND) {
            ok = false;
            return false;
        }
        // A digit's value is its distance from the first code point of its run of Nd characters;
        // for '7' the walk goes back to '0', giving 7. The % 10 keeps the result in 0..9 if a run
        // spans more than ten code points.
        std::int32_t first = c;
        while (first > 0 && utf8proc_category(first - 1) == UTF8PROC_CATEGORY_ND) --first;
        value = value * 10 + (c - first) % 10;
        if (value > bound) {
            ok = false;
            return false;
        }
        return true;
    });
    if (!ok) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::expected<XmpMetadata, std::string> parse_xmp(std::string_view bytes) {
    const std::string text = xml::decode_xml(bytes);
    VASKEL_TRY(parsed, xml::parse_xml(text));

    XmpMetadata metadata;
    RootSearch search;
    search_root(parsed->children, search);
    // Without rdf:RDF the result is a default XmpMetadata returned as success, with no header,
    // encoding or property facts.
    if (search.rdf == nullptr) return metadata;
    if (search.packet_header) {
        // Header facts are set only when an xpacket instruction came before rdf:RDF.
        metadata.packet_header_has_bytes = has_quoted_assignment(*search.packet_header, "bytes");
        metadata.packet_header_has_encoding = has_quoted_assignment(*search.packet_header, "encoding");
    }
    // Judged on the raw bytes, not on the decoded text.
    metadata.actual_encoding_is_utf8 = actual_encoding_is_utf8(bytes);

    // Properties are gathered and checked for CDATA before grammar validation, so any CDATA inside
    // a top-level property fails with this message first.
    const std::vector<XmpProperty> properties = top_level_properties(*search.rdf);
    for (const XmpProperty& property : properties) {
        if (property.element != nullptr && contains_cdata(*property.element)) {
            return std::unexpected(std::string("CDATA nodes are not accepted by the XMP 2004 RDF parser"));
        }
    }
    RdfNodeState schema;
    schema.kind = RdfCompoundKind::Schema;
    RdfValidator validator;
    // A grammar error ends the whole parse, and no facts are returned with it.
    if (Error error = validator.package(*search.rdf, schema)) return std::unexpected(std::move(*error));

    collect_facts(properties, metadata);
    // The predefined schemas: properties they do not define and values of
    // the wrong shape; then the extension-schema containers and the other
    // properties against what they declare.
    const bool pdfa23 = declares_pdfa2_or_3(properties);
    metadata.invalid_predefined_xmp_properties = inspect_predefined_xmp_properties(properties, pdfa23);
    metadata.invalid_predefined_xmp_value_types = inspect_predefined_xmp_value_types(properties, pdfa23);
    metadata.extension_schema_failed_tests = inspect_extension_schemas(properties);
    // Computed once and shared by the two extension inspections that follow.
    const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(properties);
    metadata.undefined_extension_xmp_properties =
        inspect_undefined_extension_xmp_properties(properties, definitions, pdfa23);
    metadata.invalid_extension_xmp_value_types = inspect_extension_xmp_value_types(properties, definitions, pdfa23);
    metadata.identification_prefix_failed_tests = inspect_identification_prefixes(properties);
    metadata.pdfua_identification_prefix_failed_tests = inspect_pdfua_identification_prefixes(properties);
    return metadata;
}

}  // namespace vaskel::xmp
