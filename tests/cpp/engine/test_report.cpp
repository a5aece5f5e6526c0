/*
 * Tests the report side of validation: parsing and naming profiles, folding rule findings into a
 * failure sink, finishing a report, rendering it as text and JSON, error texts and their
 * classification, and lossy UTF-8 conversion. Findings flow from RuleFailure lists or
 * RepeatedFailures through aggregate_failures into a ValidationFailures sink. finish_report then
 * turns that sink into a ValidationReport, which display_text and to_json render. Each test builds
 * its own sink, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include "engine/error.hpp"
#include "engine/json.hpp"
#include "engine/report.hpp"
#include "engine/text.hpp"

using namespace vaskel;

// Parsing ignores case and surrounding spaces, takes "/", "-" or "_" between the parts or none at
// all, and accepts a bare short code such as "2b".
TEST(ProfileParser, AcceptsTheUsualSpellings) {
    const std::pair<const char*, ValidationProfile> accepted[] = {
        {"PDF/A-1b", ValidationProfile::PdfA1b}, {"pdfa-2u", ValidationProfile::PdfA2u},
        {"PDFA_3A", ValidationProfile::PdfA3a},  {"2b", ValidationProfile::PdfA2b},
        {"  ua1 ", ValidationProfile::PdfUa1},   {"PDF/UA-1", ValidationProfile::PdfUa1},
        {"pdfua1", ValidationProfile::PdfUa1},   {"  PDF/A-2U ", ValidationProfile::PdfA2u},
        {"1A", ValidationProfile::PdfA1a},       {"pdf/a-3u", ValidationProfile::PdfA3u},
    };
    for (const auto& [text, profile] : accepted) {
        auto parsed = profile_from_str(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, profile) << text;
    }
}

// Each rejected spelling, including the empty string and " 2 b x" with inner spaces, must report
// the caller's text unchanged after the fixed prefix.
TEST(ProfileParser, RejectsAndKeepsTheCallersText) {
    for (const char* text : {"PDF/A-4", "pdfa1", "ua2", "A-1b", "pdfa", "pdfx", "", "ua", "pdfua", " 2 b x"}) {
        auto parsed = profile_from_str(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().message(), std::string("unknown validation profile: ") + text);
    }
}

TEST(ProfileTexts, DisplayAndShortCodes) {
    EXPECT_EQ(display_text(ValidationProfile::PdfA2b), "PDF/A-2b");
    EXPECT_EQ(display_text(ValidationProfile::PdfUa1), "PDF/UA-1");
    EXPECT_EQ(short_code(ValidationProfile::PdfA3u), "3u");
    // Every profile's short code must parse back to that same profile, so short codes and the
    // parser cannot drift apart.
    for (auto profile : all_profiles) EXPECT_EQ(profile_from_str(short_code(profile)).value(), profile);
}

namespace {

// Builds a finding with the given text and, when a number is given, an object with that number and
// generation 0.
RuleFailure finding(const char* text, std::optional<std::uint32_t> object = std::nullopt) {
    RuleFailure f{text, std::nullopt};
    if (object) f.object_id = PdfObjectId{*object, 0};
    return f;
}

}  // namespace

TEST(Aggregation, KeepsTheObjectOnlyForIdenticalInstances) {
    struct Case {
        std::vector<RuleFailure> instances;
        std::optional<std::uint32_t> expected_object;
    };
    // Only the first case keeps object 4, because every instance names it. Differing objects,
    // differing texts, or one instance without an object all drop it. The entry's message is
    // always the first instance's text, "a".
    const Case cases[] = {
        {{finding("a", 4), finding("a", 4), finding("a", 4)}, 4},
        {{finding("a", 4), finding("a", 5), finding("a", 6)}, std::nullopt},
        {{finding("a", 4), finding("b", 4)}, std::nullopt},
        {{finding("a", 4), finding("a")}, std::nullopt},
        {{finding("a")}, std::nullopt},
    };
    // Each case is fed both as a listed span and as counted repeats. Both sinks must hold one
    // entry whose failed_checks equals the number of instances, for example 3 for the first case.
    for (const Case& c : cases) {
        // Counted repeats aggregate exactly like the listed instances.
        RepeatedFailures repeated;
        for (const RuleFailure& instance : c.instances) repeated.push_back(instance);
        ValidationFailures listed_sink, repeated_sink;
        aggregate_failures(c.instances, "PDFA1B-X-001", listed_sink);
        aggregate_failures(repeated, "PDFA1B-X-001", repeated_sink);
        for (const ValidationFailures* sink : {&listed_sink, &repeated_sink}) {
            ASSERT_EQ(sink->entries.size(), 1u);
            EXPECT_EQ(sink->entries[0].message, "a");
            EXPECT_EQ(sink->entries[0].category, FailureCategory::Conformance);
            EXPECT_EQ(sink->failed_checks, c.instances.size());
            if (c.expected_object) {
                ASSERT_TRUE(sink->entries[0].object_id);
                EXPECT_EQ(sink->entries[0].object_id->object_number, *c.expected_object);
            } else {
                EXPECT_FALSE(sink->entries[0].object_id);
            }
        }
    }
}

// distinct() keeps one entry per text-and-object pair in first-seen order: b on 7, a on 7, then b
// without an object. size() still counts every push, 3 × 1000 = 3000.
TEST(Aggregation, RepeatedFindingsAreStoredOnce) {
    RepeatedFailures repeated;
    for (int i = 0; i < 1000; ++i) {
        repeated.push_back(finding("b", 7));
        repeated.push_back(finding("a", 7));
        repeated.push_back(finding("b"));
    }
    EXPECT_EQ(repeated.size(), 3000u);
    ASSERT_EQ(repeated.distinct().size(), 3u);  // the same text with and without an object differs
    EXPECT_EQ(repeated.distinct()[0].description, "b");
    EXPECT_EQ(repeated.distinct()[1].description, "a");
    EXPECT_FALSE(repeated.distinct()[2].object_id);
    // A count of zero adds neither an instance nor a distinct entry. A count of 5 for an existing
    // pair raises size() to 3005 but leaves three distinct entries.
    repeated.push_back(finding("c"), 0);  // no instance: nothing
    repeated.push_back(finding("a", 7), 5);
    EXPECT_EQ(repeated.size(), 3005u);
    EXPECT_EQ(repeated.distinct().size(), 3u);
}

// An empty span and an empty RepeatedFailures must add no entry and no failed check through any of
// the three aggregation entry points.
TEST(Aggregation, EmptyListAddsNothing) {
    ValidationFailures sink;
    aggregate_failures(std::span<const RuleFailure>{}, "PDFA1B-X-001", sink);
    aggregate_failures(RepeatedFailures{}, "PDFA1B-X-001", sink);
    aggregate_failures_with_location(std::span<const RuleFailure>{}, "PDFA1B-X-001", "direct profile", sink);
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(sink.failed_checks, 0u);
}

TEST(Aggregation, LocationPrefixesOnlyFindingsWithoutObject) {
    ValidationFailures sink;
    const RuleFailure without[] = {finding("bad profile")};
    const RuleFailure with[] = {finding("bad profile", 9)};
    // The location is prefixed as "direct profile: " only when a finding has no object. A finding
    // on object 9 keeps its bare text.
    aggregate_failures_with_location(without, "R", "direct profile", sink);
    aggregate_failures_with_location(with, "R", "direct profile", sink);
    EXPECT_EQ(sink.entries[0].message, "direct profile: bad profile");
    EXPECT_EQ(sink.entries[1].message, "bad profile");
}

TEST(Aggregation, FailedChecksSaturate) {
    ValidationFailures sink;
    // Starting one below the maximum, two pushes must stop at the maximum rather than wrap around
    // to a small count.
    sink.failed_checks = std::numeric_limits<std::uint64_t>::max() - 1;
    sink.push(failure("R", "m", std::nullopt, FailureCategory::Metadata));
    sink.push(failure("R", "m", std::nullopt, FailureCategory::Metadata));
    EXPECT_EQ(sink.failed_checks, std::numeric_limits<std::uint64_t>::max());
}

TEST(FinishReport, RewritesSortsAndCounts) {
    ValidationFailures sink;
    sink.push(failure("PDFA1B-XYZ-001", "first", std::nullopt, FailureCategory::Conformance));
    sink.push(failure("PDFA1B-ABC-002", "abc", PdfObjectId{3, 1}, FailureCategory::Metadata));
    sink.push(failure("PDFA1A-XYZ-001", "second", std::nullopt, FailureCategory::Conformance));
    sink.push(failure("PDFA1B", "short", std::nullopt, FailureCategory::Conformance));
    sink.push(failure("PDFUA1-Q-001", "ua", std::nullopt, FailureCategory::Conformance));
    sink.add_checks(2);

    // For PDF/A-2b, both PDFA1B-XYZ-001 and PDFA1A-XYZ-001 are rewritten to PDFA2B-XYZ-001.
    // "PDFA1B" has no suffix and is left as it is, and PDFUA1 ids are untouched. Sorting is by id,
    // and equal ids keep push order, so "first" comes before "second". Four distinct ids fail out
    // of 144 rules, leaving 140 passed. The five pushes plus add_checks(2) give 7 failed checks.
    const ValidationReport report = finish_report(ValidationProfile::PdfA2b, PdfDocument{}, std::nullopt, sink, 0);
    std::vector<std::string> ids;
    for (const auto& f : report.failures) ids.push_back(f.rule_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"PDFA1B", "PDFA2B-ABC-002", "PDFA2B-XYZ-001", "PDFA2B-XYZ-001",
                                             "PDFUA1-Q-001"}));
    EXPECT_EQ(report.failures[2].message, "first");
    EXPECT_EQ(report.failures[3].message, "second");
    EXPECT_EQ(report.rules.total, 144u);
    EXPECT_EQ(report.rules.failed, 4u);
    EXPECT_EQ(report.rules.passed, 140u);
    EXPECT_EQ(report.checks.failed, 7u);
    EXPECT_FALSE(report.is_compliant);
}

TEST(FinishReport, KeepsIdsForPdfA1AndUa) {
    // For PDF/A-1a, PDF/A-1b and PDF/UA-1 the PDFA1B prefix is kept as pushed.
    for (auto profile : {ValidationProfile::PdfA1a, ValidationProfile::PdfA1b, ValidationProfile::PdfUa1}) {
        ValidationFailures sink;
        sink.push(failure("PDFA1B-HEADER-001", "m", std::nullopt, FailureCategory::Conformance));
        EXPECT_EQ(finish_report(profile, PdfDocument{}, std::nullopt, sink, 0).failures[0].rule_id, "PDFA1B-HEADER-001");
    }
}

TEST(FinishReport, RuleTotalsPerProfile) {
    // The totals follow the order of all_profiles. An empty sink must count every rule as passed
    // and make the report compliant.
    const std::uint64_t totals[] = {134, 140, 144, 154, 146, 146, 156, 148, 104};
    for (std::size_t i = 0; i < std::size(all_profiles); ++i) {
        const auto report = finish_report(all_profiles[i], PdfDocument{}, std::nullopt, ValidationFailures{}, 0);
        EXPECT_EQ(report.rules.total, totals[i]);
        EXPECT_EQ(report.rules.passed, totals[i]);
        EXPECT_TRUE(report.is_compliant);
    }
}

TEST(ReportText, DisplayAndJson) {
    ValidationFailures sink;
    sink.push(failure("PDFA1B-HEADER-001", "bad \"header\"", PdfObjectId{12, 0}, FailureCategory::Conformance));
    sink.push(failure("PDFA1B-XMP-001", "no xmp", std::nullopt, FailureCategory::Metadata));
    PdfDocument document;
    document.version = "1.7";
    document.page_count = 2;
    document.object_count = 9;
    // Two failures against the 144 rules of PDF/A-2b give 142 passed. The ids are rewritten to
    // PDFA2B, and the object is shown as number then generation.
    auto report = finish_report(ValidationProfile::PdfA2b, document, std::filesystem::path("dir/a\xff.pdf"), sink, 0);
    EXPECT_EQ(display_text(report),
              "PDF/A validation\n"
              "Profile: PDF/A-2b\n"
              "Result: failed\n"
              "Rules: 142 passed, 2 failed, 144 total\n"
              "Checks: 2 failed\n"
              "Document: PDF 1.7, 2 page(s), 9 object(s)\n"
              "[PDFA2B-HEADER-001] Conformance: bad \"header\" (object 12 0)\n"
              "[PDFA2B-XMP-001] Metadata: no xmp\n");
    // The JSON carries the path's invalid byte as U+FFFD, escapes the quotes in the message, and
    // writes null for a missing object.
    EXPECT_EQ(to_json(report),
              "{\"file\":\"dir/a\xEF\xBF\xBD.pdf\",\"profile\":\"2b\",\"compliant\":false,"
              "\"rules\":{\"total\":144,\"passed\":142,\"failed\":2},\"checks\":{\"failed\":2},"
              "\"failures\":[{\"rule\":\"PDFA2B-HEADER-001\",\"message\":\"bad \\\"header\\\"\","
              "\"object_id\":{\"object_number\":12,\"generation\":0},\"category\":\"conformance\"},"
              "{\"rule\":\"PDFA2B-XMP-001\",\"message\":\"no xmp\",\"object_id\":null,\"category\":\"metadata\"}]}");

    // Without a source the "file" key is left out entirely, and an empty failure list is still
    // written as an empty array.
    report.source.reset();
    report.failures.clear();
    EXPECT_EQ(to_json(report).find("\"file\""), std::string::npos);
    EXPECT_NE(to_json(report).find("\"failures\":[]"), std::string::npos);
}

TEST(ErrorMessages, ExactTextsAndClassification) {
    struct Case {
        PdfError error;
        const char* message;
        bool limit;
    };
    pdf::ReaderError memory{pdf::ReaderErrorKind::MemoryLimit, "limit exceeded"};
    pdf::ReaderError syntax{pdf::ReaderErrorKind::Syntax, "no PDF header"};
    // limit is true exactly when the error must classify as a safety limit. A reader error counts
    // as one only for MemoryLimit; the same parse wrapper around a Syntax error classifies as a
    // parser error.
    const Case cases[] = {
        {PdfError::input_too_large(11, 10), "input is 11 bytes, exceeding the 10-byte limit", true},
        {PdfError::parse(syntax), "PDF parser rejected the input: no PDF header", false},
        {PdfError::parse(memory), "PDF parser rejected the input: limit exceeded", true},
        {PdfError::too_many_objects(3, 0), "PDF contains 3 objects, exceeding the 0-object limit", true},
        {PdfError::reference_depth(256), "reference chain exceeds the configured depth of 256", true},
        {PdfError::unexpected_object("missing indirect object"),
         "required object has an unexpected type: missing indirect object", false},
        {PdfError::table_grid_limit(5, 6, 1, 2, 3),
         "table grid dimensions 5x6 violate configured limits: at most 1 rows, 2 columns, and 3 cells", true},
        {PdfError::form_invocation_limit(7), "Form XObject invocations exceed the configured limit of 7", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(ValidationError::from_pdf(c.error).classify(),
                  c.limit ? ValidationErrorKind::SafetyLimit : ValidationErrorKind::Parser)
            << c.message;
    }
    EXPECT_EQ(ValidationError::missing_profile_declaration().classify(), ValidationErrorKind::Profile);
    EXPECT_EQ(ValidationError::invalid_profile_declaration("x").message(),
              "document has an invalid validation profile declaration: x");
    // The I/O error message appends the system's text for the error code after "could not read
    // input: ".
    const auto io = ValidationError::input_io(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(io.is_not_found());
    EXPECT_EQ(io.message(), "could not read input: No such file or directory");
}

// Well-formed UTF-8 passes through unchanged, and each maximal invalid subsequence becomes one
// U+FFFD. E2 82 is a valid but truncated start, so it is one subsequence. ED A0 80 encodes a
// surrogate, so every byte is replaced separately, giving three replacements.
TEST(Text, Utf8LossyReplacesMaximalInvalidSubsequences) {
    EXPECT_EQ(utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // format fills each {} in order from its arguments, here an integer and a std::string.
    EXPECT_EQ(format("{} of {}", 3, std::string("x")), "3 of x");
}
