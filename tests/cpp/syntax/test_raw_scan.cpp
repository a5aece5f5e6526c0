// The raw byte scanner: its value grammar, the cross-reference walk, the
// object and stream index, and the object limit.

#include "syntax/raw_scan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "raw_fixture.hpp"

namespace {

using namespace vaskel;
using raw_fixture::classic_pdf;

// Passed as both the depth and node limit, so that only the parser's own container ceiling can
// stop a parse.
constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// The cases compare whole values with ==, so each builder must set every field the parser fills
// in.
RawValue integer(__int128 value) { return RawValue{RawInteger{value}}; }
RawValue real(double value) { return RawValue{RawReal{value}}; }
RawValue name(std::string bytes) { return RawValue{RawName{std::move(bytes)}}; }
// Expected literal string: the second field repeats the byte count, the third is 0, and the two
// flags are false then true.
RawValue literal(std::string bytes) {
    const std::size_t length = bytes.size();
    return RawValue{RawString{std::move(bytes), length, 0, false, true}};
}
// Expected hex string: hex_count counts the bytes read as digits between the brackets, white space
// excluded, so "<48 65\n6C6c6F>" gives 10 for five bytes. Pass only_hex as false when one of those
// bytes is not a hex digit.
RawValue hex(std::string bytes, std::size_t hex_count, bool only_hex = true) {
    const std::size_t length = bytes.size();
    return RawValue{RawString{std::move(bytes), length, hex_count, true, only_hex}};
}
RawValue array(std::vector<RawValue> items) { return RawValue{RawArray{std::move(items)}}; }
RawValue dict(std::vector<RawDictionaryEntry> entries) { return RawValue{RawDictionary{std::move(entries)}}; }
// These payload-free values match any value of their kind: "true" and "false" both equal boolean,
// and "12 0 R" and "-1 0 R" both equal reference.
const RawValue null_value{RawNull{}};
const RawValue boolean{RawBoolean{}};
const RawValue reference{RawReference{}};
const RawValue other{RawOther{}};

// Parses one value from offset 0 under the given depth and node limits. When end is set, the
// parser's final position is written there, so a case can check how many bytes a value consumed.
std::optional<RawValue> parse(std::string_view text, std::size_t depth = 256, std::size_t nodes = 1024,
                              std::size_t* end = nullptr) {
    RawParser parser(text, 0, depth, nodes);
    auto value = parser.parse_value(0);
    if (end != nullptr) *end = parser.position;
    return value;
}

struct ValueCase {
    std::string text;
    RawValue expected;
    std::size_t end;  // parser position afterwards
};

// Keywords must end at a delimiter, so "nul" and "truex" give other. A number stops at the first
// byte that cannot continue it: "12abc" ends at 2, and "1.2.3" ends after 1.2 at 3. A lone "-",
// "+x" or "." consumes one byte and gives other. "12 0 Rx" and "12 R" fall back to the integer 12
// at position 2, so a reference needs two integers and a bounded R. A comment between the parts of
// a reference is skipped.
TEST(RawParser, ReadsEachKindOfValue) {
    // max128 is 2^127 - 1. The cases accept it and its negation minus one, while one more than it
    // gives other and still consumes all 39 digits.
    const __int128 max128 = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
    // Strings follow these cases. An octal escape takes at most three digits, so "\0618" reads as
    // '1' then '8'. The unknown escape "\q" keeps only 'q'. A backslash before CR, LF or CR LF
    // drops the break, and a bare CR or CR LF inside a literal becomes LF. "<414>" has an odd
    // digit count, so the last digit is read as 40, giving '@'. A byte such as G still counts as a
    // digit, becomes 0 and clears only_hex. A name escape "#41" decodes, while "#x" and a
    // truncated "#4" stay as written.
    const std::vector<ValueCase> cases = {
        {"null", null_value, 4},
        {"true ", boolean, 4},
        {"false]", boolean, 5},
        {"nul", other, 3},
        {"truex", other, 5},
        {"0", integer(0), 1},
        {"-17", integer(-17), 3},
        {"+5", integer(5), 2},
        {"9223372036854775808", integer(static_cast<__int128>(9223372036854775807LL) + 1), 19},
        {"170141183460469231731687303715884105727", integer(max128), 39},
        {"-170141183460469231731687303715884105728", integer(-max128 - 1), 40},
        {"170141183460469231731687303715884105728", other, 39},
        {"3.5", real(3.5), 3},
        {".5", real(0.5), 2},
        {"4.", real(4.0), 2},
        {"-.002", real(-0.002), 5},
        {"0.30000001", real(0.30000001), 10},
        {"1.2.3", real(1.2), 3},
        {"12abc", integer(12), 2},
        {"-", other, 1},
        {"+x", other, 1},
        {".", other, 1},
        {"12 0 R", reference, 6},
        {"12 0 R/X", reference, 6},
        {"-1 % comment\n 0 R", reference, 17},
        {"12 0 Rx", integer(12), 2},
        {"12 R", integer(12), 2},
        {"/Type", name("Type"), 5},
        {"/A#20B", name("A B"), 6},
        {"/#41#x#4", name("A#x#4"), 8},
        {"/ x", name(""), 1},
        {"(abc)", literal("abc"), 5},
        {R"((a\nb\r\t\b\f\(\)\\))", literal("a\nb\r\t\b\f()\\"), 20},
        {R"((\101\0618\7\0053\q))", literal("A18\x07\x05" "3q"), 20},
        {"(a\\\nb\\\r\nc\\\rd)", literal("abcd"), 13},
        {"(a\r\nb\rc\nd)", literal("a\nb\nc\nd"), 10},
        {"(a(b)c)", literal("a(b)c"), 7},
        {"<48 65\n6C6c6F>", hex("Hello", 10), 14},
        {"<414>", hex("A@", 3), 5},
        {"<41G>", hex(std::string("A\0", 2), 3, false), 5},
        {std::string("<\x01\x00>", 4), hex(std::string("\0", 1), 1, false), 4},
        {"<>", hex("", 0), 2},
        {"[1 2 0 R /X (s)]", array({integer(1), reference, name("X"), literal("s")}), 16},
        {"[[] [<78>]]", array({array({}), array({hex("x", 2)})}), 11},
        {"% comment\n 42", integer(42), 13},
        {"<</A 1/B[<</C null>>]/A 2>>",
         dict({{"A", integer(1)}, {"B", array({dict({{"C", null_value}})})}, {"A", integer(2)}}), 27},
        {"abc def", other, 3},
        {"{1", other, 2},
        {")x", other, 2},
        {"[ ) ]", array({other}), 5},
        {"[obj R]", array({other, other}), 7},
    };
    for (const auto& c : cases) {
        std::size_t end = 0;
        const auto value = parse(c.text, 256, 1024, &end);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
}

// Each of these gives no value at all rather than other: empty or comment-only input, unterminated
// strings and containers, a dictionary key that is not a name, a key without a value, a single '>'
// closing a dictionary, and an unclosed string inside an array.
TEST(RawParser, MalformedValuesAreAbsent) {
    for (const char* text : {"", "   % only a comment", "(abc", "(a\\", "<41", "[1 2", "<< /A 1", "<< 1 2 >>",
                             "<< /A >>", "<< /A 1 >", "[ (x ]"}) {
        EXPECT_FALSE(parse(text).has_value()) << text;
    }
}

// In "[[1]]" the outer array sits at depth 0, the inner array at depth 1 and the integer at depth
// 2, which a limit of 1 rejects. Nested parentheses in a literal string count against the same
// limit. Every value is one node, so "[1 2 3]" needs four, and a node limit of 0 rejects even a
// lone integer.
TEST(RawParser, DepthAndNodeLimits) {
    struct LimitCase {
        std::string text;
        std::size_t depth;
        std::size_t nodes;
        bool parses;
    };
    const std::vector<LimitCase> cases = {
        {"(a(b)c)", 2, 10, true},
        {"(a(b)c)", 1, 10, false},   // the nested parenthesis reaches the limit
        {"(abc)", 0, 10, true},
        {"[[]]", 1, 10, true},
        {"[[1]]", 1, 10, false},     // the integer sits at depth 2
        {"[[1]]", 2, 10, true},
        {"<< /A << /B 1 >> >>", 1, 10, false},
        {"<< /A << /B 1 >> >>", 2, 10, true},
        {"[1 2 3]", 256, 4, true},   // the array and its three items
        {"[1 2 3]", 256, 3, false},
        {"1", 256, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text, c.depth, c.nodes).has_value(), c.parses) << c.text << " depth " << c.depth;
    }
}

TEST(RawParser, NestingHasAHardCeiling) {
    // Containers nest at most 512 deep whatever the configured depth: values
    // are trees, and nothing that walks them may recurse without bound.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 512 nested arrays is the exact edge: it parses with both limits unbounded, and 513 does not.
    EXPECT_TRUE(parse(nested(512), unbounded, unbounded).has_value());
    EXPECT_FALSE(parse(nested(513), unbounded, unbounded).has_value());
    EXPECT_FALSE(parse(std::string(200000, '['), unbounded, unbounded).has_value());
    // Parentheses in literal strings build no tree: only the configured depth limits them.
    const std::string parentheses = std::string(100000, '(') + std::string(100000, ')');
    EXPECT_TRUE(parse(parentheses, unbounded, unbounded).has_value());
    EXPECT_FALSE(parse(parentheses, 256, unbounded).has_value());
}

TEST(RawParser, DictionaryValueIsTheLastPair) {
    // The key A appears twice, first with 1 and last with (x).
    const auto value = parse("<< /A 1 /B 2 /A (x) >>");
    ASSERT_TRUE(value.has_value());
    // The entry list keeps all three pairs in input order, duplicates included; only the lookup
    // below picks one.
    ASSERT_EQ(value->as<RawDictionary>()->entries.size(), 3u);
    ASSERT_NE(value->dictionary_value("A"), nullptr);
    EXPECT_EQ(*value->dictionary_value("A"), literal("x"));
    // A missing key, or a lookup on a value that is not a dictionary, gives a null pointer rather
    // than an error.
    EXPECT_EQ(value->dictionary_value("C"), nullptr);
    EXPECT_EQ(integer(1).dictionary_value("A"), nullptr);
}

// trailer_id joins the string items of an /ID array, hex and literal alike, and skips other items.
// For example, [<01> 5 /N (c)] gives "\x01c". An empty array gives an empty string, and an /ID
// that is not an array, or no /ID at all, gives no result.
TEST(RawParser, TrailerId) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<< /ID [<0102> (ab)] >>", std::string("\x01\x02" "ab")},
        {"<< /ID [<01> 5 /N (c)] >>", std::string("\x01" "c")},
        {"<< /ID [] >>", std::string()},
        {"<< /ID (ab) >>", std::nullopt},
        {"<< /Size 3 >>", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto value = parse(text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_EQ(trailer_id(*value), expected) << text;
    }
}

// A keyword counts only when it is matched in full and neither neighbour is a regular byte; a
// newline and '>' both bound it.
TEST(RawKeywords, BoundedKeywordsAndLastStartxref) {
    EXPECT_TRUE(bounded_keyword_at("endstream", 0, "endstream"));
    EXPECT_TRUE(bounded_keyword_at("x\nendstream>", 2, "endstream"));
    EXPECT_FALSE(bounded_keyword_at("xendstream", 1, "endstream"));
    EXPECT_FALSE(bounded_keyword_at("endstreamx", 0, "endstream"));
    EXPECT_FALSE(bounded_keyword_at("endstr", 0, "endstream"));
    // In "aendstream endstream" the match at 1 is not bounded. The one at 11 ends at 20, so it
    // lies inside the range [0, 20) but not inside [0, 19).
    EXPECT_EQ(find_bounded_keyword("aendstream endstream", 0, 20), std::optional<std::size_t>(11));
    EXPECT_EQ(find_bounded_keyword("aendstream endstream", 0, 19), std::nullopt);
    // The only keyword starts at 1, before the search start 2, so nothing is found.
    EXPECT_EQ(find_bounded_keyword(" endstream", 2, 10), std::nullopt);

    // The first two parts are the start and end of the number's digits, and the third is its
    // value. In the second case the last startxref before the last %%EOF is at 18, so its digit
    // "2" spans 28 to 29. Missing digits, a value past 64 bits, or no %%EOF after the number give
    // no result.
    const std::vector<std::pair<std::string, std::optional<StartxrefParts>>> cases = {
        {"startxref\n123\n%%EOF", StartxrefParts{10, 13, 123}},
        {"startxref 1\n%%EOF startxref\n2\n%%EOF\n", StartxrefParts{28, 29, 2}},
        // The startxref after the last %%EOF does not count.
        {"startxref 7 %%EOF startxref 9", StartxrefParts{10, 11, 7}},
        {"startxref\n\n%%EOF", std::nullopt},
        {"startxref 99999999999999999999 %%EOF", std::nullopt},
        {"startxref 12", std::nullopt},
        {"%%EOF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(final_startxref_parts(text), expected) << text;
}

// Offsets: endobj at 0 and 25, endstream at 15 and 44. "xendobj" and "endstreams" are unbounded
// and left out. The keyword inside parentheses at 44 is kept, so the index does not skip literal
// strings.
TEST(RawKeywords, IndexHoldsEveryBoundedKeywordInOrder) {
    const std::string text = "endobj xendobj endstream\nendobj endstreams (endstream)";
    const auto positions = index_raw_keyword_positions(text);
    EXPECT_EQ(positions.endobj, (std::vector<std::uint64_t>{0, 25}));
    EXPECT_EQ(positions.endstream, (std::vector<std::uint64_t>{15, 44}));
    // The lookups return the first offset at or after the argument, so searching from 15 returns
    // 15 itself.
    EXPECT_EQ(positions.first_endobj_from(1), std::optional<std::uint64_t>(25));
    EXPECT_EQ(positions.first_endobj_from(26), std::nullopt);
    EXPECT_EQ(positions.first_endstream_from(15), std::optional<std::uint64_t>(15));
}

// --- revisions --------------------------------------------------------------

// A file whose only content is a cross-reference section at offset 0.
std::string with_startxref(std::string section, std::size_t offset = 0) {
    // Appends a startxref line holding offset and a final %%EOF. The default of 0 suits a section
    // that begins the text.
    return section + vaskel::format("\nstartxref\n{}\n%%EOF\n", offset);
}

// One CR, LF or CR LF after "xref" is compliant. An extra blank line clears eol_compliant but
// still reads the section. A space before the subsection header, or the header on the xref line
// itself, gives no revision, and so does a header with three numbers. Extra spaces or a tab
// between the header's two numbers clear only spacing_compliant. object_count counts 'n' entries
// across all subsections. A trailer that is not a dictionary still yields a revision, while no
// trailer at all yields none.
TEST(RawRevisions, ClassicSectionFlagsAndCounts) {
    struct SectionCase {
        std::string section;
        std::size_t revisions;
        bool eol_compliant;
        bool spacing_compliant;
        std::uint64_t object_count;
    };
    const std::string entries = "0000000000 65535 f \n0000000015 00000 n \n";
    const std::string trailer = "trailer\n<< /Size 2 >>";
    const std::vector<SectionCase> cases = {
        {"xref\n0 2\n" + entries + trailer, 1, true, true, 1},
        {"xref\r\n0 2\n" + entries + trailer, 1, true, true, 1},
        {"xref\r0 2\n" + entries + trailer, 1, true, true, 1},
        {"xref\r\n\n0 2\n" + entries + trailer, 1, false, true, 1},
        {"xref\n 0 2\n" + entries + trailer, 0, false, true, 0},  // the header line starts with a SPACE
        {"xref\n\n0 2\n" + entries + trailer, 1, false, true, 1},
        {"xref 0 2\n" + entries + trailer, 0, false, true, 0},
        {"xref\n0  2\n" + entries + trailer, 1, true, false, 1},
        {"xref\n0\t2\n" + entries + trailer, 1, true, false, 1},
        {"xref\n0 2 3\n" + entries + trailer, 0, true, true, 0},
        {"xref\n0 1\n0000000000 65535 f \n\n1 1\n0000000015 00000 n\r\n" + trailer, 1, true, true, 1},
        {"xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000020 00000 n \n" + trailer, 1, true, true, 2},
        {"xref\n0 2\n" + entries + "trailer\n(not a dictionary)", 1, true, true, 1},
        {"xref\n0 2\n" + entries, 0, true, true, 0},  // no trailer: the startxref line is not a header
    };
    for (const auto& c : cases) {
        const auto revisions = inspect_revisions(with_startxref(c.section), SafetyLimits{});
        ASSERT_TRUE(revisions.has_value()) << c.section;
        ASSERT_EQ(revisions->size(), c.revisions) << c.section;
        // An absent revision has no flags to compare.
        if (c.revisions == 0) continue;
        const Revision& r = revisions->front();
        EXPECT_EQ(r.eol_compliant, c.eol_compliant) << c.section;
        EXPECT_EQ(r.spacing_compliant, c.spacing_compliant) << c.section;
        EXPECT_EQ(r.object_count, c.object_count) << c.section;
    }
}

TEST(RawRevisions, TrailerLinksAndWalkOrder) {
    // Sections at known offsets: A (the last) links to B by XRefStm and to C by Prev.
    const std::string c_section = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\n";
    const std::string b_section = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Prev 0 >>\n";
    // C begins the text, B follows it, and A follows both, so each offset is the total length
    // before that section.
    const std::size_t b_offset = c_section.size();
    const std::size_t a_offset = b_offset + b_section.size();
    const std::string a_section =
        vaskel::format("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Prev 0 /XRefStm {} /ID [(x)] >>",
                       b_offset);
    // The walk starts at A, where startxref points. It takes A's XRefStm before its Prev and
    // visits C only once, although both A and B name it.
    const auto revisions = inspect_revisions(with_startxref(c_section + b_section + a_section, a_offset), SafetyLimits{});
    ASSERT_TRUE(revisions.has_value());
    ASSERT_EQ(revisions->size(), 3u);
    EXPECT_EQ((*revisions)[0].offset, a_offset);
    EXPECT_EQ((*revisions)[0].xref_stream, std::optional<std::uint64_t>(b_offset));
    EXPECT_EQ((*revisions)[0].previous, std::optional<std::uint64_t>(0));
    EXPECT_EQ(trailer_id(*(*revisions)[0].trailer), std::optional<std::string>("x"));
    EXPECT_EQ((*revisions)[1].offset, b_offset);  // XRefStm before Prev
    // B's Prev is C's offset, already pending but not yet visited.
    EXPECT_EQ((*revisions)[2].offset, 0u);

    // A Prev that points at its own section: one revision.
    const auto self = inspect_revisions(
        with_startxref("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Prev 0 >>"), SafetyLimits{});
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->size(), 1u);

    // Prev beyond the input: an empty revision, and the walk goes on.
    const auto beyond = inspect_revisions(
        with_startxref("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Prev 99999 /XRefStm -1 >>"), SafetyLimits{});
    ASSERT_TRUE(beyond.has_value());
    ASSERT_EQ(beyond->size(), 2u);
    EXPECT_FALSE((*beyond)[0].xref_stream.has_value());
    EXPECT_EQ((*beyond)[1].offset, 99999u);
    EXPECT_FALSE((*beyond)[1].trailer.has_value());
    EXPECT_TRUE((*beyond)[1].eol_compliant && (*beyond)[1].spacing_compliant);
}

TEST(RawRevisions, StartxrefAdvancesOverWhiteSpace) {
    // startxref points at offset 0, two newlines before the keyword; the revision records offset
    // 2, where "xref" begins.
    const auto revisions = inspect_revisions(
        with_startxref("\n\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< >>"), SafetyLimits{});
    ASSERT_TRUE(revisions.has_value());
    ASSERT_EQ(revisions->size(), 1u);
    EXPECT_EQ(revisions->front().offset, 2u);
}

// "%PDF-1.5\n" is 9 bytes, so startxref 9 lands on "7 0 obj". The counts leave out object 0: [0 5
// 10 3] lists 0 to 4 and 10 to 12, eight numbers, and gives 7, and /Size 6 gives 5. A trailing
// lone item and a malformed pair add nothing. An /Index that is not an array gives 0 even when
// /Size is present.
TEST(RawRevisions, CrossReferenceStreamCounts) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"<< /Type /XRef /Index [0 5 10 3] /Size 13 >>", 7},
        {"<< /Type /XRef /Index [10 3 20] >>", 3},
        {"<< /Type /XRef /Index [10 3 -1 4 5 (x)] >>", 3},
        {"<< /Type /XRef /Size 6 >>", 5},
        {"<< /Type /XRef /Size 0 >>", 0},
        {"<< /Type /XRef /Index 5 /Size 6 >>", 0},
        {"<< /Type /XRef >>", 0},
    };
    for (const auto& [dictionary, count] : cases) {
        const std::string text = "%PDF-1.5\n7 0 obj\n" + dictionary + "\nstream\n\nendstream\nendobj\n";
        const auto revisions = inspect_revisions(with_startxref(text, 9), SafetyLimits{});
        ASSERT_TRUE(revisions.has_value());
        ASSERT_EQ(revisions->size(), 1u);
        EXPECT_EQ(revisions->front().object_count, count) << dictionary;
        EXPECT_TRUE(revisions->front().trailer.has_value());
    }
    // Prev of a cross-reference stream; no XRefStm is read from it.
    const std::string text = "1 0 obj\n<< /Type /XRef /Prev 0 /XRefStm 5 >>\nstream\n\nendstream\n";
    const auto revisions = inspect_revisions(with_startxref(text), SafetyLimits{});
    ASSERT_TRUE(revisions.has_value());
    ASSERT_EQ(revisions->size(), 1u);
    EXPECT_EQ(revisions->front().previous, std::optional<std::uint64_t>(0));
    EXPECT_FALSE(revisions->front().xref_stream.has_value());
    // A dictionary of another type is an empty revision.
    const auto other_type = inspect_revisions(with_startxref("1 0 obj\n<< /Type /Catalog /Prev 0 >>\n"), SafetyLimits{});
    ASSERT_TRUE(other_type.has_value());
    ASSERT_EQ(other_type->size(), 1u);
    EXPECT_FALSE(other_type->front().trailer.has_value());
    EXPECT_FALSE(other_type->front().previous.has_value());
}

TEST(RawRevisions, NoStartxrefMeansNoRevisions) {
    // The first text has a startxref but no %%EOF, and the second has no number; both give an
    // empty list, not an error.
    for (const char* text : {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\nstartxref\n9\n",
                             "%PDF-1.4\nstartxref\n%%EOF\n"}) {
        const auto revisions = inspect_revisions(text, SafetyLimits{});
        ASSERT_TRUE(revisions.has_value());
        EXPECT_TRUE(revisions->empty());
    }
}

// With a limit of 0, even a single section fails with ReferenceDepth. In both failures here the
// error's first value equals the configured limit.
TEST(RawRevisions, RevisionLimit) {
    const auto pdf = classic_pdf(raw_fixture::simple_bodies);
    SafetyLimits limits;
    limits.max_xref_revisions = 0;
    const auto none = scan_raw_index(pdf.text, limits);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, PdfError::Kind::ReferenceDepth);
    EXPECT_EQ(none.error().a, 0u);
    limits.max_xref_revisions = 1;
    EXPECT_TRUE(scan_raw_index(pdf.text, limits).has_value());

    // Two chained sections need two.
    const std::string first = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\n";
    const std::string second = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Prev 0 >>";
    // startxref points at the second section, whose Prev leads back to the first, so a limit of 1
    // is exceeded.
    const auto chained = inspect_revisions(with_startxref(first + second, first.size()), limits);
    ASSERT_FALSE(chained.has_value());
    EXPECT_EQ(chained.error().a, 1u);
}

// --- objects and streams ------------------------------------------------------

TEST(RawObjects, IndexOfAWellFormedFile) {
    const auto pdf = classic_pdf(raw_fixture::simple_bodies);
    const auto index = scan_raw_index(pdf.text, SafetyLimits{});
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->revisions.size(), 1u);
    EXPECT_EQ(index->revisions[0].offset, pdf.xref_offset);
    // The fixture writes four objects, each keyed in the index by the offset of its header.
    EXPECT_EQ(index->revisions[0].object_count, 4u);
    EXPECT_EQ(index->object_header_count, 4u);
    ASSERT_EQ(index->objects.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& location = index->objects.at(pdf.object_offsets[k]);
        EXPECT_EQ(location.number, k + 1);
        EXPECT_TRUE(location.header_valid);
        ASSERT_TRUE(location.value.has_value());
        ASSERT_TRUE(location.endobj.has_value());
        EXPECT_EQ(pdf.text.substr(*location.endobj, 6), "endobj");
        EXPECT_GT(*location.endobj, pdf.object_offsets[k]);
    }
    const auto& stream = index->objects.at(pdf.object_offsets[3]).stream;
    ASSERT_TRUE(stream.has_value());
    // The fourth object is a stream of 11 data bytes followed by a one-byte end-of-line, so
    // endstream lies 12 bytes after data_start.
    EXPECT_EQ(pdf.text.substr(stream->data_start, 11), "0 0 m 1 1 l");
    EXPECT_EQ(stream->declared_length, std::optional<std::uint64_t>(11));
    EXPECT_EQ(stream->endstream, std::optional<std::uint64_t>(stream->data_start + 12));

    // Pairs each object's id with its header offset, in object-number order for this file.
    const auto headers = object_header_index(pdf.text, *index);
    ASSERT_EQ(headers.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(headers[k].first, (pdf::ObjectId{static_cast<std::uint32_t>(k + 1), 0}));
        EXPECT_EQ(headers[k].second, pdf.object_offsets[k]);
    }
    EXPECT_TRUE(enforce_object_limit(*index, SafetyLimits{}).has_value());
}

TEST(RawObjects, HeaderIndexFindsObjectsBehindAnUnboundedEndstream) {
    // The first stream's data end right before "endstream" with no
    // end-of-line, and its /Length is indirect: the scan skips to the next
    // bounded endstream, past objects 2 and 3. The reader's header index
    // still lists them.
    const std::string text =
        "%PDF-1.7\n"
        "1 0 obj\n<< /Length 2 0 R >>\nstream\nabc=endstream\nendobj\n"
        "2 0 obj\n3\nendobj\n"
        "3 0 obj\n<< /Length 1 >>\nstream\nx\nendstream\nendobj\n";
    auto index = scan_raw_index(text, SafetyLimits{});
    ASSERT_TRUE(index.has_value());
    // Only object 1 made it into the scan's object map.
    EXPECT_EQ(index->objects.size(), 1u);
    std::vector<std::uint32_t> numbers;
    for (const auto& [id, offset] : object_header_index(text, *index)) {
        numbers.push_back(id.number);
        EXPECT_EQ(text.substr(offset, 1), std::to_string(id.number));
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3}));
}

// A header at a line start needs one space between its numbers, one space or a tab before obj, and
// an end-of-line right after obj to be valid. Extra spaces, or anything after obj on the same
// line, keep the object indexed but mark the header invalid. A leading space, "objx", a number of
// 2^32, a generation of 2^16, or no end-of-line drop the object.
TEST(RawObjects, HeaderValidity) {
    struct HeaderCase {
        std::string text;
        bool indexed;
        bool valid;
    };
    const std::vector<HeaderCase> cases = {
        {"1 0 obj\r<< >>\rendobj\r", true, true},
        {"1 0 obj\r\n<< >>\r\nendobj\r\n", true, true},
        {"1  0 obj\n<< >>\nendobj\n", true, false},
        {"1 0\tobj\n<< >>\nendobj\n", true, true},
        {"1 0  obj\n<< >>\nendobj\n", true, false},
        {"1 0 obj << >>\nendobj\n", true, false},
        {"1 0 obj<< >>\nendobj\n", true, false},
        {"1 0 obj \n<< >>\nendobj\n", true, false},
        {" 1 0 obj\n<< >>\nendobj\n", false, false},
        {"1 0 objx\n<< >>\nendobj\n", false, false},
        {"4294967296 0 obj\n<< >>\nendobj\n", false, false},
        {"1 65536 obj\n<< >>\nendobj\n", false, false},
        {"1 0 obj", false, false},  // no end of line
    };
    for (const auto& c : cases) {
        const auto index = scan_raw_index(c.text, SafetyLimits{});
        ASSERT_TRUE(index.has_value());
        ASSERT_EQ(index->objects.size(), c.indexed ? 1u : 0u) << c.text;
        if (!c.indexed) continue;
        const auto& location = index->objects.begin()->second;
        // The only object starts the text, so its key is offset 0.
        EXPECT_EQ(index->objects.begin()->first, 0u);
        EXPECT_EQ(location.header_valid, c.valid) << c.text;
        EXPECT_TRUE(location.value.has_value() && location.value->is<RawDictionary>()) << c.text;
        EXPECT_TRUE(location.endobj.has_value()) << c.text;
    }
}

// With a direct, non-negative /Length, endstream is the first bounded keyword at or after data
// start plus Length. When that passes the data, or Length is negative or indirect, the search runs
// from the data start and declared_length stays empty. "endstreamx" is unbounded, so the case
// finds the real keyword at 14.
TEST(RawObjects, StreamEnds) {
    struct StreamCase {
        std::string dictionary;
        std::string data;  // between the EOL after "stream" and "endstream"
        std::optional<std::uint64_t> declared;
        std::size_t endstream;  // relative to the data start
    };
    const std::vector<StreamCase> cases = {
        {"<< /Length 10 >>", "0123456789\n", 10, 11},
        // endstream 12 bytes after the data start: the first at or after start + 10.
        {"<< /Length 10 >>", "0123456789\r\n", 10, 12},
        // A Length beyond the data: the first endstream from the data start.
        {"<< /Length 500 >>", "abc\n", 500, 4},
        // A Length that stops early lands on the same keyword.
        {"<< /Length 2 >>", "abcdef\n", 2, 7},
        {"<< /Length -1 >>", "abc\n", std::nullopt, 4},
        {"<< /Length 3 0 R >>", "abc\n", std::nullopt, 4},
        {"<< >>", "ab endstreamx\n", std::nullopt, 14},
    };
    for (const auto& c : cases) {
        // A second object follows, so two objects show that the scan resumed after the first
        // endobj.
        const std::string text = "1 0 obj\n" + c.dictionary + "\nstream\r\n" + c.data + "endstream\nendobj\n2 0 obj\n5\nendobj\n";
        const auto index = scan_raw_index(text, SafetyLimits{});
        ASSERT_TRUE(index.has_value());
        ASSERT_EQ(index->objects.size(), 2u) << c.dictionary;
        const auto& location = index->objects.at(0);
        ASSERT_TRUE(location.stream.has_value()) << c.dictionary;
        // "stream\r\n" is 8 bytes, so the data begins right after it.
        const std::uint64_t data_start = text.find("stream\r\n") + 8;
        EXPECT_EQ(location.stream->data_start, data_start);
        EXPECT_EQ(location.stream->declared_length, c.declared) << c.dictionary;
        EXPECT_EQ(location.stream->endstream, std::optional<std::uint64_t>(data_start + c.endstream)) << c.dictionary;
        EXPECT_EQ(location.endobj, std::optional<std::uint64_t>(text.find("endobj"))) << c.dictionary;
        // The stream index looks up the same record by its exact data start.
        EXPECT_EQ(index->streams.location_at(data_start), location.stream);
    }
}

TEST(RawObjects, StreamsWithoutAnEnd) {
    // No endstream: the rest is stream data; a header in it is not indexed.
    const std::string text = "1 0 obj\n<< /Length 5 >>\nstream\nabc\n2 0 obj\n<< >>\nendobj\n";
    const auto index = scan_raw_index(text, SafetyLimits{});
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->objects.size(), 1u);
    const auto& location = index->objects.at(0);
    ASSERT_TRUE(location.stream.has_value());
    EXPECT_FALSE(location.stream->endstream.has_value());
    EXPECT_FALSE(location.endobj.has_value());

    // "stream" without an EOL after it is no stream: the lines that follow are scanned.
    const std::string no_eol = "1 0 obj\n<< >> stream abc\nendobj\n2 0 obj\n7\nendobj\n";
    const auto scanned = scan_raw_index(no_eol, SafetyLimits{});
    ASSERT_TRUE(scanned.has_value());
    EXPECT_EQ(scanned->objects.size(), 2u);
    EXPECT_FALSE(scanned->objects.at(0).stream.has_value());
    EXPECT_TRUE(scanned->streams.locations.empty());
}

TEST(RawObjects, BareStreamKeywordsAreIndexed) {
    // A stream whose object header is not at a line start.
    const std::string text = "x 1 0 obj << >> stream\ndata\nendstream endobj\n";
    const auto index = scan_raw_index(text, SafetyLimits{});
    ASSERT_TRUE(index.has_value());
    EXPECT_TRUE(index->objects.empty());
    ASSERT_EQ(index->streams.locations.size(), 1u);
    const RawStreamLocation& stream = index->streams.locations[0];
    EXPECT_EQ(stream.data_start, 23u);
    EXPECT_EQ(stream.endstream, std::optional<std::uint64_t>(28));
    EXPECT_FALSE(stream.declared_length.has_value());
    EXPECT_EQ(index->streams.ranges[0], (RawRange{23, 27}));
}

TEST(RawObjects, ObjectLimit) {
    std::string text;
    // Five objects, numbered 1 to 5, each holding its own number.
    for (int k = 1; k <= 5; ++k) text += vaskel::format("{} 0 obj\n{}\nendobj\n", k, k);
    SafetyLimits limits;
    limits.max_object_count = 2;
    const auto index = scan_raw_index(text, limits);
    ASSERT_TRUE(index.has_value());
    // The count rises by one per header, and the scan ends with the first header that takes it
    // past 2.
    EXPECT_EQ(index->object_header_count, 3u);  // the scan stops once the count passes the limit
    const auto checked = enforce_object_limit(*index, limits);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, PdfError::Kind::TooManyObjects);
    // The first error value is at least the header count, and the second is the configured limit.
    EXPECT_GE(checked.error().a, 3u);
    EXPECT_EQ(checked.error().b, 2u);

    limits.max_object_count = 0;
    const auto one = scan_raw_index("1 0 obj\n1\nendobj\n", limits);
    ASSERT_TRUE(one.has_value());
    // A limit of 0 rejects a file with a single object; it does not mean unlimited.
    EXPECT_FALSE(enforce_object_limit(*one, limits).has_value());

    // Declared in-use entries count too, when they exceed the headers found.
    RawScanIndex declared;
    // Built by hand with no headers, so only the declared revision counts can exceed the limit.
    declared.revisions.resize(2);
    declared.revisions[0].object_count = 7;
    declared.revisions[1].object_count = std::numeric_limits<std::uint64_t>::max();
    const auto saturated = enforce_object_limit(declared, SafetyLimits{});
    ASSERT_FALSE(saturated.has_value());
    // 7 plus the 64-bit maximum is held at the maximum in the reported count rather than wrapped
    // to a small number.
    EXPECT_EQ(saturated.error().a, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(enforce_object_limit(declared, SafetyLimits::unlimited()).has_value());
}

TEST(RawStreamIndex, StartAndContentLookups) {
    const std::string input = "AAAA\nstream\nhello\nendstream\nstream\nhello\nendstream\nstream\nbye\r\nendstream\n";
    RawStreamIndexBuilder builder;
    const std::uint64_t first = input.find("hello");
    const std::uint64_t second = input.find("hello", first + 1);
    const std::uint64_t third = input.find("bye");
    // The fields are the endstream offset, the declared length and the data start; a range comes
    // from the endstream when given, otherwise from the declared length.
    builder.push(input, {input.find("endstream"), std::nullopt, first});
    builder.push(input, {std::nullopt, 5, second});
    builder.push(input, {std::nullopt, 50, first});  // same data start: ignored
    builder.push(input, {input.rfind("endstream"), std::nullopt, third});
    builder.push(input, {std::nullopt, 500, 1});  // beyond the input: no range
    // Locations keep push order, minus the duplicate data start, so index 2 is "bye" and index 3
    // is the entry starting at 1. That entry's range would end past the input, so it has none.
    const RawStreamIndex index = builder.finish();
    ASSERT_EQ(index.locations.size(), 4u);
    EXPECT_EQ(index.ranges[0], (RawRange{first, first + 5}));
    EXPECT_EQ(index.ranges[2], (RawRange{third, third + 3}));  // CR LF before endstream removed
    EXPECT_FALSE(index.ranges[3].has_value());
    EXPECT_EQ(index.location_at(first)->endstream, std::optional<std::uint64_t>(input.find("endstream")));
    EXPECT_FALSE(index.location_at(first + 1).has_value());

    // locate returns the first stream whose range bytes equal the content, skipping the data
    // starts listed. "hell" matches no range exactly.
    EXPECT_EQ(index.locate(input, "hello", {})->data_start, first);
    EXPECT_EQ(index.locate(input, "hello", {first})->data_start, second);
    EXPECT_FALSE(index.locate(input, "hello", {first, second}).has_value());
    EXPECT_EQ(index.locate(input, "bye", {})->data_start, third);
    EXPECT_FALSE(index.locate(input, "hell", {}).has_value());
    // The hash covers every byte, including a trailing NUL.
    EXPECT_NE(raw_content_hash("ab"), raw_content_hash(std::string_view("ab\0", 3)));
}

}  // namespace
