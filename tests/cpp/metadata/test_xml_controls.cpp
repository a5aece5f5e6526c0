// Control characters that XML 1.0 does not allow, raw or as character
// references: the first parse refuses them, the repair turns each into a
// SPACE and the second parse reads the result. TAB, LF and CR are allowed.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/xml_safety.hpp"

namespace {

using namespace std::string_literals;

const std::string raw_message = "XML does not allow the control character ";
const std::string reference_message = "XML does not allow a character reference to the control character ";

struct ForbiddenCase {
    std::string text;
    std::optional<std::string> error;
};

class ForbiddenXmlCharacter : public testing::TestWithParam<ForbiddenCase> {};

TEST_P(ForbiddenXmlCharacter, Finds) {
    EXPECT_EQ(vaskel::xml::find_forbidden_xml_character(GetParam().text), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForbiddenXmlCharacter,
    testing::Values(
        ForbiddenCase{"<a>x\x01y</a>", raw_message + "U+0001"},
        ForbiddenCase{"<a>x\0y</a>"s, raw_message + "U+0000"},
        ForbiddenCase{"<a b='x\x1Fy'/>", raw_message + "U+001F"},
        ForbiddenCase{"<!-- \x0B --><a/>", raw_message + "U+000B"},  // raw: anywhere
        ForbiddenCase{"<a>x&#1;y</a>", reference_message + "U+0001"},
        ForbiddenCase{"<a>x&#0;y</a>", reference_message + "U+0000"},
        ForbiddenCase{"<a>x&#x1F;y</a>", reference_message + "U+001F"},
        ForbiddenCase{"<a>x&#x1f;y</a>", reference_message + "U+001F"},
        ForbiddenCase{"<a>&#00001;</a>", reference_message + "U+0001"},  // any number of digits
        ForbiddenCase{"<a b='&#12;'/>", reference_message + "U+000C"},
        ForbiddenCase{"<a b=\"x\" c=\"&#x2;\"/>", reference_message + "U+0002"},
        ForbiddenCase{"<a b='>' c='&#1;'/>", reference_message + "U+0001"},  // '>' inside a value
        ForbiddenCase{"<a>&#9;&#10;&#13;&#x9;&#xA;&#xD;\t\n\r</a>", std::nullopt},
        ForbiddenCase{"<a>&#32;&#127;\x7F&#x10FFFF;&#99999999999;</a>", std::nullopt},
        // Not references: comments, CDATA, processing instructions, and
        // texts that only look like one.
        ForbiddenCase{"<!-- &#1; --><a/>", std::nullopt},
        ForbiddenCase{"<a><![CDATA[&#1;]]></a>", std::nullopt},
        ForbiddenCase{"<?pi &#1;?><a/>", std::nullopt},
        ForbiddenCase{"<a>&#X1; &#1 &#; &#x; &amp;#1;</a>", std::nullopt},
        ForbiddenCase{"<!-- unterminated &#1;", std::nullopt}));

struct ParsedCase {
    std::string text;
    std::string element_text;                    // of the first element
    std::optional<std::string> attribute_value;  // its first attribute
};

class RepairedValues : public testing::TestWithParam<ParsedCase> {};

TEST_P(RepairedValues, Parse) {
    const ParsedCase& c = GetParam();
    auto parsed = vaskel::xml::parse_xml(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    const vaskel::xml::Node& element = parsed->children.at(0);
    std::string text;
    for (const auto& child : element.children) text += child.value;  // text and comments
    EXPECT_EQ(text, c.element_text);
    if (c.attribute_value) {
        ASSERT_FALSE(element.attributes.empty());
        EXPECT_EQ(element.attributes.front().value, *c.attribute_value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairedValues,
    testing::Values(
        ParsedCase{"<a>x\x01y</a>", "x y", std::nullopt},
        ParsedCase{"<a>x\0y</a>"s, "x y", std::nullopt},
        ParsedCase{"<a>x&#1;y</a>", "x y", std::nullopt},
        ParsedCase{"<a>x&#0;y</a>", "x y", std::nullopt},
        ParsedCase{"<a>x&#x1F;y</a>", "x y", std::nullopt},
        ParsedCase{"<a>x&#x0001;y&#0002;z</a>", "x y z", std::nullopt},  // up to four digits are repaired
        ParsedCase{"<a b='x&#1;y'/>", "", "x y"},
        ParsedCase{"<a b='x\x02y'/>", "", "x y"},
        ParsedCase{"<a b='x&#x1b;y'>t&#1;</a>", "t ", "x y"},
        // Allowed characters stay; a raw one in an attribute value is
        // normalised to SPACE as XML requires, a referenced one is not.
        ParsedCase{"<a>x\ty\nz</a>", "x\ty\nz", std::nullopt},
        ParsedCase{"<a>x&#9;y&#10;z&#13;w</a>", "x\ty\nz\rw", std::nullopt},
        ParsedCase{"<a b='x&#9;y&#13;z'/>", "", "x\ty\rz"},
        ParsedCase{"<a b='x\ty'/>", "", "x y"},
        // DEL is allowed by XML; it is only replaced along with a forbidden
        // character.
        ParsedCase{"<a>x&#127;y</a>", "x\x7Fy", std::nullopt},
        ParsedCase{"<a>x\x7Fy&#1;</a>", "x y ", std::nullopt},
        // A comment holding a raw control is repaired too.
        ParsedCase{"<a>x<!-- \x01 --></a>", "x   ", std::nullopt}));

TEST(RepairedValues, ReferenceTooLongToRepairFailsTheSecondParse) {
    auto parsed = vaskel::xml::parse_xml("<a>x&#00001;y</a>");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), reference_message + "U+0001");
}

}  // namespace
