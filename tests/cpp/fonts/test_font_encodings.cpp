// Simple font encodings and the shown bytes of text-showing operators.

#include <gtest/gtest.h>

#include "fonts/encodings.hpp"

namespace vaskel {
namespace {

// Dereferences the parse result without a check, so every text handed to it must parse.
pdf::Object parse(std::string_view text) { return *pdf::parse_object(text); }

TEST(PredefinedEncodings, TableNotes) {
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::MacRoman, 202), "space");
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::WinAnsi, 160), "space");
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::WinAnsi, 173), "hyphen");
    // Each of these six WinAnsi codes is expected to name bullet; streaming int(code) makes a
    // failure print the code as a number rather than as a raw byte.
    for (std::uint8_t code : {127, 129, 141, 143, 144, 157}) {
        EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::WinAnsi, code), "bullet") << int(code);
    }
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::Standard, 0x27), "quoteright");
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::MacExpert, 0x31), "oneoldstyle");
    // An unassigned code yields an empty name here, unlike glyph_name below, which yields nullopt.
    EXPECT_EQ(predefined_glyph_name(PredefinedEncoding::Standard, 0), "");
    EXPECT_EQ(symbol_glyph_name(0x61), "alpha");
}

TEST(SimpleFontEncoding, FromFontDictionary) {
    const pdf::Document document;
    struct Case {
        std::string_view font;
        std::optional<PredefinedEncoding> base;
        std::map<std::uint8_t, std::string> differences;
    };
    // Standard and unusable /Encoding values still give an encoding with no base. Trace of the
    // Differences array: /x comes before any number and is dropped; 65 /a /b sets 65 and 66; 255
    // /c /d sets 255, and /d would fall on 256, past a byte, so it is dropped; 10 /e sets 10; the
    // later 65 /f replaces a.
    const Case cases[] = {
        {"<< /Encoding /StandardEncoding >>", std::nullopt, {}},
        {"<< /Encoding /WinAnsiEncoding >>", PredefinedEncoding::WinAnsi, {}},
        {"<< /Encoding 5 >>", std::nullopt, {}},
        {"<< /Encoding << /BaseEncoding /MacRomanEncoding /Differences [/x 65 /a /b 255 /c /d 10 /e 65 /f] >> >>",
         PredefinedEncoding::MacRoman,
         {{65, "f"}, {66, "b"}, {255, "c"}, {10, "e"}}},
    };
    for (const Case& c : cases) {
        const pdf::Object font = parse(c.font);
        auto encoding = simple_font_encoding(document, *font.as<pdf::Dictionary>(), 8);
        ASSERT_TRUE(encoding) << c.font;
        EXPECT_EQ(encoding->base, c.base) << c.font;
        EXPECT_EQ(encoding->differences, c.differences) << c.font;
    }
}

TEST(SimpleFontEncoding, GlyphNames) {
    // Code 65 comes from the difference, 66 falls through to WinAnsi, and 1 has neither, so it
    // gives nullopt.
    SimpleFontEncoding encoding{{{65, "x"}}, PredefinedEncoding::WinAnsi};
    EXPECT_EQ(glyph_name(encoding, 65), "x");
    EXPECT_EQ(glyph_name(encoding, 66), "B");
    EXPECT_EQ(glyph_name(encoding, 1), std::nullopt);
}

TEST(ShownText, StringsInNestedArrays) {
    // Strings are collected in order at any nesting depth; numbers and names add nothing, and the
    // hex string supplies the final byte.
    const pdf::Object operands = parse("[(a) 5 [(b) /N [(c)]] <64> 1.5]");
    std::string out;
    collect_shown_text_bytes(operands.as<pdf::Array>()->items, out);
    EXPECT_EQ(out, "abcd");
}

TEST(Type3GlyphNames, DistinctInByteOrder) {
    const pdf::Document document;
    // Differences [65 /b /a] makes 65 name b and 66 name a, so the text BAB looks up a, b, a; the
    // repeated a adds no second entry.
    const pdf::Object font = parse("<< /Subtype /Type3 /Encoding << /Differences [65 /b /a] >> >>");
    auto names = type3_glyph_names(document, *font.as<pdf::Dictionary>(), "BAB", 8);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vaskel
