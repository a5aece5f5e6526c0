#include "engine/rules.hpp"

#include <map>
#include <string>

namespace vaskel {

namespace {

// The rules the driver evaluates itself from document-level facts. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec engine_rules[] = {
    {"PDFUA1-ENCRYPTION-P-001", profiles::pdfua1},
    {"PDFUA1-VIEWER-PREFERENCES-001", profiles::pdfua1},
    {"PDFA1B-ENCRYPTION-001", profiles::pdfa},
    {"PDFA1B-CATALOG-001", profiles::pdfa},
};

}  // namespace

std::span<const RuleSpec> rules::engine() { return engine_rules; }

std::span<const std::span<const RuleSpec>> rule_table() {
    static const std::span<const RuleSpec> areas[] = {
        rules::engine(),   rules::syntax(),      rules::metadata(),  rules::colour(),   rules::content(),
        rules::graphics(), rules::fonts(),       rules::interactive(), rules::structure(), rules::document(),
    };
    return areas;
}

RuleTally tally_rules(ValidationProfile profile) {
    // Reported id -> whether every row behind it is checked.
    std::map<std::string, bool, std::less<>> reported;
    for (std::span<const RuleSpec> area : rule_table()) {
        for (const RuleSpec& rule : area) {
            if (!rule.profiles.contains(profile)) continue;
            auto [it, inserted] = reported.try_emplace(reported_rule_id(profile, rule.id), true);
            it->second = it->second && rule.status == RuleStatus::Checked;
        }
    }
    RuleTally tally;
    tally.rules = reported.size();
    for (const auto& [id, checked] : reported) {
        if (!checked) ++tally.not_checked;
    }
    return tally;
}

const RuleSpec* find_rule(std::string_view id) {
    for (std::span<const RuleSpec> area : rule_table()) {
        for (const RuleSpec& rule : area) {
            if (rule.id == id) return &rule;
        }
    }
    return nullptr;
}

}  // namespace vaskel
