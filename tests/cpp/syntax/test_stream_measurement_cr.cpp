// Stream data ending in a CR byte before a lone LF and endstream: which of
// the two readings (CR LF as the end of line, or CR as data and LF alone)
// the declared length selects.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "syntax/stream_safety.hpp"
#include "syntax/syntax.hpp"

using namespace vaskel;

namespace {

// One case: the object text, data_start as the offset just past "stream" and its EOL (7 after
// "stream\n" or "stream\r", 8 after "stream\r\n"), the declared length or none, and whether each
// finding list should be non-empty.
struct CrCase {
    const char* name;
    std::string object;  // "stream<eol>" at offset 0, then the data
    std::uint64_t data_start;
    std::optional<std::uint64_t> length;
    bool invalid_length;
    bool invalid_eol;
};

class CrBeforeLf : public testing::TestWithParam<CrCase> {};

TEST_P(CrBeforeLf, Measures) {
    const CrCase& c = GetParam();
    StreamSafetySummary summary;
    // Every case contains "endstream", so end is a real offset. In "stream\nab\r\nendstream\n" it
    // is 11, leaving "ab\r\n" from offset 7: length 3 reads the CR as data and LF alone as the
    // EOL, and length 2 reads CR LF as the EOL.
    const std::uint64_t end = c.object.find("endstream");
    inspect_raw_stream_measurements(PdfObjectId{7, 0}, c.data_start, c.length, c.object, end, summary);
    // Only whether each finding list is empty is checked, not the object id it records.
    EXPECT_EQ(!summary.invalid_lengths.empty(), c.invalid_length) << c.name;
    EXPECT_EQ(!summary.invalid_eol_markers.empty(), c.invalid_eol) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrBeforeLf,
    testing::Values(
        CrCase{"CR is data, LF after stream", "stream\nab\r\nendstream\n", 7, 3, false, false},
        CrCase{"CR is data, CR LF after stream", "stream\r\nab\r\nendstream\n", 8, 3, false, false},
        CrCase{"CR LF is the end of line", "stream\nab\r\nendstream\n", 7, 2, false, false},
        CrCase{"two CRs, both data", "stream\nab\r\r\nendstream\n", 7, 4, false, false},
        CrCase{"two CRs, one data", "stream\nab\r\r\nendstream\n", 7, 3, false, false},
        CrCase{"length past the LF", "stream\nab\r\nendstream\n", 7, 4, true, false},
        CrCase{"length short of both readings", "stream\nab\r\nendstream\n", 7, 1, true, false},
        CrCase{"no length", "stream\nab\r\nendstream\n", 7, std::nullopt, true, false},
        CrCase{"CR alone after stream", "stream\rab\r\nendstream\n", 7, 3, false, true},
        CrCase{"CR alone after stream, wrong length", "stream\rab\r\nendstream\n", 7, 5, true, true},
        CrCase{"empty data, CR LF", "stream\n\r\nendstream\n", 7, 0, false, false},
        CrCase{"data a single CR", "stream\n\r\nendstream\n", 7, 1, false, false}),
    [](const testing::TestParamInfo<CrCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. The cast keeps isalnum away from negative char values.
        for (const char ch : std::string(info.param.name)) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
        return name;
    });

}  // namespace
