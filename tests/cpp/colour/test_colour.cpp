// Equivalence of PDF objects as the Separation comparison uses it.

#include "colour/colour.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace pdf = vaskel::pdf;

// A text that does not parse fails the test but returns an empty object, so the remaining cases
// still run.
pdf::Object parsed(std::string_view text) {
    auto object = pdf::parse_object(text);
    EXPECT_TRUE(object.has_value()) << text;
    return object ? std::move(*object) : pdf::Object{};
}

// The dictionary text must parse to a dictionary. The data is stored raw, with no filter applied.
pdf::Object stream(std::string_view dictionary, std::string_view data) {
    pdf::Stream result;
    result.dict = std::move(*parsed(dictionary).as<pdf::Dictionary>());
    result.raw = data;
    return result;
}

// Fixes the bounds for every call in these tests. With them, twelve nested arrays already end in a
// ReferenceDepth error, as the depth test below shows.
vaskel::Result<bool> equivalent(const pdf::Document& document, const pdf::Object& a, const pdf::Object& b) {
    return vaskel::icc_based::equivalent_pdf_objects(document, a, b, 1 << 20, 8, 0);
}

// Direct objects compare by type and form: the integer 1 and the real 1.0 differ, and so do a
// literal string and a hexadecimal string of the same bytes. Dictionary entries match regardless
// of order, but an extra key makes two dictionaries differ.
TEST(Colour, EquivalentDirectObjects) {
    const pdf::Document document;
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"1", "1", true},
        {"1", "1.0", false},
        {"/Gold", "/Gold", true},
        {"(ab)", "<6162>", false},
        {"[0 1 /A]", "[0 1 /A]", true},
        {"[0 1]", "[0 1 2]", false},
        {"<< /A 1 /B [2] >>", "<< /B [2] /A 1 >>", true},
        {"<< /A 1 >>", "<< /A 1 /B 2 >>", false},
    };
    for (const auto& c : cases) {
        auto result = equivalent(document, parsed(c.a), parsed(c.b));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.same) << c.a << " vs " << c.b;
    }
}

TEST(Colour, EquivalentThroughReferencesAndStreams) {
    pdf::Document document;
    document.objects.emplace_back(pdf::ObjectId{1, 0}, parsed("[/DeviceCMYK]"));
    EXPECT_EQ(equivalent(document, pdf::Reference{{1, 0}}, parsed("[/DeviceCMYK]")), true);

    // Filters are not compared, /Length is, and so is the decoded data.
    const std::string data = "{0 0 0}";
    EXPECT_EQ(equivalent(document, stream("<< /Length 7 >>", data), stream("<< /Length 7 /Filter [] >>", data)), true);
    EXPECT_EQ(equivalent(document, stream("<< /Length 7 >>", data), stream("<< /Length 8 >>", data)), false);
    EXPECT_EQ(equivalent(document, stream("<< /Length 7 >>", data), stream("<< /Length 7 >>", "{1 0 0}")), false);

    // Data that FlateDecode cannot decode is an error of kind UnexpectedObject, not a plain
    // mismatch.
    const auto undecodable = equivalent(document, stream("<< /Length 7 >>", data),
                                        stream("<< /Length 7 /Filter /FlateDecode >>", data));
    ASSERT_FALSE(undecodable.has_value());
    EXPECT_EQ(undecodable.error().kind, vaskel::PdfError::Kind::UnexpectedObject);
    EXPECT_EQ(undecodable.error().text, "could not decode Separation stream");
}

TEST(Colour, EquivalenceDepthIsBounded) {
    const pdf::Document document;
    std::string nested = "1";
    // Twelve levels of brackets around 1, deeper than the bound that equivalent passes.
    for (int i = 0; i < 12; ++i) nested = "[" + nested + "]";
    const auto result = equivalent(document, parsed(nested), parsed(nested));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, vaskel::PdfError::Kind::ReferenceDepth);
}

TEST(Colour, SharedObjectsAreComparedOnce) {
    // Each object refers twice to the next: without remembering equivalent
    // pairs the comparison would take 2^60 steps.
    pdf::Document document;
    for (std::uint32_t n = 1; n <= 60; ++n) {
        const std::string next = std::to_string(n + 1) + " 0 R";
        document.objects.emplace_back(pdf::ObjectId{n, 0}, n == 60 ? parsed("[1]") : parsed("[" + next + " " + next + "]"));
    }
    // Calls the comparison directly with its bound of 8 raised to 256, so that the chain of 60
    // references stays within it.
    const auto result =
        vaskel::icc_based::equivalent_pdf_objects(document, pdf::Reference{{1, 0}}, pdf::Reference{{1, 0}}, 1 << 20, 256, 0);
    EXPECT_EQ(result, true);
}

}  // namespace
