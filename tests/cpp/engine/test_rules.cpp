// The rule table: well-formed unique ids, family-consistent profile sets, and
// the per-profile counts the reports use.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "engine/json.hpp"
#include "engine/report.hpp"
#include "engine/rules.hpp"

using namespace vaskel;

TEST(RuleTable, IdsAreUniqueWellFormedAndMatchTheirProfiles) {
    const std::regex shape("PDF(A1A|A1B|UA1)-[A-Za-z0-9-]+-[0-9]{3}");
    std::set<std::string_view> seen;
    for (std::span<const RuleSpec> area : rule_table()) {
        for (const RuleSpec& rule : area) {
            SCOPED_TRACE(std::string(rule.id));
            EXPECT_TRUE(std::regex_match(std::string(rule.id), shape));
            EXPECT_TRUE(seen.insert(rule.id).second) << "listed twice";
            EXPECT_NE(rule.profiles.bits, 0);
            // PDF/UA ids belong to PDF/UA-1 alone, PDF/A ids never to it; the
            // PDFA1A ids are the a levels' own.
            const bool pdfua = rule.id.starts_with("PDFUA1-");
            EXPECT_EQ(rule.profiles.contains(ValidationProfile::PdfUa1), pdfua);
            if (pdfua) {
                EXPECT_EQ(rule.profiles, profiles::pdfua1);
            }
            if (rule.id.starts_with("PDFA1A-")) {
                EXPECT_FALSE(rule.profiles.contains(ValidationProfile::PdfA1b));
                EXPECT_FALSE(rule.profiles.contains(ValidationProfile::PdfA2b));
                EXPECT_FALSE(rule.profiles.contains(ValidationProfile::PdfA3b));
            }
            EXPECT_EQ(find_rule(rule.id), &rule);
        }
    }
    EXPECT_EQ(find_rule("PDFA1B-NO-SUCH-RULE-001"), nullptr);
}

TEST(RuleTable, TalliesCountReportedIdsOnce) {
    // Under PDF/A-2 and 3 the PDF/A-1 ids are rewritten, so a rule listed as
    // PDFA1A- and PDFA1B- for one profile would count once; the table's rows
    // for one profile never collide that way.
    for (ValidationProfile profile : all_profiles) {
        std::set<std::string> reported;
        std::size_t rows = 0;
        for (std::span<const RuleSpec> area : rule_table()) {
            for (const RuleSpec& rule : area) {
                if (!rule.profiles.contains(profile)) continue;
                ++rows;
                reported.insert(reported_rule_id(profile, rule.id));
            }
        }
        const RuleTally tally = tally_rules(profile);
        EXPECT_EQ(tally.rules, reported.size()) << display_text(profile);
        EXPECT_EQ(tally.rules, rows) << display_text(profile);
        EXPECT_LE(tally.not_checked, tally.rules);
    }
}

TEST(RuleTable, TotalsAgainstTheReportedTotals) {
    // The reports give each profile a fixed rule total. The table reproduces
    // it for PDF/A-1b and PDF/UA-1; for the other profiles it lists more
    // rules than the fixed totals count (the second column), a difference
    // nobody has traced to particular rules yet. A change to the table shows
    // here.
    struct Row {
        ValidationProfile profile;
        std::size_t extra;
    };
    const Row rows[] = {
        {ValidationProfile::PdfA1b, 0}, {ValidationProfile::PdfA1a, 1},  {ValidationProfile::PdfA2b, 10},
        {ValidationProfile::PdfA2a, 9}, {ValidationProfile::PdfA2u, 10}, {ValidationProfile::PdfA3b, 10},
        {ValidationProfile::PdfA3a, 9}, {ValidationProfile::PdfA3u, 10}, {ValidationProfile::PdfUa1, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tally_rules(row.profile).rules, rule_total(row.profile) + row.extra) << display_text(row.profile);
    }
}

TEST(RuleTable, NotCheckedRulesLeaveReportsOpen) {
    ValidationFailures none;
    const ValidationReport open = finish_report(ValidationProfile::PdfA2b, PdfDocument{}, std::nullopt, none, 5);
    EXPECT_FALSE(open.is_compliant);
    EXPECT_EQ(open.rules.not_checked, 5u);
    EXPECT_EQ(open.rules.passed + open.rules.failed + open.rules.not_checked, open.rules.total);
    EXPECT_EQ(display_text(open).substr(0, display_text(open).find("Checks:")),
              "PDF/A validation\n"
              "Profile: PDF/A-2b\n"
              "Result: not established: no failures, but 5 rule(s) of the profile are not checked yet\n"
              "Rules: 139 passed, 0 failed, 5 not checked, 144 total\n");
    EXPECT_NE(to_json(open).find("\"compliant\":false,\"rules\":{\"total\":144,\"passed\":139,\"failed\":0,"
                                 "\"not_checked\":5}"),
              std::string::npos);

    ValidationFailures one;
    one.push(failure("PDFA1B-HEADER-001", "m", std::nullopt, FailureCategory::Conformance));
    const ValidationReport failed = finish_report(ValidationProfile::PdfA2b, PdfDocument{}, std::nullopt, one, 5);
    EXPECT_EQ(failed.rules.passed, 138u);
    EXPECT_NE(display_text(failed).find("Result: failed\n"), std::string::npos);

    // Counts never wrap when failures and unchecked rules exceed the total.
    const ValidationReport over = finish_report(ValidationProfile::PdfA2b, PdfDocument{}, std::nullopt, one, 500);
    EXPECT_EQ(over.rules.passed, 0u);
}
