#pragma once
// Profiles, findings, reported failures and the validation report.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/limits.hpp"
#include "engine/model.hpp"

namespace vaskel {

enum class ValidationProfile : std::uint8_t { PdfA1b, PdfA1a, PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u, PdfUa1 };

inline constexpr ValidationProfile all_profiles[] = {
    ValidationProfile::PdfA1b, ValidationProfile::PdfA1a, ValidationProfile::PdfA2b,
    ValidationProfile::PdfA2a, ValidationProfile::PdfA2u, ValidationProfile::PdfA3b,
    ValidationProfile::PdfA3a, ValidationProfile::PdfA3u, ValidationProfile::PdfUa1,
};

struct ParseValidationProfileError {
    std::string input;  // exactly as the caller gave it
    std::string message() const { return "unknown validation profile: " + input; }
};

std::expected<ValidationProfile, ParseValidationProfileError> profile_from_str(std::string_view text);
std::string_view short_code(ValidationProfile profile);    // "1b" ... "ua1"
std::string display_text(ValidationProfile profile);        // "PDF/A-1b" ... "PDF/UA-1"
// PDF/A part number (1 to 3) and level letter ('A', 'B', 'U'); 0 for PDF/UA.
int pdfa_part(ValidationProfile profile);
char pdfa_level(ValidationProfile profile);
bool is_pdfa1(ValidationProfile profile);
bool is_pdfa2_or_3(ValidationProfile profile);
bool requires_tagged_structure(ValidationProfile profile);
std::uint64_t rule_total(ValidationProfile profile);

struct ValidationOptions {
    std::optional<ValidationProfile> profile;
    SafetyLimits limits;
};

// The yes/no answer. `is_compliant` holds only when no failure was found and
// every rule of the profile was checked.
struct ComplianceResult {
    ValidationProfile profile = ValidationProfile::PdfA1b;
    bool is_compliant = false;
    bool failure_found = false;
    std::uint64_t rules_not_checked = 0;
};

enum class FailureCategory : std::uint8_t { Metadata, Conformance };
std::string_view display_text(FailureCategory category);  // "Metadata" / "Conformance"
std::string_view json_text(FailureCategory category);     // "metadata" / "conformance"

struct RuleFailure {
    std::string description;
    std::optional<PdfObjectId> object_id;
};

struct ValidationFailure {
    std::string rule_id;
    std::string message;
    std::optional<PdfObjectId> object_id;
    FailureCategory category = FailureCategory::Conformance;
};

struct ValidationFailures {
    std::vector<ValidationFailure> entries;
    std::uint64_t failed_checks = 0;

    void push(ValidationFailure failure);
    void add_checks(std::uint64_t count) { failed_checks = saturating_add(failed_checks, count); }
    bool empty() const { return entries.empty(); }
};

struct ValidationCounts {
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    // Rules of the profile whose checks are not built yet: neither passed nor failed.
    std::uint64_t not_checked = 0;
};

struct ValidationCheckCounts {
    std::uint64_t failed = 0;
};

struct ValidationReport {
    std::optional<std::filesystem::path> source;
    ValidationProfile profile = ValidationProfile::PdfA1b;
    bool is_compliant = true;
    ValidationCounts rules;
    ValidationCheckCounts checks;
    PdfDocument document;
    std::vector<ValidationFailure> failures;
};

ValidationFailure failure(std::string_view rule_id, std::string_view message, std::optional<PdfObjectId> object_id,
                          FailureCategory category);
// Findings in which one equal to an earlier finding (same description and
// object id) is counted instead of stored again. Content records a finding
// per operator, and content may repeat an operator without end or run again
// in every use of a form; this keeps the memory per distinct finding while
// aggregation still counts every instance.
class RepeatedFailures {
public:
    void push_back(RuleFailure failure, std::uint64_t instances = 1);
    // One more instance of the finding pushed last; for callers that know
    // their next finding equals it without building it.
    void count_last_again() { ++total_; }
    // The distinct findings, in the order of their first instance.
    std::span<const RuleFailure> distinct() const { return distinct_; }
    // All instances, repeats included.
    std::uint64_t size() const { return total_; }
    bool empty() const { return total_ == 0; }

private:
    std::vector<RuleFailure> distinct_;
    std::unordered_map<std::string, std::size_t> index_;  // description and object id -> position in distinct_
    std::uint64_t total_ = 0;
};

// Representative of a non-empty list of instances of one rule.
RuleFailure joined_failure(std::span<const RuleFailure> failures);
void aggregate_failures(std::span<const RuleFailure> failures, std::string_view rule_id, ValidationFailures& sink);
void aggregate_failures_with_location(std::span<const RuleFailure> failures, std::string_view rule_id,
                                      std::optional<std::string_view> location, ValidationFailures& sink);
// The same over repeated findings: the first instance, the object id when
// all instances agree, and one failed check per instance.
void aggregate_failures(const RepeatedFailures& failures, std::string_view rule_id, ValidationFailures& sink);
void aggregate_failures_with_location(const RepeatedFailures& failures, std::string_view rule_id,
                                      std::optional<std::string_view> location, ValidationFailures& sink);

// The id a stored rule id is reported under for `profile`: PDF/A-1 ids take
// the PDF/A-2 or PDF/A-3 prefix of the profile, other ids stay.
std::string reported_rule_id(ValidationProfile profile, std::string_view stored_id);

// `rules_not_checked`: rules of the profile whose checks are not built yet; a
// report with any is not compliant, whatever it found.
ValidationReport finish_report(ValidationProfile profile, PdfDocument document,
                               std::optional<std::filesystem::path> source, ValidationFailures failures,
                               std::uint64_t rules_not_checked);

std::string display_text(const ValidationFailure& failure);
std::string display_text(const ValidationReport& report);

}  // namespace vaskel
