// Value type keys, signed decimals and the shapes of XMP values against
// predefined and declared value types.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "metadata/extension_schemas.hpp"
#include "metadata/schemas.hpp"
#include "engine/xml_safety.hpp"

namespace {

using namespace vaskel;

// One row of the type-key table: a value type as written in a schema, and the normalised key that
// xmp_type_key is expected to return for it.
struct KeyCase {
    std::string type;
    std::string key;
};

class TypeKeys : public testing::TestWithParam<KeyCase> {};

// The whole key string is compared, so case, spacing and the order of the container prefix and the
// item type all matter.
TEST_P(TypeKeys, Normalise) { EXPECT_EQ(xmp::xmp_type_key(GetParam().type), GetParam().key); }

// The rows show lower-casing, trimming of spaces and tabs, and dropping of "Closed Choice of" and
// "Open Choice of". A bare container such as "seq" or "Alt" gains "text" as its item type, while
// "Lang Alt" stays whole. An empty type or a bare "choice" becomes "text", and a near word such as
// "choices" is left as written.
INSTANTIATE_TEST_SUITE_P(Cases, TypeKeys,
                         testing::Values(KeyCase{"Closed Choice of Text", "text"},
                                         KeyCase{"Open Choice of Integer", "integer"},
                                         KeyCase{"Bag ProperName", "bag propername"},
                                         KeyCase{"seq", "seq text"},
                                         KeyCase{"Alt", "alt text"},
                                         KeyCase{"Lang Alt", "lang alt"},
                                         KeyCase{"bag Open Choice", "bag text"},
                                         KeyCase{"choice", "text"},
                                         KeyCase{"", "text"},
                                         KeyCase{"  Seq Closed Choice of Date \t", "seq date"},
                                         KeyCase{"choices", "choices"},
                                         KeyCase{"MIMEType", "mimetype"}));

// Expected results of signed_decimal for one text: integer is for the second argument false, real
// for true.
struct DecimalCase {
    std::string text;
    bool integer;
    bool real;
};

class Decimals : public testing::TestWithParam<DecimalCase> {};

// Both modes run on every row, so each row pins how integer and real reading differ for the same
// text.
TEST_P(Decimals, Read) {
    EXPECT_EQ(xmp::signed_decimal(GetParam().text, false), GetParam().integer);
    EXPECT_EQ(xmp::signed_decimal(GetParam().text, true), GetParam().real);
}

// An optional sign followed by digits passes both modes, and "-012" shows leading zeros are
// allowed. A fraction with or without a leading digit passes only the real mode. A trailing point,
// repeated points, a leading space, an exponent, a lone sign, empty text and a two-byte non-ASCII
// sequence fail both.
INSTANTIATE_TEST_SUITE_P(Cases, Decimals,
                         testing::Values(DecimalCase{"1", true, true}, DecimalCase{"+1", true, true},
                                         DecimalCase{"-012", true, true}, DecimalCase{"1.0", false, true},
                                         DecimalCase{".5", false, true}, DecimalCase{"-.5", false, true},
                                         DecimalCase{"1.", false, false}, DecimalCase{"", false, false},
                                         DecimalCase{"+", false, false}, DecimalCase{"1.2.3", false, false},
                                         DecimalCase{" 1", false, false}, DecimalCase{"1e3", false, false},
                                         DecimalCase{"\xd9\xa1", false, false}));

// Opening of an XMP packet whose rdf:Description binds the p and q test namespaces and the stRef
// prefix, so each shape case only has to supply its property element, which goes between this and
// rdf_close.
constexpr std::string_view rdf_open =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:p='http://example.com/p/' xmlns:q='http://example.com/q/'"
    " xmlns:stRef='http://ns.adobe.com/xap/1.0/sType/ResourceRef#'>";
constexpr std::string_view rdf_close = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Depth-first, pre-order search of element children for the first element whose local name is RDF.
// Non-element nodes are skipped, and nullptr is returned when no such element exists anywhere
// below.
const xml::Node* find_rdf(const std::vector<xml::Node>& nodes) {
    for (const xml::Node& node : nodes) {
        if (node.kind != xml::NodeKind::Element) continue;
        if (node.local_name == "RDF") return &node;
        if (const xml::Node* found = find_rdf(node.children)) return found;
    }
    return nullptr;
}

struct ShapeCase {
    std::string property;  // one property element or attribute-bearing element
    std::string type;
    // Whether value_type_matches is expected to accept the property's value for the type.
    bool matches;
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

// Wraps the case's single property in the packet, parses it, and finds the RDF element. It then
// tests the last top-level property that is found.
TEST_P(Shapes, Match) {
    const std::string text = std::string(rdf_open) + GetParam().property + std::string(rdf_close);
    const auto document = xml::parse_xml(text);
    ASSERT_TRUE(document) << document.error();
    const xml::Node* rdf = find_rdf(document->children);
    ASSERT_NE(rdf, nullptr);
    const auto properties = xmp::top_level_properties(*rdf);
    ASSERT_FALSE(properties.empty());
    xmp::DeclaredValueTypes declared;
    // "point" is declared as a structure in the q namespace whose x field must read as an Integer
    // and y as a Real. "code" has no field map, and the rows below accept plain text for it while
    // rejecting the same text for point.
    declared["point"] = {"http://example.com/q/", std::map<std::string, std::string>{{"x", "Integer"}, {"y", "Real"}}};
    declared["code"] = {"http://example.com/q/", std::nullopt};
    EXPECT_EQ(xmp::value_type_matches(properties.back(), GetParam().type, &declared), GetParam().matches);
}

// Date matching is by form only, since "2020-13-45" passes, and Boolean is case sensitive. Each
// rdf:li of a Bag is checked against the item type, the container kind must match, and an empty
// container passes. Lang Alt items need xml:lang, ResourceRef fields must come from the stRef
// namespace, a parseType Resource value is not Text, and "Any" accepts a Seq.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shapes,
    testing::Values(
        ShapeCase{"<p:v>application/pdf</p:v>", "MIMEType", true},
        ShapeCase{"<p:v>application/</p:v>", "MIMEType", false},
        ShapeCase{"<p:v>application/pdf/x</p:v>", "MIMEType", false},
        ShapeCase{"<p:v>2020-13-45</p:v>", "Date", true},
        ShapeCase{"<p:v>2020/01/01</p:v>", "Date", false},
        ShapeCase{"<p:v>1.0</p:v>", "Integer", false},
        ShapeCase{"<p:v>+1</p:v>", "Integer", true},
        ShapeCase{"<p:v>.5</p:v>", "Real", true},
        ShapeCase{"<p:v>True</p:v>", "Boolean", true},
        ShapeCase{"<p:v>true</p:v>", "Boolean", false},
        ShapeCase{"<p:v>12,34.56N</p:v>", "GPSCoordinate", true},
        ShapeCase{"<p:v>12,34,56X</p:v>", "GPSCoordinate", false},
        ShapeCase{"<p:v>/a/b[@c='d']</p:v>", "XPath", true},
        ShapeCase{"<p:v>/a/b[</p:v>", "XPath", false},
        ShapeCase{"<p:v>anything</p:v>", "AgentName", true},
        ShapeCase{"<p:v>anything</p:v>", "Unknown", false},
        ShapeCase{"<p:v p:a='1'/>", "Text", true},
        ShapeCase{"<p:v rdf:parseType='Resource'/>", "Text", false},
        ShapeCase{"<p:v><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></p:v>", "Text", false},
        ShapeCase{"<p:v><rdf:Bag><rdf:li>1</rdf:li><rdf:li>2</rdf:li></rdf:Bag></p:v>", "Bag Integer", true},
        ShapeCase{"<p:v><rdf:Bag><rdf:li>1</rdf:li><rdf:li>x</rdf:li></rdf:Bag></p:v>", "Bag Integer", false},
        ShapeCase{"<p:v><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></p:v>", "Bag Integer", false},
        ShapeCase{"<p:v><rdf:Seq/></p:v>", "Seq Date", true},
        ShapeCase{"<p:v><rdf:Alt/></p:v>", "Lang Alt", true},
        ShapeCase{"<p:v><rdf:Alt><rdf:li>a</rdf:li></rdf:Alt></p:v>", "Lang Alt", false},
        ShapeCase{"<p:v><rdf:Alt><rdf:li xml:lang='x-default'>a</rdf:li></rdf:Alt></p:v>", "Lang Alt", true},
        ShapeCase{"<p:v>a</p:v>", "Lang Alt", false},
        ShapeCase{"<p:v rdf:parseType='Resource'><stRef:documentID>u</stRef:documentID></p:v>", "ResourceRef", true},
        ShapeCase{"<p:v rdf:parseType='Resource'><q:documentID>u</q:documentID></p:v>", "ResourceRef", false},
        ShapeCase{"<p:v rdf:parseType='Resource'><stRef:other>u</stRef:other></p:v>", "ResourceRef", false},
        ShapeCase{"<p:v><rdf:Description stRef:documentID='u'/></p:v>", "ResourceRef", true},
        ShapeCase{"<p:v rdf:parseType='Resource'/>", "ResourceRef", true},
        ShapeCase{"<p:v>u</p:v>", "ResourceRef", false},
        ShapeCase{"<p:v rdf:parseType='Resource'><q:x>1</q:x><q:y>.5</q:y></p:v>", "point", true},
        ShapeCase{"<p:v rdf:parseType='Resource'><q:x>1.5</q:x></p:v>", "point", false},
        ShapeCase{"<p:v rdf:parseType='Resource'><q:z>1</q:z></p:v>", "point", false},
        ShapeCase{"<p:v>1</p:v>", "point", false},
        ShapeCase{"<p:v>1</p:v>", "code", true},
        ShapeCase{"<p:v><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></p:v>", "Any", true}));

// The last argument selects the tables with their additions. With it, SupplementalCategories
// changes from "text" to "bag text", so an addition replaces a base entry. Rating and the
// DynamicMedia namespace are known only with the additions.
TEST(PredefinedTables, AdditionsWinForPdfA2) {
    constexpr std::string_view photoshop = "http://ns.adobe.com/photoshop/1.0/";
    EXPECT_EQ(xmp::predefined_xmp2004_type(photoshop, "SupplementalCategories", false), "text");
    EXPECT_EQ(xmp::predefined_xmp2004_type(photoshop, "SupplementalCategories", true), "bag text");
    EXPECT_EQ(xmp::predefined_xmp2004_type(xmp::xmp_basic_namespace, "Rating", false), std::nullopt);
    EXPECT_EQ(xmp::predefined_xmp2004_type(xmp::xmp_basic_namespace, "Rating", true), "real");
    EXPECT_FALSE(xmp::predefined_xmp2004_namespace("http://ns.adobe.com/xmp/1.0/DynamicMedia/", false));
    EXPECT_TRUE(xmp::predefined_xmp2004_namespace("http://ns.adobe.com/xmp/1.0/DynamicMedia/", true));
    // Pinning both table sizes means an entry added to or dropped from either table shows up here.
    EXPECT_EQ(xmp::base_predefined_properties().size(), 172u);
    EXPECT_EQ(xmp::additional_predefined_properties().size(), 110u);
}

// A value type and whether xmp_type_is_known should accept it against the fixed key set in Decide.
struct KnownCase {
    std::string type;
    bool known;
};

class KnownTypes : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownTypes, Decide) {
    // The keys are normalised lower-case forms. std::less<> makes the set transparent, so it can
    // be searched with string-like keys other than std::string.
    const std::set<std::string, std::less<>> known = {"text", "integer", "lang alt", "mytype"};
    EXPECT_EQ(xmp::xmp_type_is_known(GetParam().type, known), GetParam().known);
}

// Container prefixes may nest, as in "Seq Bag Integer" and "Alt Lang Alt", and a declared type is
// matched after lower-casing, so "bag MyType" finds "mytype". "Real" fails only because this set
// lacks it, and an unknown prefix such as "list" or "bags" fails.
INSTANTIATE_TEST_SUITE_P(Cases, KnownTypes,
                         testing::Values(KnownCase{"Closed Choice of Text", true}, KnownCase{"bag MyType", true},
                                         KnownCase{"Seq Bag Integer", true}, KnownCase{"Lang Alt", true},
                                         KnownCase{"Alt Lang Alt", true}, KnownCase{"seq", true},
                                         KnownCase{"Real", false}, KnownCase{"bags text", false},
                                         KnownCase{"list text", false}));

}  // namespace
