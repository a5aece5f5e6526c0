/*
 * Maps each validation profile to its short code, PDF/A part, level, rule total and rule id prefix
 * through one table, and builds failure entries and the final report. Findings of one rule, given
 * as a list or as a RepeatedFailures that stores each distinct finding once, are joined into one
 * reported entry whose failed-check count still covers every instance. finish_report then rewrites
 * PDF/A-1 rule ids for the later profiles, sorts by rule id, counts failed rules and derives the
 * passed count. The display_text overloads render profiles, failures and reports as text.
 */
#include "engine/report.hpp"

#include "engine/text.hpp"

#include <algorithm>
#include <cassert>

namespace vaskel {

namespace {

struct ProfileInfo {
    std::string_view code;
    int part;
    char level;
    std::uint64_t rule_total;
    std::string_view rewrite_prefix;  // prefix that replaces "PDFA1A"/"PDFA1B" in finished reports
};

// Indexed by the enum's underlying value, so the rows must stay in the order of
// ValidationProfile's enumerators; the PDF/A-1 and PDF/UA rows have no rewrite prefix, and the
// PDF/UA row has part 0 and level '\0'.
constexpr ProfileInfo profile_table[] = {
    {"1b", 1, 'B', 134, ""},       {"1a", 1, 'A', 140, ""},       {"2b", 2, 'B', 144, "PDFA2B"},
    {"2a", 2, 'A', 154, "PDFA2A"}, {"2u", 2, 'U', 146, "PDFA2U"}, {"3b", 3, 'B', 146, "PDFA3B"},
    {"3a", 3, 'A', 156, "PDFA3A"}, {"3u", 3, 'U', 148, "PDFA3U"}, {"ua1", 0, '\0', 104, ""},
};

// Precondition: profile is one of the enumerators, since the cast index is not checked against the
// table size.
const ProfileInfo& info(ValidationProfile profile) { return profile_table[static_cast<std::size_t>(profile)]; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::expected<ValidationProfile, ParseValidationProfileError> profile_from_str(std::string_view text) {
    // The input is normalised before lookup: outer whitespace is trimmed, '-', '/' and '_' are
    // dropped anywhere, and ASCII capitals are lowered, so " PDF/A-2b " becomes "pdfa2b".
    std::string_view trimmed = text;
    while (!trimmed.empty() && is_space(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);

    std::string key;
    key.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '-' || c == '/' || c == '_') continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }

    std::string_view rest = key;
    // "pdfua" followed by anything becomes "ua" plus the rest, e.g. "pdfua1" becomes "ua1"; rest
    // must be pointed at key again because its old view has the old length and may look at a
    // replaced buffer.
    if (rest.size() > 4 && rest.starts_with("pdfua")) {
        key = "ua" + key.substr(5);
        rest = key;
    } else if (rest.size() >= 4 && rest.starts_with("pdfa")) {
        rest.remove_prefix(4);
    } else if (rest.size() == 4) {
        return std::unexpected(ParseValidationProfileError{std::string(text)});
    }

    for (auto profile : all_profiles) {
        if (info(profile).code == rest) return profile;
    }
    // Both errors carry the text as the caller gave it, before trimming and lowering.
    return std::unexpected(ParseValidationProfileError{std::string(text)});
}

std::string_view short_code(ValidationProfile profile) { return info(profile).code; }

std::string display_text(ValidationProfile profile) {
    if (profile == ValidationProfile::PdfUa1) return "PDF/UA-1";
    // E.g. "PDF/A-" plus "3u" gives "PDF/A-3u"; the PDF/UA profile is handled above because its
    // code "ua1" does not fit this pattern.
    return "PDF/A-" + std::string(info(profile).code);
}

int pdfa_part(ValidationProfile profile) { return info(profile).part; }
char pdfa_level(ValidationProfile profile) { return info(profile).level; }
bool is_pdfa1(ValidationProfile profile) { return info(profile).part == 1; }
bool is_pdfa2_or_3(ValidationProfile profile) { return info(profile).part == 2 || info(profile).part == 3; }
// True only for the three 'A' levels; the 'U' and 'B' levels and PDF/UA return false.
bool requires_tagged_structure(ValidationProfile profile) { return info(profile).level == 'A'; }
std::uint64_t rule_total(ValidationProfile profile) { return info(profile).rule_total; }

std::string_view display_text(FailureCategory category) {
    return category == FailureCategory::Metadata ? "Metadata" : "Conformance";
}

std::string_view json_text(FailureCategory category) {
    return category == FailureCategory::Metadata ? "metadata" : "conformance";
}

// Each pushed entry counts as exactly one failed check; joined entries instead add their whole
// instance count (see add_joined).
void ValidationFailures::push(ValidationFailure failure) {
    entries.push_back(std::move(failure));
    add_checks(1);
}

ValidationFailure failure(std::string_view rule_id, std::string_view message, std::optional<PdfObjectId> object_id,
                          FailureCategory category) {
    return ValidationFailure{std::string(rule_id), std::string(message), object_id, category};
}

RuleFailure joined_failure(std::span<const RuleFailure> failures) {
    assert(!failures.empty() && "failure aggregation requires at least one entry");
    const RuleFailure& first = failures.front();
    // The object id survives only when every instance is the same finding
    // about the same object.
    bool keep_object = first.object_id.has_value();
    // The loop stops at the first disagreement: ids 5 0, 5 0, 7 0 under one description drop the
    // id, and a first instance without an id drops it whatever follows.
    for (const RuleFailure& instance : failures) {
        if (!keep_object) break;
        keep_object = instance.description == first.description && instance.object_id == first.object_id;
    }
    return RuleFailure{first.description, keep_object ? first.object_id : std::nullopt};
}

void aggregate_failures(std::span<const RuleFailure> failures, std::string_view rule_id, ValidationFailures& sink) {
    aggregate_failures_with_location(failures, rule_id, std::nullopt, sink);
}

namespace {

// Empty input adds neither an entry nor a check; otherwise one entry is added together with
// `instances` checks, which for RepeatedFailures can exceed the number of distinct findings.
void add_joined(std::span<const RuleFailure> distinct, std::uint64_t instances, std::string_view rule_id,
                std::optional<std::string_view> location, ValidationFailures& sink) {
    if (distinct.empty()) return;
    RuleFailure joined = joined_failure(distinct);
    // The location is prefixed only when the joined entry has no object id, giving "<location>:
    // <description>"; with an id the description stays bare.
    std::string message = location && !joined.object_id
                              ? format("{}: {}", *location, joined.description)
                              : std::move(joined.description);
    sink.entries.push_back(
        ValidationFailure{std::string(rule_id), std::move(message), joined.object_id, FailureCategory::Conformance});
    sink.add_checks(instances);
}

}  // namespace

void aggregate_failures_with_location(std::span<const RuleFailure> failures, std::string_view rule_id,
                                      std::optional<std::string_view> location, ValidationFailures& sink) {
    add_joined(failures, failures.size(), rule_id, location, sink);
}

// Zero instances leave the finding unstored and the total unchanged.
void RepeatedFailures::push_back(RuleFailure failure, std::uint64_t instances) {
    if (instances == 0) return;
    total_ = saturating_add(total_, instances);
    // The key is the description, a NUL, then "number generation" when there is an id; the NUL
    // keeps "a1 0" without an id apart from "a" with id 1 0.
    std::string key = failure.description;
    key.push_back('\0');
    if (failure.object_id) key += format("{} {}", failure.object_id->object_number, failure.object_id->generation);
    // try_emplace keeps the first position for a key, so a repeat only adds to total_ and
    // distinct_ keeps first-instance order.
    const auto [found, inserted] = index_.try_emplace(std::move(key), distinct_.size());
    if (inserted) distinct_.push_back(std::move(failure));
}

void aggregate_failures(const RepeatedFailures& failures, std::string_view rule_id, ValidationFailures& sink) {
    aggregate_failures_with_location(failures, rule_id, std::nullopt, sink);
}

// Equal instances do not change the first instance or whether all agree, so
// joining the distinct findings gives what joining every instance gives.
void aggregate_failures_with_location(const RepeatedFailures& failures, std::string_view rule_id,
                                      std::optional<std::string_view> location, ValidationFailures& sink) {
    add_joined(failures.distinct(), failures.size(), rule_id, location, sink);
}

std::string reported_rule_id(ValidationProfile profile, std::string_view stored_id) {
    const std::string_view prefix = info(profile).rewrite_prefix;
    // Only profiles with a prefix rewrite, and only ids starting "PDFA1A-" or "PDFA1B-": under
    // PDF/A-2u "PDFA1B-CATALOG-001" becomes "PDFA2U-CATALOG-001", so both stored letters map to
    // the profile's one prefix.
    if (!prefix.empty() && stored_id.size() >= 7 && (stored_id.starts_with("PDFA1A-") || stored_id.starts_with("PDFA1B-"))) {
        return std::string(prefix) + "-" + std::string(stored_id.substr(7));
    }
    return std::string(stored_id);
}

ValidationReport finish_report(ValidationProfile profile, PdfDocument document,
                               std::optional<std::filesystem::path> source, ValidationFailures failures,
                               std::uint64_t rules_not_checked) {
    std::vector<ValidationFailure> entries = std::move(failures.entries);

    // PDF/A-1 and PDF/UA reports skip the rewrite since their prefix is empty.
    if (!info(profile).rewrite_prefix.empty()) {
        for (ValidationFailure& entry : entries) entry.rule_id = reported_rule_id(profile, entry.rule_id);
    }
    // Sorting after the rewrite groups entries by reported id; stable_sort keeps the push order
    // within one rule.
    if (entries.size() > 1) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ValidationFailure& a, const ValidationFailure& b) { return a.rule_id < b.rule_id; });
    }

    ValidationReport report;
    std::uint64_t failed_rules = 0;
    // After sorting, equal ids are adjacent, so each change of id marks one more failed rule; ids
    // A, A, B give 2.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].rule_id != entries[i - 1].rule_id) ++failed_rules;
    }
    report.rules.total = rule_total(profile);
    report.rules.failed = failed_rules;
    report.rules.not_checked = rules_not_checked;
    const std::uint64_t not_passed = saturating_add(failed_rules, rules_not_checked);
    // With total 144, 2 failed and 3 not checked, passed is 139; if failed plus not checked
    // exceeded the total, passed is clamped to 0 instead of wrapping.
    report.rules.passed = not_passed > report.rules.total ? 0 : report.rules.total - not_passed;
    // failed_checks is read after the entries were moved out of failures; the counter itself was
    // not moved.
    report.checks.failed = failures.failed_checks;
    // Any unchecked rule withholds compliance even when nothing failed.
    report.is_compliant = entries.empty() && rules_not_checked == 0;
    report.profile = profile;
    report.document = std::move(document);
    report.source = std::move(source);
    report.failures = std::move(entries);
    return report;
}

std::string display_text(const ValidationFailure& failure) {
    // E.g. "[RULE] Conformance: message (object 12 0)", with the object suffix only when an id is
    // present.
    std::string text = format("[{}] {}: {}", failure.rule_id, display_text(failure.category), failure.message);
    if (failure.object_id) {
        text += format(" (object {} {})", failure.object_id->object_number, failure.object_id->generation);
    }
    return text;
}

std::string display_text(const ValidationReport& report) {
    const ValidationProfile profile = report.profile;
    std::string text = profile == ValidationProfile::PdfUa1 ? "PDF/UA validation\n" : "PDF/A validation\n";
    text += format("Profile: {}\n", display_text(profile));
    // A failure takes precedence over unchecked rules in the result line; the not-checked count
    // then still appears in the Rules line.
    if (!report.failures.empty()) {
        text += "Result: failed\n";
    } else if (report.rules.not_checked > 0) {
        text += format("Result: not established: no failures, but {} rule(s) of the profile are not checked yet\n",
                       report.rules.not_checked);
    } else {
        text += "Result: no failures in implemented checks\n";
    }
    if (report.rules.not_checked > 0) {
        text += format("Rules: {} passed, {} failed, {} not checked, {} total\n", report.rules.passed,
                       report.rules.failed, report.rules.not_checked, report.rules.total);
    } else {
        text += format("Rules: {} passed, {} failed, {} total\n", report.rules.passed, report.rules.failed,
                       report.rules.total);
    }
    text += format("Checks: {} failed\n", report.checks.failed);
    text += format("Document: PDF {}, {} page(s), {} object(s)\n", report.document.version,
                        report.document.page_count, report.document.object_count);
    for (const ValidationFailure& failure : report.failures) {
        text += display_text(failure);
        text += '\n';
    }
    return text;
}

}  // namespace vaskel
