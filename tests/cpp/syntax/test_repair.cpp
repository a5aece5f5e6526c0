// The repair pass: each step on a small damaged file gives back the file as
// it should have been written; a well-formed file is handed on unchanged.

#include "syntax/repair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "raw_fixture.hpp"
#include "test_inputs.hpp"

namespace {

using namespace vaskel;
using raw_fixture::classic_pdf;
using raw_fixture::simple_bodies;
using raw_fixture::ten_digits;

// Scans with default limits, then asks for a repaired copy. No result means the input is handed on
// unchanged, or the scan failed, which the EXPECT reports.
std::optional<std::string> repair(std::string_view input) {
    const auto index = scan_raw_index(input, SafetyLimits{});
    EXPECT_TRUE(index.has_value());
    if (!index) return std::nullopt;
    return repair_for_reader(input, *index);
}

// Replaces only the first match. A missing pattern fails the test and leaves the text as it was.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string startxref_line(std::size_t value) { return vaskel::format("startxref\n{}\n", value); }

TEST(Repair, WellFormedFilesAreNotCopied) {
    EXPECT_FALSE(repair(classic_pdf(simple_bodies).text).has_value());
    EXPECT_FALSE(repair(classic_pdf(simple_bodies, {.entry_eol = "\r\n"}).text).has_value());
    EXPECT_FALSE(repair("not a pdf at all").has_value());
    EXPECT_FALSE(repair("").has_value());
}

TEST(Repair, RealDocumentsAreNotCopied) {
    // Each real document must scan with at least one revision, a trailer in every revision and at
    // least one object header, and must need no repaired copy.
    const auto directory = test_inputs::real_documents();
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    std::size_t documents = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string bytes = test_inputs::read_file(entry.path());
        const auto index = scan_raw_index(bytes, SafetyLimits{});
        ASSERT_TRUE(index.has_value()) << entry.path();
        EXPECT_FALSE(index->revisions.empty()) << entry.path();
        for (const Revision& revision : index->revisions) EXPECT_TRUE(revision.trailer.has_value()) << entry.path();
        EXPECT_GT(index->object_header_count, 0u) << entry.path();
        EXPECT_FALSE(repair_for_reader(bytes, *index).has_value()) << entry.path();
        ++documents;
    }
    EXPECT_GT(documents, 0u);
}

TEST(Repair, HeaderSyntax) {
    const std::string good = classic_pdf(simple_bodies).text;
    // The version digit is restored, giving back the file byte for byte.
    EXPECT_EQ(repair(replaced(good, "%PDF-1.4", "%PDF-x.4")), good);
    // A header line padded with white-space ends after its eight bytes.
    const auto padded = repair(classic_pdf(simple_bodies, {.header = "%PDF-1.4 \t\n"}).text);
    // The byte after the eight header bytes becomes the end-of-line, and the rest stays, so the
    // length and every later offset are unchanged. A comment after the header, or a two-digit
    // minor version, is left alone.
    EXPECT_EQ(padded, classic_pdf(simple_bodies, {.header = "%PDF-1.4\n\t\n"}).text);
    EXPECT_FALSE(repair(classic_pdf(simple_bodies, {.header = "%PDF-1.4 %comment\n"}).text).has_value());
    EXPECT_FALSE(repair(classic_pdf(simple_bodies, {.header = "%PDF-1.10\n"}).text).has_value());
}

TEST(Repair, GarbageBeforeTheHeaderShiftsEveryOffset) {
    const auto good = classic_pdf(simple_bodies);
    const auto late = classic_pdf(simple_bodies, {.prefix = "GARBAGE BYTES\n"});
    // Dropping the prefix gives back the file written without it.
    EXPECT_EQ(repair(late.text), good.text);
    // Together with a wrong entry: the offsets are found again in the repaired copy.
    const std::string wrong_entry =
        replaced(late.text, ten_digits(late.object_offsets[1]) + " 00000 n", ten_digits(7) + " 00000 n");
    EXPECT_EQ(repair(wrong_entry), good.text);
    // An entry that points before the header is not reduced; the header index then fixes it.
    const std::string before_header =
        replaced(late.text, ten_digits(late.object_offsets[1]) + " 00000 n", ten_digits(3) + " 00000 n");
    EXPECT_EQ(repair(before_header), good.text);
}

TEST(Repair, StartxrefPointingAtWhiteSpace) {
    const auto pdf = classic_pdf(simple_bodies);
    ASSERT_EQ(pdf.text[pdf.xref_offset - 1], '\n');
    // Both numbers have the same digit count, so the edit keeps every offset in the file.
    ASSERT_EQ(std::to_string(pdf.xref_offset - 1).size(), std::to_string(pdf.xref_offset).size());
    const std::string early = replaced(pdf.text, startxref_line(pdf.xref_offset), startxref_line(pdf.xref_offset - 1));
    EXPECT_EQ(repair(early), pdf.text);
}

TEST(Repair, EntriesEndedByOneByteGetASpace) {
    // Ten digits, SPACE, five digits, SPACE, type, SPACE, EOL: 20 bytes per entry.
    EXPECT_EQ(repair(classic_pdf(simple_bodies, {.entry_eol = "\n"}).text), classic_pdf(simple_bodies).text);
    EXPECT_EQ(repair(classic_pdf(simple_bodies, {.entry_eol = "\r"}).text), classic_pdf(simple_bodies, {.entry_eol = " \r"}).text);
    // Insertions move startxref, which then points at the xref keyword again.
    const auto pdf = classic_pdf(simple_bodies, {.entry_eol = "\n"});
    const std::string stray = replaced(pdf.text, startxref_line(pdf.xref_offset), startxref_line(pdf.xref_offset - 1));
    EXPECT_EQ(repair(stray), classic_pdf(simple_bodies).text);
}

TEST(Repair, CrossReferenceSyntax) {
    const std::string good = classic_pdf(simple_bodies).text;
    // Each damaged form is rewritten to a form of the same length, with zeros or a space in place
    // of the extra white space. "0  5" becomes "0 05", and "  0 5" becomes "000 5", so no later
    // offset moves.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xref\n0  5\n", "xref\n0 05\n"},  // both numbers keep their values
        {"xref\n0\t5\n", "xref\n0 5\n"},
        {"xref\n0 \t 5\n", "xref\n0 005\n"},
        {"xref\n\n0 5\n", "xref \n0 5\n"},
        {"xref\n  0 5\n", "xref\n000 5\n"},
    };
    for (const auto& [damaged, expected] : cases) {
        // The damage keeps the xref keyword where it was.
        const std::string input = replaced(good, "xref\n0 5\n", damaged);
        EXPECT_EQ(repair(input), replaced(good, "xref\n0 5\n", expected)) << damaged;
    }
}

TEST(Repair, CrossReferenceSyntaxFollowsPrev) {
    // An update section whose Prev leads to a damaged original section.
    const auto pdf = classic_pdf(simple_bodies);
    const std::string damaged = replaced(pdf.text, "xref\n0 5\n", "xref\n0  5\n");
    // The update section begins at the end of the damaged text, so its startxref and Prev chain
    // reach the damaged original.
    const std::size_t update = damaged.size();
    const std::string update_section = vaskel::format(
        "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\n{}%%EOF\n", pdf.xref_offset,
        startxref_line(update));
    const auto fixed = repair(damaged + update_section);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(*fixed, replaced(pdf.text, "xref\n0 5\n", "xref\n0 05\n") + update_section);
}

TEST(Repair, WrongEntryOffsetsComeFromTheHeaders) {
    const auto pdf = classic_pdf(simple_bodies);
    for (const std::size_t object : {0u, 3u}) {
        const std::string right = ten_digits(pdf.object_offsets[object]) + " 00000 n";
        // Adds 3 to the entry of the first or the fourth object; the repaired copy takes the
        // offset back from that object's header.
        const std::string wrong = replaced(pdf.text, right, ten_digits(pdf.object_offsets[object] + 3) + " 00000 n");
        EXPECT_EQ(repair(wrong), pdf.text) << object;
    }
    // An entry for an object that has no header stays as it is.
    const std::string missing = replaced(pdf.text, "4 0 obj", "4 1 obj");
    EXPECT_FALSE(repair(missing).has_value());
}

TEST(Repair, HexStringsOutsideLiteralStringsAndStreams) {
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /A <4G> /B (x<4G>\\)<4G>) /C <<>> /D <A1\nb2 ZZ> >>",
        "% a comment <4G>\n<< /E <4G> >>",
        "<< /Length 5 >>\nstream\n<4G>\nendstream",
    };
    // A bad hex digit in a dictionary becomes 0, so "<4G>" reads "<40>" and "ZZ" reads "00". The
    // same bytes inside a literal string (past the escaped parenthesis), a comment or stream data
    // stay as written.
    const auto pdf = classic_pdf(bodies);
    std::string expected = pdf.text;
    expected = replaced(expected, "/A <4G>", "/A <40>");
    expected = replaced(expected, "<A1\nb2 ZZ>", "<A1\nb2 00>");
    expected = replaced(expected, "/E <4G>", "/E <40>");
    EXPECT_EQ(repair(pdf.text), expected);
}

}  // namespace
