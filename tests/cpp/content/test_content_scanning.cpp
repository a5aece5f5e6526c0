// Byte-level scanning of content streams and the operation parser.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/content.hpp"

namespace vaskel {
namespace {

struct BalanceCase {
    std::string_view bytes;
    bool balanced;
};

// A backslash-escaped parenthesis leaves the string open, so "(a\\)" fails, and an unclosed hex
// string such as "<41" fails too. Brackets inside a string, as in "[ (]) ]", do not count, and
// neither do brackets in a comment up to its newline. Empty input counts as balanced.
TEST(ContentBalance, Cases) {
    const BalanceCase cases[] = {
        {"", true},          {"[ ] ]", false},        {"<< >> >>", false},       {"(a(b)c)", true},
        {"(a\\)", false},    {"<41", false},          {"% ( [\n q Q", true},    {"<< /A [1 2] >> BDC", true},
        {"[ (]) ]", true},   {"[", false},
    };
    for (const BalanceCase& c : cases) EXPECT_EQ(content_syntax_is_balanced(c.bytes), c.balanced) << c.bytes;
}

// Only a '#' followed by a readable two-character hex value is replaced by one byte. A truncated
// "#4" or a non-hex "#zz" stays as written. The third case shows that "+5" is accepted and yields
// byte 0x05.
TEST(ContentNames, Decoding) {
    EXPECT_EQ(decode_pdf_name("A#42C"), "ABC");
    EXPECT_EQ(decode_pdf_name("A#4"), "A#4");
    EXPECT_EQ(decode_pdf_name("A#+5B"), "A\x05" "B");
    EXPECT_EQ(decode_pdf_name("#zz1"), "#zz1");
}

// The four counts are the expected sizes of the summary's finding lists, and the two flags are the
// expected hex-string findings.
struct LimitCase {
    std::string bytes;
    std::size_t strings, strings_pdfa_2, names, tiny_reals;
    bool odd_hex, non_hex;
};

// String length is measured on the bytes as written, not as decoded. 65535 bytes passes the first
// limit and 65536 exceeds it, while 32767 passes the PDF/A-2 limit. 32766 letters plus the
// two-byte escape make 32768 and are flagged. Names are flagged at 128 bytes and pass at 127. Zero
// reals such as 0e-400 are never underflows, and neither are overflows such as 1e400.
TEST(ContentSyntaxLimits, Cases) {
    const LimitCase cases[] = {
        {"(" + std::string(65535, 'a') + ")", 0, 1, 0, 0, false, false},
        {"(" + std::string(65536, 'a') + ")", 1, 1, 0, 0, false, false},
        {"(" + std::string(32767, 'a') + ")", 0, 0, 0, 0, false, false},
        {"(" + std::string(32766, 'a') + "\\))", 0, 1, 0, 0, false, false},
        {"<4142 3>", 0, 0, 0, 0, true, false},
        {"<41G2>", 0, 0, 0, 0, false, true},
        {"<< /MCID 0 >>", 0, 0, 0, 0, false, false},
        {"<< /" + std::string(128, 'n') + " 0 >>", 0, 0, 1, 0, false, false},
        {"/" + std::string(127, 'n'), 0, 0, 0, 0, false, false},
        {"0.00000000000000000000000000000000000000001 0 Td", 0, 0, 0, 1, false, false},
        {"1e-40 0.0 0 Td", 0, 0, 0, 1, false, false},
        // Beyond a double at either end: only the tiny ones are below the minimum.
        {"1e-400 -0.1e-400 0e-400 0 Td", 0, 0, 0, 2, false, false},
        {"1e400 -1e400 0.001e400 1" + std::string(400, '0') + " 0 Td", 0, 0, 0, 0, false, false},
        {"0." + std::string(400, '0') + "1 0 Td", 0, 0, 0, 1, false, false},
    };
    for (const LimitCase& c : cases) {
        ContentExecutionSummary summary;
        inspect_content_syntax_limits(c.bytes, "page 1", summary);
        // Truncating to 40 characters keeps the 65536-byte cases from flooding the failure output.
        const std::string shown = c.bytes.substr(0, 40);
        EXPECT_EQ(summary.overlong_strings.size(), c.strings) << shown;
        EXPECT_EQ(summary.overlong_strings_pdfa_2.size(), c.strings_pdfa_2) << shown;
        EXPECT_EQ(summary.overlong_names.size(), c.names) << shown;
        EXPECT_EQ(summary.underflow_reals_pdfa_2.size(), c.tiny_reals) << shown;
        EXPECT_EQ(summary.has_odd_hex_string, c.odd_hex) << shown;
        EXPECT_EQ(summary.has_non_hex_character, c.non_hex) << shown;
    }
}

// Each description begins with the context label passed as the second argument and quotes the real
// as written, "1e-40".
TEST(ContentSyntaxLimits, Messages) {
    ContentExecutionSummary summary;
    inspect_content_syntax_limits("1e-40 /" + std::string(128, 'n'), "page 2/XObject /Fm0", summary);
    ASSERT_EQ(summary.underflow_reals_pdfa_2.size(), 1u);
    EXPECT_EQ(summary.underflow_reals_pdfa_2.distinct()[0].description,
              "page 2/XObject /Fm0 contains nonzero real value 1e-40 below the PDF/A-2/3 minimum");
    EXPECT_EQ(summary.overlong_names.distinct()[0].description,
              "page 2/XObject /Fm0 contains a name of 128 bytes, exceeding the 127-byte limit");
}

// The first two images end with EI and are extracted. The first records LZW as both LZW and not
// allowed in PDF/A-2, and /I true as interpolation. Color space and intent are kept with their
// leading slash. The ID data bytes leave the ordinary content, so they cannot upset the balance
// check.
TEST(InlineImages, FiltersAndRemoval) {
    const InlineImageTokenization split = tokenize_inline_images(
        "q BI /W 1 /H 1 /CS /RGB /F [/LZW /AHx] /I true /Intent /Bogus ID \x28[ EI Q "
        "BI /F /Fl ID x EI BI /F /Fl ID never ends");
    ASSERT_EQ(split.images.size(), 2u);
    EXPECT_TRUE(split.images[0].has_lzw);
    EXPECT_TRUE(split.images[0].has_invalid_pdfa2_filter);
    EXPECT_TRUE(split.images[0].has_interpolate);
    EXPECT_EQ(split.images[0].color_space, "/RGB");
    EXPECT_EQ(split.images[0].rendering_intent, "/Bogus");
    EXPECT_FALSE(split.images[1].has_lzw);
    EXPECT_FALSE(split.images[1].has_invalid_pdfa2_filter);
    // Each image leaves a bare BI at its place; an image without EI stays.
    EXPECT_EQ(split.ordinary_content, "q  BI  Q  BI  BI /F /Fl ID never ends");
    EXPECT_TRUE(content_syntax_is_balanced(split.ordinary_content));
}

// Both the abbreviated and the full filter names are accepted.
TEST(InlineImages, Pdfa2Filters) {
    for (std::string_view name : {"AHx", "ASCII85Decode", "Fl", "RL", "CCF", "DCTDecode"}) {
        EXPECT_TRUE(is_pdfa2_inline_filter(name)) << name;
    }
    for (std::string_view name : {"LZW", "LZWDecode", "JPXDecode", "JBIG2Decode", "Crypt"}) {
        EXPECT_FALSE(is_pdfa2_inline_filter(name)) << name;
    }
}

// Only a standalone d0 or d1 token is replaced, and its operands stay. The same letters inside a
// string or a name, or as a prefix of d10, are untouched.
TEST(DigitSuffixedOperators, BecomeN) {
    EXPECT_EQ(normalize_digit_suffixed_operators("0 0 d0 1 2 3 4 5 6 d1 (d1) /d0 d10"),
              "0 0 n 1 2 3 4 5 6 n (d1) /d0 d10");
}

// Operands are stored in one flat list, and each operation records how many it consumes. Here "op"
// takes seven, with the nested array and the dictionary counting as one each. Integers become
// int64, reals become float, and hex strings are decoded and marked as hex.
TEST(ContentOperations, OperandTypes) {
    const auto parsed = parse_content_operations("1 -2.5 /N (s) <4142> [1 [2]] << /K true /L null >> op T*");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->operations.size(), 2u);
    EXPECT_EQ(parsed->operations[0].op, "op");
    EXPECT_EQ(parsed->operations[0].count, 7u);
    const auto& operands = parsed->operands;
    EXPECT_EQ(operands[0], pdf::Object(std::int64_t{1}));
    EXPECT_EQ(operands[1], pdf::Object(-2.5f));
    EXPECT_EQ(operands[2], pdf::Object(pdf::Name{"N"}));
    EXPECT_EQ(operands[3], pdf::Object(pdf::String{"s", false}));
    EXPECT_EQ(operands[4], pdf::Object(pdf::String{"AB", true}));
    EXPECT_TRUE(operands[5].is<pdf::Array>());
    ASSERT_TRUE(operands[6].is<pdf::Dictionary>());
    EXPECT_EQ(*operands[6].as<pdf::Dictionary>()->get("K"), pdf::Object(true));
    EXPECT_EQ(parsed->operations[1].op, "T*");
    EXPECT_EQ(parsed->operations[1].count, 0u);
}

// Parsing fails for an operator inside an array, an unmatched ']', a non-name dictionary key, an
// unclosed string, braces and a malformed number.
TEST(ContentOperations, Failures) {
    for (std::string_view bytes : {"[1 op]", "1 ] op", "<< 1 2 >> op", "(open", "{ }", "1.2.3 op"}) {
        EXPECT_FALSE(parse_content_operations(bytes)) << bytes;
    }
    // Operands left without an operator at the end are dropped rather than rejected.
    const auto trailing = parse_content_operations("q 1 2");
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->operations.size(), 1u);
    EXPECT_TRUE(trailing->operands.empty());
}

TEST(ContentOperandLimits, Cases) {
    ContentExecutionSummary summary;
    // 2147483648 is one past the 32-bit signed maximum and is flagged, while 2147483647 is not.
    // For PDF/A-1 reals, -32768 is flagged but 32767 is not. Values nested inside an array are
    // still inspected.
    const pdf::Object nested(pdf::Array{{pdf::Object(std::int64_t{2147483648LL}), pdf::Object(std::int64_t{2147483647}),
                                         pdf::Object(-32768.0f), pdf::Object(32767.0f)}});
    collect_content_object_limit_findings(nested, "page 1", summary);
    // A 32768-byte string exceeds only the PDF/A-2 length limit, so the first string list stays
    // empty.
    collect_content_object_limit_findings(pdf::Object(pdf::String{std::string(32768, 'x'), true}), "page 1", summary);
    ASSERT_EQ(summary.out_of_range_integers.size(), 1u);
    EXPECT_EQ(summary.out_of_range_integers.distinct()[0].description,
              "page 1 contains integer value 2147483648 outside the PDF/A range");
    ASSERT_EQ(summary.out_of_range_reals.size(), 1u);
    EXPECT_EQ(summary.out_of_range_reals.distinct()[0].description, "page 1 contains real value -32768 outside the PDF/A-1 range");
    EXPECT_TRUE(summary.overlong_strings.empty());
    ASSERT_EQ(summary.overlong_strings_pdfa_2.size(), 1u);
    EXPECT_EQ(summary.overlong_strings_pdfa_2.distinct()[0].description, "page 1 contains a string of 32768 bytes");
}

// Reals beyond 3.403e38 as written, with or without an exponent; tokens
// that are no decimal number are not measured.
TEST(ContentSyntaxLimits, RealsBeyondThePdfa2Range) {
    const std::string huge = "1" + std::string(39, '0');  // 1e39
    // Values are reported in normalized form, so "+3.404e38" appears as "3.404e+38". Both 1e400
    // and 1 followed by 400 zeros overflow to "inf", and distinct() merges them into one finding.
    // A real inside a dictionary operand is still measured.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {huge + ".0 -" + huge + " 0 Td", {"1e+39", "-1e+39"}},
        {"1e39 -1E39 +3.404e38 0 Td", {"1e+39", "-1e+39", "3.404e+38"}},
        // Beyond a 32-bit real, within the range.
        {"3.4029e38 340290000000000000000000000000000000000.0 -3.403e38 0 Td", {}},
        {"1e400 [1" + std::string(400, '0') + "] 0 Td", {"inf"}},
        {"/P << /V [" + huge + "] >> BDC EMC", {"1e+39"}},
        {"-inf nan 1e39x (1e39) /1e39 % 1e39", {}},
    };
    for (const auto& [bytes, values] : cases) {
        ContentExecutionSummary summary;
        inspect_content_syntax_limits(bytes, "page 1", summary);
        std::vector<std::string> found;
        // distinct() returns findings in the order they were first found, so the comparison also
        // checks order.
        for (const RuleFailure& failure : summary.out_of_range_reals_pdfa_2.distinct()) found.push_back(failure.description);
        std::vector<std::string> expected;
        for (const std::string& value : values) {
            expected.push_back("page 1 contains real value " + value + " outside the PDF/A-2/3 range");
        }
        EXPECT_EQ(found, expected) << bytes.substr(0, 60);
        // Overlarge values must never be counted as underflows as well.
        EXPECT_TRUE(summary.underflow_reals_pdfa_2.empty()) << bytes.substr(0, 60);
    }
}

// The quote operators, d0, d1 and the inline-image operators are in the table. Near misses such as
// "sh1" or "BDCX", the keyword "true" and the empty token are not.
TEST(ContentOperators, Pdf14Table) {
    for (std::string_view op : {"'", "\"", "BDC", "d0", "d1", "W*", "scn", "BI", "ID", "EI"}) {
        EXPECT_TRUE(is_pdf14_operator(op)) << op;
    }
    for (std::string_view op : {"foo", "sh1", "", "BDCX", "true"}) EXPECT_FALSE(is_pdf14_operator(op)) << op;
}

}  // namespace
}  // namespace vaskel
