/*
 * Tests collect_validation_failures and finish_report. They build one set of facts that passes
 * under every profile in all_profiles, then spoil facts one at a time and check which rule ids,
 * messages and object ids come back. passing_document and passing_summary return fresh values, so
 * each case changes only its own copy. rule_ids flattens a result into ids in reported order, and
 * exhaustive fixes Exhaustive mode with no stage bound. collect_validation_failures keeps the
 * PDFA1B-, PDFA1A- or PDFUA1- ids under every profile; only finish_report rewrites them into the
 * profile's own prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rule_driver.hpp"

using namespace vaskel;

namespace {

// Facts of a document that passes every rule the driver evaluates under
// `profile`, whose identification its XMP declares.
PdfDocument passing_document(ValidationProfile profile = ValidationProfile::PdfA2b) {
    PdfDocument document;
    XmpMetadata xmp;
    xmp.pdfa_identification_present = true;
    // PdfUa1 has no PDF/A part of its own, so its XMP declares part "1" with conformance "B".
    // Every PDF/A profile declares the part from pdfa_part and the one-character level from
    // pdfa_level, matching what the PDF/A identification rule expects for that profile.
    xmp.pdfa_parts = {profile == ValidationProfile::PdfUa1 ? "1" : std::to_string(pdfa_part(profile))};
    xmp.pdfa_conformances = {profile == ValidationProfile::PdfUa1 ? "B" : std::string(1, pdfa_level(profile))};
    // The PDF/UA identification and dc:title are set under every profile, so one document
    // satisfies both branches; the "PDF/UA identification" and "title" spoils rely on the PDF/A
    // branch ignoring them.
    xmp.pdfua_identification_present = true;
    xmp.pdfua_parts = {"1"};
    xmp.dc_title_present = true;
    xmp.actual_encoding_is_utf8 = true;
    document.xmp = xmp;
    document.version = "1.7";
    document.catalog_present = true;
    document.catalog_reference = PdfObjectId{1, 0};
    document.catalog_metadata = CatalogMetadataStream{true, true, true, true, false};
    document.xmp_object = PdfObjectId{4, 0};
    // The trailer ID appears twice, as the document's pair and as the summary's last_trailer_id,
    // and the "trailer id" spoil must clear both before PDFA1B-TRAILER-ID-001 fires.
    document.trailer_id = std::vector<std::string>{"a", "a"};
    return document;
}

InspectionSummary passing_summary() {
    InspectionSummary summary;
    summary.header.has_valid_header = true;
    summary.header.has_valid_pdfa23_header = true;
    summary.header.has_binary_comment = true;
    summary.header.last_trailer_id = "aa";
    // Equal to the document's catalog_reference {1, 0}. The viewer-preferences rule reports this
    // id when no ViewerPreferences object id is known.
    summary.document_features.catalog_id = PdfObjectId{1, 0};
    summary.document_features.viewer_preferences_is_dictionary = true;
    // display_doc_title must be exactly true: false or an empty optional fails
    // PDFUA1-VIEWER-PREFERENCES-001, as the cases further down show.
    summary.document_features.display_doc_title = true;
    // Tagged: marked, with a structure tree root.
    summary.document_features.mark_info_is_dictionary = true;
    summary.document_features.marked = true;
    summary.document_features.struct_tree_root_present = true;
    summary.document_features.struct_tree_root_valid = true;
    return summary;
}

// Keeps order and duplicates, so comparing against a vector also checks the order in which the
// driver reported rules.
std::vector<std::string> rule_ids(const ValidationFailures& failures) {
    std::vector<std::string> ids;
    for (const ValidationFailure& failure : failures.entries) ids.push_back(failure.rule_id);
    return ids;
}

ValidationFailures exhaustive(const PdfDocument& document, const InspectionSummary& summary,
                              ValidationProfile profile) {
    // No InspectionStage: exhaustive mode is not bounded by a stage.
    return collect_validation_failures(document, summary, profile, ValidationMode::Exhaustive, std::nullopt);
}

}  // namespace

// The passing facts pass because the driver reads them: spoiling any one of
// them fails exactly its rule, in every profile that has the rule.
TEST(RuleDriver, PassingFactsPassAndEachSpoiledFactFailsItsRule) {
    // One fact to break, with the rule it must fail under a PDF/A profile and under PdfUa1; a
    // nullptr column asserts that the branch stays silent.
    struct Spoil {
        const char* name;
        void (*apply)(PdfDocument&, InspectionSummary&);
        const char* pdfa_rule;   // nullptr: no PDF/A rule reads the fact
        const char* pdfua_rule;  // nullptr: no PDF/UA rule reads it
    };
    const Spoil spoils[] = {
        {"header",
         [](PdfDocument&, InspectionSummary& s) {
             // Both header flags are cleared, so this one spoil fails the header rule under every
             // profile in all_profiles.
             s.header.has_valid_header = false;
             s.header.has_valid_pdfa23_header = false;
         },
         "PDFA1B-HEADER-001", "PDFUA1-HEADER-001"},
        {"binary comment", [](PdfDocument&, InspectionSummary& s) { s.header.has_binary_comment = false; },
         "PDFA1B-HEADER-BINARY-COMMENT-001", nullptr},
        {"trailer id",
         [](PdfDocument& d, InspectionSummary& s) {
             // Clearing only one of the two trailer-ID facts is not what this row exercises; both
             // go so that the rule sees no ID at all.
             d.trailer_id.reset();
             s.header.last_trailer_id.reset();
         },
         "PDFA1B-TRAILER-ID-001", nullptr},
        {"catalog", [](PdfDocument& d, InspectionSummary&) { d.catalog_present = false; }, "PDFA1B-CATALOG-001",
         nullptr},
        {"metadata filter", [](PdfDocument& d, InspectionSummary&) { d.catalog_metadata.has_filter = true; },
         "PDFA1B-METADATA-FILTER-001", nullptr},
        {"PDF/A identification", [](PdfDocument& d, InspectionSummary&) { d.xmp->pdfa_identification_present = false; },
         "PDFA1B-ID-SCHEMA-001", nullptr},
        {"PDF/UA identification",
         [](PdfDocument& d, InspectionSummary&) { d.xmp->pdfua_identification_present = false; }, nullptr,
         "PDFUA1-ID-SCHEMA-001"},
        {"title", [](PdfDocument& d, InspectionSummary&) { d.xmp->dc_title_present = false; }, nullptr,
         "PDFUA1-METADATA-TITLE-001"},
        {"viewer preferences",
         [](PdfDocument&, InspectionSummary& s) { s.document_features.display_doc_title = false; }, nullptr,
         "PDFUA1-VIEWER-PREFERENCES-001"},
    };
    for (ValidationProfile profile : all_profiles) {
        SCOPED_TRACE(short_code(profile));
        // A baseline for each profile: the unspoiled facts give no failure, so any id seen below
        // comes from the spoil alone.
        EXPECT_TRUE(exhaustive(passing_document(profile), passing_summary(), profile).empty());
        // The profile picks the column: PdfUa1 checks pdfua_rule, and every other profile checks
        // pdfa_rule.
        const bool pdfua = profile == ValidationProfile::PdfUa1;
        for (const Spoil& spoil : spoils) {
            SCOPED_TRACE(spoil.name);
            // Fresh copies for each spoil, so one spoil never leaks into the next.
            PdfDocument document = passing_document(profile);
            InspectionSummary summary = passing_summary();
            spoil.apply(document, summary);
            const char* expected = pdfua ? spoil.pdfua_rule : spoil.pdfa_rule;
            const std::vector<std::string> ids = rule_ids(exhaustive(document, summary, profile));
            if (expected == nullptr) {
                // An expected nullptr means the branch does not read the fact; the result must be
                // empty, not just lack some id.
                EXPECT_TRUE(ids.empty());
            } else {
                // Exactly one id: spoiling one fact must not also trip a neighbouring rule.
                EXPECT_EQ(ids, std::vector<std::string>{expected});
            }
        }
    }
}

TEST(RuleDriver, EncryptionFailsEveryPdfaProfileAndStandsAloneWithoutContent) {
    PdfDocument document = passing_document(ValidationProfile::PdfA2u);
    document.encrypted = true;
    InspectionSummary summary = passing_summary();
    // Drops the binary comment so that a second, unrelated failure shows whether encryption masks
    // other rules while content is still readable. Here it does not.
    summary.header.has_binary_comment = false;

    const ValidationFailures decrypted = exhaustive(document, summary, ValidationProfile::PdfA2u);
    // Encryption comes first. The message still names PDF/A-1b under PdfA2u because
    // collect_validation_failures does not rewrite the ids or messages.
    EXPECT_EQ(rule_ids(decrypted),
              (std::vector<std::string>{"PDFA1B-ENCRYPTION-001", "PDFA1B-HEADER-BINARY-COMMENT-001"}));
    EXPECT_EQ(decrypted.entries[0].message, "PDF/A-1b does not permit encryption");
    EXPECT_EQ(decrypted.entries[0].object_id, std::nullopt);

    // With the encrypted content unavailable, the driver reports encryption alone. The missing
    // catalog and binary comment add nothing, and failed_checks counts 1 in both Exhaustive and
    // Lazy mode.
    document.encrypted_content_unavailable = true;
    document.catalog_present = false;
    for (ValidationProfile profile : all_profiles) {
        // PdfUa1 has its own encryption rule, tested separately, so it is left out here.
        if (profile == ValidationProfile::PdfUa1) continue;
        for (ValidationMode mode : {ValidationMode::Exhaustive, ValidationMode::Lazy}) {
            const ValidationFailures failures = collect_validation_failures(document, summary, profile, mode, std::nullopt);
            EXPECT_EQ(rule_ids(failures), std::vector<std::string>{"PDFA1B-ENCRYPTION-001"});
            EXPECT_EQ(failures.failed_checks, 1u);
        }
    }
}

TEST(RuleDriver, AccessibilityPermissionFollowsBitTen) {
    struct Case {
        bool encrypted;
        std::optional<std::uint64_t> permissions;
        bool fails;
    };
    // /P bits are counted from 1, so bit 10 has value 0x200. 0xFFFFFFFC has it set and passes.
    // -3904 as two's complement ends in 0xF0C0, where 0x200 is clear, so it fails. An encrypted
    // document without /P fails too. An unencrypted one passes with no /P at all.
    const Case cases[] = {
        {true, 0xFFFFFFFCu, false},
        {true, static_cast<std::uint64_t>(std::int64_t{-3904}), true},
        {true, std::nullopt, true},
        {false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        PdfDocument document = passing_document();
        document.encrypted = c.encrypted;
        document.encryption_permissions = c.permissions;
        // Set in every case; a failure must report this encryption dictionary object, not the
        // catalog.
        document.encryption_dictionary_object = PdfObjectId{9, 0};
        const ValidationFailures failures = exhaustive(document, passing_summary(), ValidationProfile::PdfUa1);
        if (!c.fails) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        // ASSERT rather than EXPECT, so the entries[0] reads below never run on an empty result.
        ASSERT_EQ(failures.entries.size(), 1u);
        EXPECT_EQ(failures.entries[0].rule_id, "PDFUA1-ENCRYPTION-P-001");
        EXPECT_EQ(failures.entries[0].message,
                  "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set");
        EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{9, 0}));
    }
}

TEST(RuleDriver, MissingCatalogNamesTheRootReference) {
    PdfDocument document = passing_document(ValidationProfile::PdfA1b);
    document.catalog_present = false;
    // Deliberately differs from the summary's catalog_id {1, 0}. The reported object {7, 0} shows
    // that the rule takes the trailer's Root reference.
    document.catalog_reference = PdfObjectId{7, 0};
    const ValidationFailures failures = exhaustive(document, passing_summary(), ValidationProfile::PdfA1b);
    ASSERT_EQ(failures.entries.size(), 1u);
    EXPECT_EQ(failures.entries[0].rule_id, "PDFA1B-CATALOG-001");
    EXPECT_EQ(failures.entries[0].message, "document trailer does not resolve to a Catalog dictionary");
    EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{7, 0}));
    // A PDF/A rule: the PDF/UA branch never reports it.
    for (const ValidationFailure& reported : exhaustive(document, passing_summary(), ValidationProfile::PdfUa1).entries) {
        EXPECT_NE(reported.rule_id, "PDFA1B-CATALOG-001");
    }
}

TEST(RuleDriver, ViewerPreferencesNeedBooleanDisplayDocTitleTrue) {
    struct Case {
        bool is_dictionary;
        std::optional<bool> display_doc_title;
        std::optional<PdfObjectId> viewer_preferences_id;
        bool fails;
        std::optional<PdfObjectId> reported;
    };
    // The rows cover DisplayDocTitle true (passes), false, absent with a known ViewerPreferences
    // object, and a ViewerPreferences entry that is not a dictionary. The report names the
    // ViewerPreferences object when its id is known ({6, 0}), and otherwise the catalog {1, 0}.
    const Case cases[] = {
        {true, true, std::nullopt, false, std::nullopt},
        {true, false, std::nullopt, true, PdfObjectId{1, 0}},
        {true, std::nullopt, PdfObjectId{6, 0}, true, PdfObjectId{6, 0}},
        {false, std::nullopt, std::nullopt, true, PdfObjectId{1, 0}},
    };
    for (const Case& c : cases) {
        InspectionSummary summary = passing_summary();
        summary.document_features.viewer_preferences_is_dictionary = c.is_dictionary;
        summary.document_features.display_doc_title = c.display_doc_title;
        summary.document_features.viewer_preferences_object_id = c.viewer_preferences_id;
        const ValidationFailures failures = exhaustive(passing_document(), summary, ValidationProfile::PdfUa1);
        // No PDF/A rule reads viewer preferences, so PdfA2b passes every row.
        EXPECT_TRUE(exhaustive(passing_document(), summary, ValidationProfile::PdfA2b).empty());
        if (!c.fails) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        ASSERT_EQ(failures.entries.size(), 1u);
        EXPECT_EQ(failures.entries[0].rule_id, "PDFUA1-VIEWER-PREFERENCES-001");
        EXPECT_EQ(failures.entries[0].message,
                  "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true");
        EXPECT_EQ(failures.entries[0].object_id, c.reported);
    }
}

TEST(RuleDriver, PdfaBranchEvaluatesInItsOrder) {
    PdfDocument document = passing_document(ValidationProfile::PdfA1b);
    document.encrypted = true;
    document.catalog_present = false;
    // A default-constructed CatalogMetadataStream fails the metadata-structure rule, not the
    // filter rule.
    document.catalog_metadata = CatalogMetadataStream{};
    InspectionSummary summary = passing_summary();
    summary.header.has_post_eof_data = true;
    summary.header.last_trailer_id.reset();
    document.trailer_id.reset();
    summary.object_limits.out_of_range_integers = {PdfObjectId{3, 0}};
    summary.stream_safety.has_invalid_xref_eol = true;
    // Seven independent failures, listed in the fixed order of the PDF/A branch. Reordering the
    // driver's steps changes this vector.
    EXPECT_EQ(rule_ids(exhaustive(document, summary, ValidationProfile::PdfA1b)),
              (std::vector<std::string>{"PDFA1B-ENCRYPTION-001", "PDFA1B-POST-EOF-DATA-001", "PDFA1B-TRAILER-ID-001",
                                        "PDFA1B-CATALOG-001", "PDFA1B-METADATA-STRUCTURE-001",
                                        "PDFA1B-INTEGER-RANGE-001", "PDFA1B-XREF-EOL-001"}));
}

TEST(RuleDriver, LazyModeStopsAtTheFirstFailingStep) {
    PdfDocument document = passing_document();
    document.catalog_present = false;
    InspectionSummary summary = passing_summary();
    summary.header.has_binary_comment = false;
    summary.header.has_post_eof_data = true;
    // Lazy mode bounded at Fonts. The header step fails first, so evaluation stops before the
    // catalog step is reached.
    const ValidationFailures failures = collect_validation_failures(document, summary, ValidationProfile::PdfA2b,
                                                                    ValidationMode::Lazy, InspectionStage::Fonts);
    // The header step is one step: both header rules, not the catalog rule.
    EXPECT_EQ(rule_ids(failures),
              (std::vector<std::string>{"PDFA1B-HEADER-BINARY-COMMENT-001", "PDFA1B-POST-EOF-DATA-001"}));
}

TEST(RuleDriver, LazyCheckpointsLeaveLaterStepsForLaterStages) {
    InspectionSummary summary = passing_summary();
    summary.stream_safety.has_invalid_indirect_object_syntax = true;
    // Captures summary by reference, so breaking has_valid_header further down affects the last
    // call.
    const auto lazy = [&](ValidationProfile profile, InspectionStage stage) {
        return collect_validation_failures(passing_document(profile), summary, profile, ValidationMode::Lazy, stage);
    };
    for (InspectionStage stage : {InspectionStage::Content, InspectionStage::IccBased, InspectionStage::XObjects,
                                  InspectionStage::Graphics, InspectionStage::Annotations, InspectionStage::Actions,
                                  InspectionStage::Forms}) {
        // At these stages the lazy walk has not yet reached the step that reads the
        // indirect-object syntax flag, so the result stays empty.
        EXPECT_TRUE(lazy(ValidationProfile::PdfA3b, stage).empty()) << static_cast<int>(stage);
    }
    for (InspectionStage stage : {InspectionStage::StreamSafety, InspectionStage::UnicodeNames, InspectionStage::Fonts}) {
        // From StreamSafety onward the syntax step runs, and its rule is the only failure.
        EXPECT_EQ(rule_ids(lazy(ValidationProfile::PdfA3b, stage)),
                  std::vector<std::string>{"PDFA1B-INDIRECT-OBJECT-SYNTAX-001"});
    }
    // The PDF/UA branch has no syntax rules beyond its header rule.
    EXPECT_TRUE(lazy(ValidationProfile::PdfUa1, InspectionStage::Fonts).empty());

    // A document-level failure is found at the first stage already.
    summary.header.has_valid_header = false;
    // Document-level rules run before any checkpoint, so even the Content stage reports the bad
    // header.
    EXPECT_EQ(rule_ids(lazy(ValidationProfile::PdfA1a, InspectionStage::Content)),
              std::vector<std::string>{"PDFA1B-HEADER-001"});
}

TEST(RuleDriver, FinishedReportsNameTheRulesForTheProfile) {
    InspectionSummary summary = passing_summary();
    summary.header.has_binary_comment = false;
    // Under PdfA3b the raw result still carries the PDFA1B- id.
    ValidationFailures failures = exhaustive(passing_document(ValidationProfile::PdfA3b), summary, ValidationProfile::PdfA3b);
    // A rule of the tagged levels shares the PDF/A-3b name as well.
    failures.push(failure("PDFA1A-TAGGED-DOCUMENT-001", "m", std::nullopt, FailureCategory::Conformance));
    const ValidationReport report =
        finish_report(ValidationProfile::PdfA3b, passing_document(), std::nullopt, std::move(failures), 0);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].rule_id, "PDFA3B-HEADER-BINARY-COMMENT-001");
    EXPECT_EQ(report.failures[1].rule_id, "PDFA3B-TAGGED-DOCUMENT-001");
}
