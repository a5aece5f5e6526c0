/*
 * Turns the document-feature and action summaries into failures in `sink`, with one entry point
 * for each rule family. PDF/A-1 gets two single catalog-level failures, and
 * validate_pdf_specifications adds its embedded-file rule. PDF/A-2 and PDF/A-3 get one aggregate
 * per filled list, with part 3 handled apart from the other parts. PDF/UA gets aggregates without
 * a location. Empty lists never add anything.
 */
#include "document/document.hpp"

namespace vaskel {

namespace {

// The empty check means a rule with no findings adds no entry to the sink.
void aggregate(const std::vector<RuleFailure>& list, std::string_view rule_id, ValidationFailures& sink) {
    if (!list.empty()) aggregate_failures(list, rule_id, sink);
}

// Passes std::nullopt as the location, so the aggregated failure carries no location.
void aggregate_without_location(const std::vector<RuleFailure>& list, std::string_view rule_id,
                                ValidationFailures& sink) {
    if (!list.empty()) aggregate_failures_with_location(list, rule_id, std::nullopt, sink);
}

}  // namespace

void validate_document_features(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                const ActionSummary& actions, ValidationFailures& sink) {
    constexpr FailureCategory conformance = FailureCategory::Conformance;
    // PDF/A-1 returns after its two catalog checks, so none of the part 2 and part 3 lists are
    // reported even when they are filled.
    if (is_pdfa1(profile)) {
        if (summary.contains_embedded_files_name) {
            sink.push(failure("PDFA1B-NAMES-EMBEDDED-FILES-001",
                              "the catalog Names dictionary contains an EmbeddedFiles entry", summary.catalog_id,
                              conformance));
        }
        if (summary.contains_optional_content) {
            sink.push(failure("PDFA1B-OPTIONAL-CONTENT-001", "the document catalog contains an OCProperties entry",
                              summary.catalog_id, conformance));
        }
        return;
    }
    // Any profile that is neither PDF/A-1 nor PDF/A-2 or 3, such as a PDF/UA profile, adds nothing
    // here.
    if (!is_pdfa2_or_3(profile)) return;
    aggregate(summary.invalid_page_boundaries, "PDFA1B-PAGE-BOUNDARY-001", sink);
    aggregate(summary.pages_with_pres_steps, "PDFA1B-PRES-STEPS-001", sink);
    aggregate(summary.catalog_with_requirements, "PDFA1B-CATALOG-REQUIREMENTS-001", sink);
    aggregate(summary.catalog_with_alternate_presentations, "PDFA1B-ALTERNATE-PRESENTATIONS-001", sink);
    aggregate(summary.catalog_with_needs_rendering, "PDFA1B-CATALOG-NEEDS-RENDERING-001", sink);
    aggregate(summary.permissions_with_invalid_keys, "PDFA1B-PERMS-ENTRIES-001", sink);
    aggregate(summary.acro_forms_with_xfa, "PDFA1B-ACROFORM-XFA-001", sink);
    aggregate(summary.optional_content_missing_names, "PDFA1B-OPTIONAL-CONTENT-NAME-001", sink);
    aggregate(summary.optional_content_duplicate_names, "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", sink);
    aggregate(summary.optional_content_invalid_orders, "PDFA1B-OPTIONAL-CONTENT-ORDER-001", sink);
    aggregate(summary.optional_content_as_entries, "PDFA1B-OPTIONAL-CONTENT-AS-001", sink);
    aggregate(summary.signature_refs_with_digest_keys, "PDFA1B-SIGNATURE-REFERENCE-001", sink);
    aggregate(summary.file_specs_missing_f_or_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001", sink);
    // Catalog file specifications and action file specifications report under the same rule id
    // through two separate aggregate calls.
    aggregate(actions.file_specs_missing_f_or_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001", sink);
    // Part 3 checks the MIME type, the AF relationship and the association of embedded files.
    // Every other part that reaches this point checks instead that embedded files are PDF/A.
    if (pdfa_part(profile) == 3) {
        aggregate(summary.embedded_files_with_invalid_mime, "PDFA1B-EMBEDDED-FILE-MIME-001", sink);
        aggregate(summary.file_specs_missing_af_relationship, "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", sink);
        aggregate(summary.file_specs_not_associated, "PDFA1B-FILE-SPEC-ASSOCIATION-001", sink);
    } else {
        aggregate(summary.embedded_files_not_pdfa, "PDFA1B-EMBEDDED-FILE-PDFA-001", sink);
    }
}

void validate_pdf_specifications(ValidationProfile profile, const DocumentFeatureSummary& summary,
                                 const ActionSummary& actions, ValidationFailures& sink) {
    if (!is_pdfa1(profile)) return;
    // The catalog list is copied, then the action list is appended after it, so both sources go
    // into a single aggregate call for this rule.
    std::vector<RuleFailure> specifications = summary.file_specs_with_embedded_files;
    specifications.insert(specifications.end(), actions.file_specs_with_embedded_files.begin(),
                          actions.file_specs_with_embedded_files.end());
    aggregate(specifications, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", sink);
}

// No profile is checked here, so the caller must call this only for PDF/UA.
void validate_pdfua_document_features(const DocumentFeatureSummary& summary, const ActionSummary& actions,
                                      ValidationFailures& sink) {
    aggregate_without_location(summary.optional_content_missing_names, "PDFUA1-OPTIONAL-CONTENT-NAME-001", sink);
    aggregate_without_location(summary.optional_content_as_entries, "PDFUA1-OPTIONAL-CONTENT-AS-001", sink);
    aggregate_without_location(summary.file_specs_missing_or_empty_f_or_uf, "PDFUA1-FILE-SPEC-F-AND-UF-001", sink);
    aggregate_without_location(actions.file_specs_missing_or_empty_f_or_uf, "PDFUA1-FILE-SPEC-F-AND-UF-001", sink);
}

}  // namespace vaskel
