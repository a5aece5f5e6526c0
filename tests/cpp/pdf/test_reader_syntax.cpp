// Object syntax of the PDF object reader: each kind of direct object, the
// escapes of names and strings, and malformed or hostile input.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pdf/reader.hpp"

namespace {

using namespace vaskel::pdf;

// The second String field is true for strings written in hex form, so literal("x") and hex("x")
// are distinct expectations.
Object name(std::string bytes) { return Object(Name{std::move(bytes)}); }
Object literal(std::string bytes) { return Object(String{std::move(bytes), false}); }
Object hex(std::string bytes) { return Object(String{std::move(bytes), true}); }
Object ref(std::uint32_t number, std::uint16_t generation) { return Object(Reference{ObjectId{number, generation}}); }
Object integer(std::int64_t value) { return Object(value); }
Object array(std::vector<Object> items) { return Object(Array{std::move(items)}); }
Object dict(std::vector<DictEntry> entries) { return Object(Dictionary{std::move(entries)}); }

struct SyntaxCase {
    std::string text;
    Object expected;
};

TEST(ReaderSyntax, ParsesEachKindOfObject) {
    // Names decode a '#' followed by two hex digits and keep any other '#': "/#41#x#4" reads
    // "A#x#4". Octal escapes take at most three digits, so "\0618" is "1" then "8". Hex strings
    // skip whitespace, accept either case and pad an odd final digit with 0: "<414>" gives 0x41
    // 0x40.
    const std::vector<SyntaxCase> cases = {
        {"null", Object(Null{})},
        {"true", Object(true)},
        {"false", Object(false)},
        {"0", integer(0)},
        {"-17", integer(-17)},
        {"+5", integer(5)},
        {"9223372036854775807", integer(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", integer(std::numeric_limits<std::int64_t>::min())},
        // One past the 64-bit range is read as a real.
        {"9223372036854775808", Object(9223372036854775808.0f)},
        {"3.5", Object(3.5f)},
        {"0.1", Object(0.1f)},
        {".5", Object(0.5f)},
        {"-.002", Object(-0.002f)},
        {"4.", Object(4.0f)},
        {"/Type", name("Type")},
        {"/A#20B", name("A B")},
        {"/#41#x#4", name("A#x#4")},
        {"/", name("")},
        {"(abc)", literal("abc")},
        {R"((a\nb\r\t\b\f\(\)\\))", literal("a\nb\r\t\b\f()\\")},
        {R"((\101\0618\7\0053))", literal("A18\x07\x05" "3")},
        {R"((\q))", literal("q")},
        {"(a\\\nb\\\r\nc\\\rd)", literal("abcd")},
        {"(a\r\nb\rc\nd)", literal("a\nb\nc\nd")},
        {"(a(b)c)", literal("a(b)c")},
        {"<48 65\n6C6c6F>", hex("Hello")},
        {"<414>", hex("A@")},
        {"<>", hex("")},
        {"12 0 R", ref(12, 0)},
        {"[1 2 0 R /X 3 4]", array({integer(1), ref(2, 0), name("X"), integer(3), integer(4)})},
        {"[[] [(x) <78>]]", array({array({}), array({literal("x"), hex("x")})})},
        {"% a comment\n 42", integer(42)},
        {"<</A 1/B[<</C null>>]/A 2>>",
         dict({{"A", integer(1)}, {"B", array({dict({{"C", Object(Null{})}})})}, {"A", integer(2)}})},
    };
    for (const auto& c : cases) {
        // Each text holds exactly one direct object; the comment in one case is skipped like
        // whitespace.
        const auto parsed = parse_object(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ReaderSyntax, DuplicateKeysKeepFileOrderAndLookupReturnsTheLast) {
    // All three entries are kept in file order, and get() returns the last /A.
    const auto parsed = parse_object("<< /A 1 /B 2 /A 3 >>");
    ASSERT_TRUE(parsed.has_value());
    const auto* d = parsed->as<Dictionary>();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->size(), 3u);
    EXPECT_EQ(d->entries[0].key, "A");
    EXPECT_EQ(d->entries[1].key, "B");
    EXPECT_EQ(*d->get("A"), integer(3));
}

TEST(ReaderSyntax, RealsAreThirtyTwoBitFloats) {
    // 0.30000001 and 0.3 round to the same float; 1e40 is beyond float range and becomes infinity
    // rather than an error.
    const auto parsed = parse_object("0.30000001");
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->is<float>());
    EXPECT_EQ(*parsed->as<float>(), 0.3f);
    const auto huge = parse_object("1" + std::string(40, '0') + ".0");
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(*huge->as<float>(), std::numeric_limits<float>::infinity());
}

TEST(ReaderSyntax, RejectsMalformedObjects) {
    // Unterminated strings, arrays and hex, a bad hex digit, a key without value, a non-name key,
    // stray closers, malformed numbers, unknown words and empty input are all syntax errors.
    for (const char* text : {"(abc", "<12x>", "<414", "[1 2", "<< /A >>", "<< 1 2 >>", "]", ">", "1.2.3", "--1", "-",
                             "foo", "{", ""}) {
        const auto parsed = parse_object(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().kind, ReaderErrorKind::Syntax) << text;
    }
}

TEST(ReaderSyntax, HostileNestingIsAnErrorNotACrash) {
    // 200000 open brackets or dictionaries must fail with a depth message instead of exhausting
    // the stack, while 100 levels stay within the limit.
    for (const std::string open : {"[", "<</K "}) {
        std::string text;
        for (int i = 0; i < 200000; ++i) text += open;
        const auto parsed = parse_object(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_NE(parsed.error().message.find("nested deeper"), std::string::npos) << parsed.error().message;
    }
    // Moderate nesting is fine.
    const auto ok = parse_object(std::string(100, '[') + std::string(100, ']'));
    EXPECT_TRUE(ok.has_value());
}

}  // namespace
