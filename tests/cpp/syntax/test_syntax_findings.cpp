/*
 * Checks the header facts reported by syntax::inspect_header (header line and version, binary
 * comment, data after the last %%EOF, linearization, trailer IDs) and the length and end-of-line
 * findings of inspect_raw_stream_measurements. header_of runs inspect_revisions on the input
 * before inspect_header. revision_at builds a Revision straight from an offset and a parsed
 * trailer, so trailer ID selection is tested without a real file. measure works out where stream
 * data begins and hands that offset, with the endstream offset, to the measurement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/stream_safety.hpp"
#include "syntax/syntax.hpp"
#include "syntax/raw_scan.hpp"

using namespace vaskel;
using namespace std::string_literals;

namespace {

// A comment line of four high bytes, in the form the binary comment test below accepts.
const std::string binary_comment = "%\xe2\xe3\xcf\xd3\n";

// If inspect_revisions fails, the failure is recorded and inspect_header still runs with an empty
// revision list, so the test goes on.
HeaderSummary header_of(const std::string& input) {
    auto revisions = inspect_revisions(input, SafetyLimits{});
    EXPECT_TRUE(revisions.has_value());
    return syntax::inspect_header(input, revisions ? *revisions : std::vector<Revision>{});
}

// Only offset and trailer are set. The trailer is the value parsed at position 0 of the given
// text.
Revision revision_at(std::uint64_t offset, std::string_view trailer) {
    Revision revision;
    revision.offset = offset;
    RawParser parser(trailer, 0, 16, 1024);
    revision.trailer = parser.parse_value(0);
    return revision;
}

}  // namespace

TEST(HeaderFacts, HeaderLineAndVersion) {
    struct Case {
        std::string input;
        bool valid;
        bool valid_pdfa23;
        std::uint64_t offset;
    };
    // The header must open the input exactly: a leading space gives offset 1 and no valid header.
    // A trailing space or a non-digit version also fails. Versions 2.0 and 1.9 are valid headers
    // but not valid for PDF/A-2/3.
    const Case cases[] = {
        {"%PDF-1.7\n" + binary_comment, true, true, 0},
        {"%PDF-1.0\r\n" + binary_comment, true, true, 0},
        {"%PDF-2.0\n" + binary_comment, true, false, 0},
        {"%PDF-1.9\n" + binary_comment, true, false, 0},
        {"%PDF-1.7 \n" + binary_comment, false, false, 0},
        {"%PDF-1.x\n" + binary_comment, false, false, 0},
        {" %PDF-1.7\n" + binary_comment, false, false, 1},
        {"%PDF", false, false, 0},
    };
    for (const Case& c : cases) {
        // No revisions are passed; none of these facts are expected to need them.
        const HeaderSummary header = syntax::inspect_header(c.input, {});
        EXPECT_EQ(header.has_valid_header, c.valid) << c.input;
        EXPECT_EQ(header.has_valid_pdfa23_header, c.valid_pdfa23) << c.input;
        EXPECT_EQ(header.offset, c.offset) << c.input;
    }
}

TEST(HeaderFacts, BinaryCommentNeedsFourHighBytesOnTheNextLine) {
    // The binary comment is judged even after an invalid header line. It must be the very next
    // line, start with '%', and hold four high bytes. A blank line, three bytes or a 'z' fails,
    // and no final EOL is needed.
    const std::pair<std::string, bool> cases[] = {
        {"%PDF-1.7\n%\x80\x81\x82\x83\n", true},
        {"%PDF-1.7\r\n%\xff\xff\xff\xff", true},
        {"%PDF-1.7 \n%\x80\x81\x82\x83\n", true},  // judged whatever the header
        {"%PDF-1.7\n%\x80\x81\x82z\n", false},
        {"%PDF-1.7\n%\x80\x81\x82\n", false},
        {"%PDF-1.7\n\n%\x80\x81\x82\x83\n", false},
        {"%PDF-1.7\n \x80\x81\x82\x83\n", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(syntax::inspect_header(input, {}).has_binary_comment, expected) << input;
    }
}

TEST(HeaderFacts, DataAfterTheLastEofMarker) {
    // One EOL (LF, CR or CR LF) after the last %%EOF is allowed. A second EOL, a space, or any
    // byte after a later %%EOF counts as post-EOF data, and so does having no %%EOF at all.
    const std::pair<std::string, bool> cases[] = {
        {"%PDF-1.7\n%%EOF", false},      {"%PDF-1.7\n%%EOF\n", false},    {"%PDF-1.7\n%%EOF\r", false},
        {"%PDF-1.7\n%%EOF\r\n", false},  {"%PDF-1.7\n%%EOF\n\n", true},   {"%PDF-1.7\n%%EOF ", true},
        {"%PDF-1.7\n%%EOF\r\n\n", true}, {"%PDF-1.7\n%%EOF\n%%EOF\nx", true}, {"%PDF-1.7\n", true},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(syntax::inspect_header(input, {}).has_post_eof_data, expected) << input;
    }
}

namespace {

// A file whose first object is a linearization dictionary; "LLLL" in
// `text` becomes the file length written with four digits.
std::string with_length(std::string text) {
    const std::string length = std::to_string(text.size());
    // The text keeps its size because "LLLL" and the zero-padded length both have four characters,
    // so /L equals the final file size: a 230-byte text gets "0230". Needs one "LLLL" and under
    // 10000 bytes.
    text.replace(text.find("LLLL"), 4, std::string(4 - length.size(), '0') + length);
    return text;
}

}  // namespace

TEST(HeaderFacts, LinearizationDictionaryMustGiveTheFileLength) {
    const std::string tail = " >>\nendobj\n" + std::string(100, ' ') + "%%EOF\n";
    const std::string start = "%PDF-1.7\n" + binary_comment + "% comment\n12 0 obj\n";
    EXPECT_TRUE(header_of(with_length(start + "<< /Linearized 1 /L LLLL" + tail)).is_linearized);
    // The newline appended after the substitution makes the file one byte longer than /L, so it is
    // not linearized.
    EXPECT_FALSE(header_of(with_length(start + "<< /Linearized 1 /L LLLL" + tail) + "\n").is_linearized);
    // /Linearized must be present and not null, and /L must be a number, not a string.
    EXPECT_FALSE(header_of(with_length(start + "<< /Linearized null /L LLLL" + tail)).is_linearized);
    EXPECT_FALSE(header_of(with_length(start + "<< /L LLLL" + tail)).is_linearized);
    EXPECT_FALSE(header_of(with_length(start + "<< /Linearized 1 /L (LLLL)" + tail)).is_linearized);
    // The object must start within the first 1024 bytes.
    EXPECT_FALSE(header_of(with_length("%PDF-1.7\n" + std::string(1100, '\n') + "1 0 obj\n<< /Linearized 1 /L LLLL" + tail))
                     .is_linearized);
}

TEST(HeaderFacts, TrailerIdsOfTheFirstAndLastRevision) {
    const std::string linearized =
        with_length("%PDF-1.7\n1 0 obj\n<< /Linearized 1 /L LLLL >>\nendobj\n" + std::string(200, ' '));
    // The revisions are out of offset order. The expectations below take last_trailer_id from the
    // highest offset (150) and the first linearized ID from the lowest (40). The ID strings are
    // joined, and the number 5 is skipped.
    const std::vector<Revision> revisions = {
        revision_at(150, "<< /ID [<01> <02>] >>"),
        revision_at(40, "<< /ID [(a) 5 (b)] >>"),
        revision_at(90, "<< /Size 3 >>"),
    };
    const HeaderSummary header = syntax::inspect_header(linearized, revisions);
    ASSERT_TRUE(header.is_linearized);
    EXPECT_EQ(header.last_trailer_id, "\x01\x02"s);
    EXPECT_EQ(header.first_linearized_trailer_id, "ab"s);
    EXPECT_TRUE(header.has_first_linearized_trailer_id);

    // Without a linearization dictionary the first linearized ID stays empty, but last_trailer_id
    // still comes from the revisions.
    const HeaderSummary plain = syntax::inspect_header("%PDF-1.7\n", revisions);
    EXPECT_EQ(plain.last_trailer_id, "\x01\x02"s);
    EXPECT_FALSE(plain.first_linearized_trailer_id.has_value());
    EXPECT_FALSE(plain.has_first_linearized_trailer_id);
}

namespace {

struct Measured {
    bool invalid_length;
    bool invalid_eol;
};

// Measures the single stream of `object` ("... stream<eol>data<eol>endstream").
Measured measure(const std::string& object, std::optional<std::uint64_t> length, bool with_endstream = true) {
    // Assumes the first "stream" is the keyword; every case starts with it. Spaces and tabs are
    // then skipped, and one CR LF, CR or LF is taken. For "stream \nhello" start goes 6, 7, 8. The
    // measurement is left to flag the stray space itself.
    const std::size_t keyword = object.find("stream");
    std::size_t start = keyword + 6;
    while (start < object.size() && (object[start] == ' ' || object[start] == '\t')) ++start;
    // If start reaches the end, compare fails and object[start] is the string's terminating null,
    // so neither branch moves start.
    if (object.compare(start, 2, "\r\n") == 0) {
        start += 2;
    } else if (object[start] == '\r' || object[start] == '\n') {
        start += 1;
    }
    const std::size_t end = object.find("endstream");
    StreamSafetySummary summary;
    inspect_raw_stream_measurements(PdfObjectId{5, 0}, start, length, object,
                                    with_endstream ? std::optional<std::uint64_t>(end) : std::nullopt, summary);
    // Every finding must be a single entry naming object 5 0.
    EXPECT_LE(summary.invalid_lengths.size(), 1u);
    EXPECT_LE(summary.invalid_eol_markers.size(), 1u);
    for (const auto& ids : {summary.invalid_lengths, summary.invalid_eol_markers}) {
        for (const PdfObjectId& id : ids) EXPECT_EQ(id, (PdfObjectId{5, 0}));
    }
    return {!summary.invalid_lengths.empty(), !summary.invalid_eol_markers.empty()};
}

}  // namespace

TEST(StreamMeasurement, LengthAndEndOfLineMarkers) {
    struct Case {
        const char* name;
        std::string object;
        std::optional<std::uint64_t> length;
        bool with_endstream;
        bool invalid_length;
        bool invalid_eol;
    };
    // With endstream, a missing length is flagged only when both markers are correct; without
    // endstream, length 5 is flagged and no length is not. For "ab\0\r\n", length 4 takes the CR
    // as data and LF alone as the EOL.
    const Case cases[] = {
        {"CR LF and a matching length", "stream\r\nhello\r\nendstream", 5, true, false, false},
        {"LF and a matching length", "stream\nhello\nendstream", 5, true, false, false},
        {"length one too long", "stream\nhello\nendstream", 6, true, true, false},
        {"no length with correct markers", "stream\nhello\nendstream", std::nullopt, true, true, false},
        {"CR alone after the keyword", "stream\rhello\nendstream", 5, true, false, true},
        {"CR alone and a wrong length", "stream\rhello\nendstream", 7, true, true, true},
        {"SPACE before the EOL", "stream \nhello\nendstream", 5, true, false, true},
        {"no EOL before endstream", "stream\nhelloendstream", 5, true, true, true},
        {"no EOL before endstream, no length", "stream\nhelloendstream", std::nullopt, true, false, true},
        {"no endstream", "stream\nhello\n", 5, false, true, true},
        {"no endstream, no length", "stream\nhello\n", std::nullopt, false, false, true},
        // A length that also counts the CR of a final NUL CR LF.
        {"length one above NUL CR LF data", "stream\r\nab\0\r\nendstream\n"s, 4, true, false, false},
        {"length one above NUL CR LF data, CR alone", "stream\rab\0\r\nendstream\n"s, 4, true, false, true},
        // Data ending in CR before a lone LF: the CR is data.
        {"length counting a final CR as data", "stream\r\nab\r\nendstream\n"s, 3, true, false, false},
        {"length one above the data otherwise", "stream\r\nab\nendstream\n"s, 3, true, true, false},
    };
    for (const Case& c : cases) {
        const Measured measured = measure(c.object, c.length, c.with_endstream);
        EXPECT_EQ(measured.invalid_length, c.invalid_length) << c.name;
        EXPECT_EQ(measured.invalid_eol, c.invalid_eol) << c.name;
    }
}
