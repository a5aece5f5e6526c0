/*
 * Checks PDF/A object limits at two stages. collect_value_findings takes values from RawParser and
 * collect_reader_value_findings takes values from pdf::parse_object; given the same sample texts,
 * both must fill the same nine lists of an ObjectLimitsSummary, and each finding records the
 * object id passed in. validate_object_limits then turns such a summary, plus content findings
 * from an InspectionSummary, into rule failures. Which rules apply, their order, messages, object
 * ids and check counts all depend on the validation profile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/inspection.hpp"
#include "syntax/object_limits.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"

using namespace vaskel;

namespace {

constexpr PdfObjectId object_7{7, 0};

RawValue raw(const std::string& text) {
    // Parses one value from offset 0; a failed parse is recorded and yields a default RawValue.
    RawParser parser(text, 0, 64, 1 << 20);
    auto value = parser.parse_value(0);
    EXPECT_TRUE(value.has_value()) << text.substr(0, 80);
    return value ? *value : RawValue{};
}

// The sizes of the lists a value lands in, in the order of the summary.
std::vector<std::size_t> list_sizes(const ObjectLimitsSummary& s) {
    // The order matches the sizes field of SizeCase.
    return {s.out_of_range_integers.size(),  s.out_of_range_reals.size(),     s.out_of_range_reals_pdfa_2.size(),
            s.underflow_reals_pdfa_2.size(), s.overlong_strings.size(),       s.overlong_strings_pdfa_2.size(),
            s.overlong_names.size(),         s.oversized_arrays.size(),       s.oversized_dictionaries.size()};
}

std::string repeated(const std::string& item, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += item;
    return text;
}

// Keys run from /K0 to /K{entries-1}. The first null_entries of them hold null and the rest hold
// 1, so dictionary_of(4096, 1) has one null value and 4,095 ones.
std::string dictionary_of(std::size_t entries, std::size_t null_entries) {
    std::string text = "<<";
    for (std::size_t i = 0; i < entries; ++i) text += "/K" + std::to_string(i) + (i < null_entries ? " null" : " 1");
    return text + ">>";
}

struct SizeCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> sizes;  // integers, reals 1, reals 2, underflow, strings 1, strings 2, names, arrays, dicts
};

// Each pair of cases sits on one limit. 2147483647 fits, and one beyond either end does not.
// 40000.0 exceeds only the first real limit, and 32767.0 exceeds neither. 1e-42 is nonzero yet
// below the minimum, while 0.0 is not counted. Strings and names are measured after decoding:
// 65,536 hex digits make 32,768 bytes, which is over only the second string limit, and #41 counts
// as one byte, which makes a 128-byte name.
std::vector<SizeCase> size_cases() {
    // An array of 8,192 elements and a dictionary of 4,096 non-null entries are over their limits,
    // and a null value does not count as an entry. Values nested in arrays and dictionaries are
    // found too. A repeated key keeps only its later value, so the earlier out-of-range integer
    // goes unreported.
    return {
        {"largest integer", "2147483647", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"integer above", "2147483648", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"integer below", "-2147483649", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"real 32767.0", "32767.0", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"real 40000.0", "40000.0", {0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"real below 1.175e-38", "0.000000000000000000000000000000000000000001", {0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"real zero", "0.0", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"string of 32767 bytes", "(" + std::string(32767, 'a') + ")", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"hex string of 32768 bytes", "<" + std::string(65536, 'A') + ">", {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"string of 65536 bytes", "(" + std::string(65536, 'a') + ")", {0, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"name of 127 bytes", "/" + std::string(127, 'n'), {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"name of 128 bytes after escapes", "/#41" + std::string(127, 'n'), {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"array of 8191 elements", "[" + repeated("0 ", 8191) + "]", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"array of 8192 elements", "[" + repeated("0 ", 8192) + "]", {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"dictionary of 4096 with one null", dictionary_of(4096, 1), {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"dictionary of 4096", dictionary_of(4096, 0), {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"nested values", "<< /A [ 1 [ 2147483648 ] << /B 40000.0 >> ] >>", {1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"earlier value of a repeated key", "<< /A 2147483648 /A 1 >>", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
}

}  // namespace

TEST(ObjectLimits, RawValuesAreMeasuredWithTheirDecodedSizes) {
    for (const SizeCase& c : size_cases()) {
        ObjectLimitsSummary summary;
        // Each case gets a fresh summary, so the sizes come from that value alone.
        collect_value_findings(raw(c.text), object_7, summary);
        EXPECT_EQ(list_sizes(summary), c.sizes) << c.name;
    }
}

TEST(ObjectLimits, ReaderValuesAreMeasuredTheSameWay) {
    for (const SizeCase& c : size_cases()) {
        // The reader keeps reals as 32-bit floats: 1e-42 is a denormal, still non-zero.
        auto parsed = pdf::parse_object(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.name;
        ObjectLimitsSummary summary;
        // The reader's object goes through its own collector, yet it must yield the same list
        // sizes as the raw value.
        collect_reader_value_findings(*parsed, object_7, summary);
        EXPECT_EQ(list_sizes(summary), c.sizes) << c.name;
    }
}

TEST(ObjectLimits, FindingsNameTheirObject) {
    ObjectLimitsSummary summary;
    collect_value_findings(raw("[2147483648 2147483648]"), object_7, summary);
    collect_value_findings(raw("2147483648"), PdfObjectId{0, 0}, summary);
    // Each out-of-range element is its own finding. Findings are added in call order with the id
    // given to each call, duplicates included.
    EXPECT_EQ(summary.out_of_range_integers, (std::vector<PdfObjectId>{object_7, object_7, PdfObjectId{0, 0}}));
}

namespace {

std::vector<std::string> rule_ids(const ValidationFailures& failures) {
    std::vector<std::string> ids;
    // Keeps the rule ids in the order the failures were added.
    for (const ValidationFailure& failure : failures.entries) ids.push_back(failure.rule_id);
    return ids;
}

}  // namespace

TEST(ObjectLimits, RulesFollowTheProfile) {
    ObjectLimitsSummary limits;
    limits.out_of_range_integers = {object_7};
    limits.out_of_range_reals = {object_7};
    limits.out_of_range_reals_pdfa_2 = {PdfObjectId{8, 0}};
    limits.underflow_reals_pdfa_2 = {PdfObjectId{9, 0}, PdfObjectId{10, 0}};
    limits.overlong_strings = {object_7};
    limits.overlong_strings_pdfa_2 = {object_7, PdfObjectId{8, 0}};
    limits.overlong_names = {object_7};
    limits.oversized_arrays = {object_7};
    limits.oversized_dictionaries = {object_7};
    // too_many_indirect_objects is a flag and carries no object id.
    limits.too_many_indirect_objects = true;
    InspectionSummary inspection;
    // Content findings carry their own messages, and one of them also carries an object id.
    inspection.content.out_of_range_integers.push_back(RuleFailure{"page 1 contains integer value 3000000000 outside the PDF/A range", std::nullopt});
    inspection.content.out_of_range_reals.push_back(RuleFailure{"page 1 contains real value 40000 outside the PDF/A-1 range", std::nullopt});
    inspection.content.out_of_range_reals_pdfa_2.push_back(RuleFailure{"page 1 contains real value inf outside the PDF/A-2/3 range", std::nullopt});
    inspection.content.underflow_reals_pdfa_2.push_back(RuleFailure{"page 1 underflow", PdfObjectId{3, 0}});
    inspection.content.overlong_strings.push_back(RuleFailure{"page 1 long", std::nullopt});
    inspection.content.overlong_strings_pdfa_2.push_back(RuleFailure{"page 1 long 2", std::nullopt});
    inspection.content.overlong_names.push_back(RuleFailure{"page 1 name", std::nullopt});

    ValidationFailures pdfa_1;
    validate_object_limits(ValidationProfile::PdfA1a, limits, inspection.content, pdfa_1);
    // PDF/A-1 reports object findings for integers, reals, strings, names, arrays and
    // dictionaries, then content findings for integers, reals, strings and names, then the
    // indirect-object count. The underflow lists play no part.
    EXPECT_EQ(rule_ids(pdfa_1),
              (std::vector<std::string>{"PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001",
                                        "PDFA1B-NAME-LENGTH-001", "PDFA1B-ARRAY-LENGTH-001",
                                        "PDFA1B-DICTIONARY-LENGTH-001", "PDFA1B-INTEGER-RANGE-001",
                                        "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001", "PDFA1B-NAME-LENGTH-001",
                                        "PDFA1B-INDIRECT-OBJECT-COUNT-001"}));
    // An object finding gets a fixed message and the id of the object it came from.
    EXPECT_EQ(pdfa_1.entries[2].message, "a string exceeds the PDF/A string-length limit");
    EXPECT_EQ(pdfa_1.entries[2].object_id, object_7);
    // A content finding keeps its own message.
    EXPECT_EQ(pdfa_1.entries[7].message, "page 1 contains real value 40000 outside the PDF/A-1 range");
    // Each list used here holds one entry, so the check count equals the eleven failures.
    EXPECT_EQ(pdfa_1.failed_checks, 11u);

    ValidationFailures pdfa_2;
    validate_object_limits(ValidationProfile::PdfA2u, limits, inspection.content, pdfa_2);
    // For PDF/A-2 the array and dictionary rules drop out, and the _pdfa_2 lists take the place of
    // the real and string lists. The underflow findings from both sources join into one
    // REAL-MINIMUM failure before the count.
    EXPECT_EQ(rule_ids(pdfa_2),
              (std::vector<std::string>{"PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001", "PDFA1B-STRING-LENGTH-001",
                                        "PDFA1B-NAME-LENGTH-001", "PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-RANGE-001",
                                        "PDFA1B-STRING-LENGTH-001", "PDFA1B-NAME-LENGTH-001", "PDFA1B-REAL-MINIMUM-001",
                                        "PDFA1B-INDIRECT-OBJECT-COUNT-001"}));
    // The real rule reads out_of_range_reals_pdfa_2, whose single entry is object 8.
    EXPECT_EQ(pdfa_2.entries[1].object_id, (PdfObjectId{8, 0}));
    EXPECT_EQ(pdfa_2.entries[2].object_id, std::nullopt);  // two strings
    EXPECT_EQ(pdfa_2.entries[5].message, "page 1 contains real value inf outside the PDF/A-2/3 range");
    EXPECT_EQ(pdfa_2.entries[6].message, "page 1 long 2");
    const ValidationFailure& minimum = pdfa_2.entries[8];
    EXPECT_EQ(minimum.message, "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum");
    // The minimum failure takes the id of the first object finding, 9, ahead of the content
    // finding's 3.
    EXPECT_EQ(minimum.object_id, (PdfObjectId{9, 0}));
    // 1 + 1 + 2 + 1, 1 + 1 + 1 + 1, 2 + 1 for the minimum, 1.
    EXPECT_EQ(pdfa_2.failed_checks, 13u);

    ValidationFailures pdfua;
    validate_object_limits(ValidationProfile::PdfUa1, limits, inspection.content, pdfua);
    // PDF/UA-1 applies none of these rules.
    EXPECT_TRUE(pdfua.empty());
}

TEST(ObjectLimits, RealMinimumTakesTheContentObjectWithoutObjectFindings) {
    ObjectLimitsSummary limits;
    InspectionSummary inspection;
    inspection.content.underflow_reals_pdfa_2.push_back(RuleFailure{"a", PdfObjectId{3, 0}});
    inspection.content.underflow_reals_pdfa_2.push_back(RuleFailure{"b", std::nullopt});
    ValidationFailures sink;
    // Only content underflows exist here, one with an id and one without.
    validate_object_limits(ValidationProfile::PdfA3b, limits, inspection.content, sink);
    ASSERT_EQ(rule_ids(sink), std::vector<std::string>{"PDFA1B-REAL-MINIMUM-001"});
    // With no object finding, the id of the first content finding is used.
    EXPECT_EQ(sink.entries[0].object_id, (PdfObjectId{3, 0}));
    // Both content underflows count, giving two checks for one failure.
    EXPECT_EQ(sink.failed_checks, 2u);

    ValidationFailures pdfa_1;
    validate_object_limits(ValidationProfile::PdfA1b, limits, inspection.content, pdfa_1);
    // PDF/A-1 has no minimum rule, so nothing is reported.
    EXPECT_TRUE(pdfa_1.empty());
}
