// Text decoding, control repair, the pre-flight scan and the value readers
// of the XMP parser.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "metadata/xmp.hpp"
#include "engine/xml_safety.hpp"

namespace {

using namespace std::string_literals;

// Raw input bytes and the UTF-8 text they should decode to.
struct DecodeCase {
    std::string bytes;
    std::string text;
};

class DecodeXml : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeXml, Decodes) { EXPECT_EQ(vaskel::xml::decode_xml(GetParam().bytes), GetParam().text); }

// The cases show UTF-32 and UTF-16 detected with or without a byte-order mark, which is then
// dropped. Surrogates that do not form a pair, and trailing bytes that do not fill a unit, become
// U+FFFD. Input that is not valid UTF-8 is read as a single-byte encoding, with forbidden controls
// turned into spaces. Valid UTF-8 passes through unchanged, controls included.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeXml,
    testing::Values(
        DecodeCase{"\x00\x00\xFE\xFF\x00\x00\x00<"s, "<"},                  // UTF-32 BE, mark skipped
        DecodeCase{"\x00\x00\x00<\x00\x00\xD8\x00"s, "<\xEF\xBF\xBD"},      // UTF-32 BE, surrogate
        DecodeCase{"<\x00\x00\x00\xE9\x00\x00\x00\x01"s, "<\xC3\xA9\xEF\xBF\xBD"},  // UTF-32 LE, leftover byte
        DecodeCase{"\xFF\xFE\x00\x00<\x00\x00\x00"s, "<"},                  // UTF-32 LE mark
        DecodeCase{"\xFE\xFF\x00<\xD8\x3D\xDE\x00"s, "<\xF0\x9F\x98\x80"},  // UTF-16 BE, pair
        DecodeCase{"<\x00\x01\xDC>"s, "<\xEF\xBF\xBD\xEF\xBF\xBD"},          // UTF-16 LE, lone low surrogate, odd byte
        DecodeCase{"\xFF\xFE<\x00"s, "<"},                                  // UTF-16 LE mark
        DecodeCase{"\xEF\xBB\xBF<a>\xC3\xA9"s, "<a>\xC3\xA9"},              // UTF-8 mark skipped, valid text unchanged
        DecodeCase{"<a>\xE9x\x80\x81\xC3\xA9\x01"s, "<a>\xC3\xA9x\xE2\x82\xAC \xC3\xA9 "},  // Latin-1, 1252, repaired
        DecodeCase{"\x01\x0B"s, "\x01\x0B"}));                              // valid UTF-8 keeps controls

TEST(RepairXmlControls, ReplacesForbiddenControlsAndTheirReferences) {
    // &#1; and &#x1F; become spaces, while &#00012; stays because of its five digits, and the
    // allowed TAB and LF references stay. Raw 0x01, 0x0B and 0x0C become spaces, TAB, LF and CR
    // are kept, and DEL becomes a space here because the text also holds forbidden characters.
    EXPECT_EQ(vaskel::xml::repair_xml_controls("a&#1;b&#x1F;c&#x0009;d&#00012;e&#10;\x01\x0B\x0C\t\n\r\x7F"),
              "a b c&#x0009;d&#00012;e&#10;   \t\n\r ");
}

struct PreflightCase {
    std::string text;
    std::optional<std::string> error;
};

class Preflight : public testing::TestWithParam<PreflightCase> {};

// The scan returns the error text, or nothing when the text may be parsed.
TEST_P(Preflight, Scans) { EXPECT_EQ(vaskel::xml::preflight_xml_depth(GetParam().text), GetParam().error); }

// Each level's attribute holds a quoted '>', so the scan must not end a tag at a quote's contents;
// `inner` sits at the deepest level.
std::string nested(int depth, std::string_view inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a x='>'>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// A depth of 128 passes and 129 fails. Closing tags before any opening do not earn extra depth for
// the 128 levels that follow. Markup inside comments, CDATA and processing instructions is not
// counted, any DOCTYPE is refused, and an open quote leaves the tag unterminated. 50001 copies of
// "<b/>x" give 100002 element and text nodes, over the 100000 limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Preflight,
    testing::Values(PreflightCase{nested(128, "<b/><c />"), std::nullopt},
                    PreflightCase{nested(129), "XML nesting depth exceeds 128"},
                    PreflightCase{"</a></a>" + nested(128), std::nullopt},
                    PreflightCase{"<!-- <a> -->", std::nullopt}, PreflightCase{"<![CDATA[<a>]]>", std::nullopt},
                    PreflightCase{"<?pi <a> ?>", std::nullopt},
                    PreflightCase{"<!-- x", "unterminated XML construct"},
                    PreflightCase{"<![CDATA[ x", "unterminated XML construct"},
                    PreflightCase{"<?pi x", "unterminated XML construct"},
                    PreflightCase{"<!DOCTYPE a>", "DTD and XML declarations other than comments or CDATA are disabled"},
                    PreflightCase{"<a b='>", "unterminated XML tag"},
                    PreflightCase{[] {
                        std::string many;
                        for (int i = 0; i < 50001; ++i) many += "<b/>x";
                        return many;
                    }(),
                                  "XML node count exceeds 100000"}));

TEST(ParseXml, ResolvesNamespacesAndRefusesUnboundPrefixes) {
    // A prefixed attribute takes its prefix's namespace, while unprefixed y gets none despite the
    // default namespace. The child b inherits the default, and xml:lang resolves to the XML
    // namespace with no declaration.
    auto parsed = vaskel::xml::parse_xml("<p:a xmlns:p='urn:p' xmlns='urn:d' p:x='1' y='2'><b xml:lang='en'/></p:a>");
    ASSERT_TRUE(parsed);
    const auto& root = parsed->children.at(0);
    EXPECT_EQ(root.namespace_uri, "urn:p");
    EXPECT_EQ(root.local_name, "a");
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(root.attributes[0].namespace_uri, "urn:p");
    EXPECT_EQ(root.attributes[1].namespace_uri, "");
    EXPECT_EQ(root.children.at(0).namespace_uri, "urn:d");
    EXPECT_EQ(root.children.at(0).attributes.at(0).namespace_uri, vaskel::xml::xml_namespace);
    // An undeclared prefix makes the parse fail.
    EXPECT_FALSE(vaskel::xml::parse_xml("<q:a/>"));
}

TEST(ParseXml, RepairsControlsOnTheSecondAttempt) {
    // A raw NUL is refused by the first parse; the repaired text then parses, with the NUL read as
    // a space.
    auto parsed = vaskel::xml::parse_xml("<a>x\0y</a>"s);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->children.at(0).children.at(0).value, "x y");
}

struct IntegerCase {
    std::string text;
    std::optional<std::int32_t> value;
};

class XmpInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(XmpInteger, Reads) { EXPECT_EQ(vaskel::xmp::xmp_integer_value(GetParam().text), GetParam().value); }

// Accepts the full 32-bit range with an optional sign and leading zeros, and refuses surrounding
// spaces, a lone sign and empty text. Decimal digits from other scripts count when they lie in the
// Basic Multilingual Plane, but not beyond it or when they are not decimal digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpInteger,
    testing::Values(IntegerCase{"2", 2}, IntegerCase{"+02", 2}, IntegerCase{"-2147483648", INT32_MIN},
                    IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"2 ", std::nullopt},
                    IntegerCase{" 2", std::nullopt}, IntegerCase{"", std::nullopt}, IntegerCase{"-", std::nullopt},
                    IntegerCase{"\xEF\xBC\x91\xEF\xBC\x92", 12},           // full-width 1 2
                    IntegerCase{"\xD9\xA3", 3},                            // Arabic-Indic 3
                    IntegerCase{"\xF0\x9D\x9F\x8F", std::nullopt},         // mathematical bold 1, outside the BMP
                    IntegerCase{"\xC2\xB2", std::nullopt}));               // superscript two is not Nd

TEST(NormalizeXmpLanguage, Normalizes) {
    // Exact "x-default" is kept as it is.
    EXPECT_EQ(vaskel::xmp::normalize_xmp_language("x-default"), "x-default");
    // The cases show the text trimmed, '_' turned into '-', the first subtag lowered, the second
    // raised and the third lowered.
    EXPECT_EQ(vaskel::xmp::normalize_xmp_language("EN_us"), "en-US");
    EXPECT_EQ(vaskel::xmp::normalize_xmp_language("zh-hant-TW"), "zh-HANT-tw");
    EXPECT_EQ(vaskel::xmp::normalize_xmp_language(" De "), "de");
    // Differently cased "X-Default" is not treated as x-default and follows the general casing.
    EXPECT_EQ(vaskel::xmp::normalize_xmp_language("X-Default"), "x-DEFAULT");
}

TEST(JavaWhitespace, ExcludesNoBreakSpaces) {
    // The ASCII controls TAB, LF and 0x1C, plus the other separators in the string, count as
    // whitespace.
    EXPECT_TRUE(vaskel::xmp::java_text_is_whitespace(" \t\n\x1C\xE2\x80\xA8\xE3\x80\x80"));
    // The three no-break spaces tested here do not count as whitespace.
    EXPECT_FALSE(vaskel::xmp::java_text_is_whitespace("\xC2\xA0"));
    EXPECT_FALSE(vaskel::xmp::java_text_is_whitespace("\xE2\x80\x87"));
    EXPECT_FALSE(vaskel::xmp::java_text_is_whitespace("\xE2\x80\xAF"));
}

}  // namespace

namespace {

// Wraps `properties` in an xmpmeta and RDF Description that declares the dc, pdf, xmp and pdfaid
// prefixes. The Description always carries pdf:Producer='P' as an attribute, so every parse of it
// reports that producer.
std::string packet(const std::string& properties, const std::string& header = "<?xpacket begin='' id='x'?>") {
    return header +
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
           "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdf:Producer='P'>" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// Builds an rdf:Alt with one xml:lang item for each pair; language and value are inserted without
// escaping.
std::string alternative(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string text = "<rdf:Alt>";
    for (const auto& [language, value] : items) text += "<rdf:li xml:lang='" + language + "'>" + value + "</rdf:li>";
    return text + "</rdf:Alt>";
}

}  // namespace

TEST(ParseXmp, ReadsTheDocumentProperties) {
    // CreateDate gives its value through an rdf:value attribute, while ModifyDate nests it inside
    // another Description; the description alternative has no x-default entry, only de and X_foo.
    const auto xmp = vaskel::xmp::parse_xmp(packet(
        "<dc:title>" + alternative({{"de", "Titel"}, {"x-default", "Title"}}) + "</dc:title>"
        "<dc:description>" + alternative({{"de", "Text"}, {"X_foo", "Other"}}) + "</dc:description>"
        "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>"
        "<pdf:Keywords>k</pdf:Keywords><xmp:CreatorTool>t</xmp:CreatorTool>"
        "<xmp:CreateDate rdf:value='2024'/><xmp:ModifyDate><rdf:Description><rdf:value>2025</rdf:value>"
        "</rdf:Description></xmp:ModifyDate>"
        "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"));
    ASSERT_TRUE(xmp) << xmp.error();
    EXPECT_EQ(xmp->title_x_default, std::vector<std::string>{"Title"});
    // With no x-default, the description chooses the X_foo item "Other" over the de item.
    EXPECT_EQ(xmp->description_x_default, std::vector<std::string>{"Other"});
    EXPECT_EQ(xmp->creators, (std::vector<std::string>{"A", "B"}));
    // One rdf:Seq container holds both creators.
    EXPECT_EQ(xmp->creator_container_count, 1u);
    EXPECT_EQ(xmp->keywords, std::vector<std::string>{"k"});
    EXPECT_EQ(xmp->creator_tools, std::vector<std::string>{"t"});
    EXPECT_EQ(xmp->producers, std::vector<std::string>{"P"});
    EXPECT_EQ(xmp->create_dates, std::vector<std::string>{"2024"});
    EXPECT_EQ(xmp->modify_dates, std::vector<std::string>{});  // the value sits one level down
    EXPECT_EQ(xmp->pdfa_part, "2");
    EXPECT_EQ(xmp->pdfa_conformance, "B");
    EXPECT_TRUE(xmp->pdfa_identification_present);
    EXPECT_FALSE(xmp->pdfua_identification_present);
    EXPECT_TRUE(xmp->dc_title_present);
    EXPECT_TRUE(xmp->lang_alt_without_x_default);  // the description
    EXPECT_TRUE(xmp->actual_encoding_is_utf8);
}

struct LanguageCase {
    std::vector<std::pair<std::string, std::string>> items;
    std::string chosen;
    bool without_x_default;
};

class LocalizedText : public testing::TestWithParam<LanguageCase> {};

TEST_P(LocalizedText, ChoosesTheAlternative) {
    const auto xmp = vaskel::xmp::parse_xmp(packet("<dc:title>" + alternative(GetParam().items) + "</dc:title>"));
    ASSERT_TRUE(xmp) << xmp.error();
    EXPECT_EQ(xmp->title_x_default, std::vector<std::string>{GetParam().chosen});
    EXPECT_EQ(xmp->lang_alt_without_x_default, GetParam().without_x_default);
}

// Without an exact x-default, the cases show the first item chosen for {en, de}, the x-foo item
// for {en, x-foo}, and the X-DEFAULT item for {en, X-DEFAULT}, which still counts as lacking
// x-default.
INSTANTIATE_TEST_SUITE_P(Cases, LocalizedText,
                         testing::Values(LanguageCase{{{"en", "a"}, {"de", "b"}}, "a", true},
                                         LanguageCase{{{"en", "a"}}, "a", false},
                                         LanguageCase{{{"en", "a"}, {"x-foo", "b"}}, "b", true},
                                         LanguageCase{{{"en", "a"}, {"x-default", "b"}}, "b", false},
                                         LanguageCase{{{"en", "a"}, {"X-DEFAULT", "b"}}, "b", true}));

struct HeaderCase {
    std::string header;
    bool bytes;
    bool encoding;
};

class PacketHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(PacketHeader, FindsQuotedAssignments) {
    const auto xmp = vaskel::xmp::parse_xmp(packet("", GetParam().header));
    ASSERT_TRUE(xmp) << xmp.error();
    EXPECT_EQ(xmp->packet_header_has_bytes, GetParam().bytes);
    EXPECT_EQ(xmp->packet_header_has_encoding, GetParam().encoding);
}

// Only an xpacket header counts: quoted values with spaces or a newline around '=' are found,
// while an unquoted bytes value, an unclosed quote or any other processing instruction reports
// neither.
INSTANTIATE_TEST_SUITE_P(Cases, PacketHeader,
                         testing::Values(HeaderCase{"<?xpacket begin='' bytes='10'?>", true, false},
                                         HeaderCase{"<?xpacket begin='' bytes = \"10\" encoding\n='x'?>", true, true},
                                         HeaderCase{"<?xpacket begin='' bytes=10 encoding='x?>", false, false},
                                         HeaderCase{"<?other bytes='1'?>", false, false}, HeaderCase{"", false, false}));

TEST(ParseXmp, EncodingFactComesFromTheRawBytes) {
    // Writing each ASCII character of the packet followed by a NUL, after the FF FE mark, gives
    // UTF-16 little-endian text.
    std::string utf16;
    utf16 += "\xFF\xFE";
    for (char c : packet("")) {
        utf16 += c;
        utf16 += '\0';
    }
    const auto xmp = vaskel::xmp::parse_xmp(utf16);
    ASSERT_TRUE(xmp) << xmp.error();
    // The encoding flag reflects the raw bytes, yet the decoded packet is still read, so its
    // producer "P" is found.
    EXPECT_FALSE(xmp->actual_encoding_is_utf8);
    EXPECT_EQ(xmp->producers, std::vector<std::string>{"P"});
}

TEST(ParseXmp, PacketWithoutRdfIsEmpty) {
    // The header has a quoted bytes value, but without an RDF element none of the packet facts are
    // set.
    const auto xmp = vaskel::xmp::parse_xmp("<?xpacket begin='' bytes='1'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    ASSERT_TRUE(xmp) << xmp.error();
    EXPECT_FALSE(xmp->packet_header_has_bytes);
    EXPECT_FALSE(xmp->actual_encoding_is_utf8);
    EXPECT_TRUE(xmp->pdfa_parts.empty());
}
