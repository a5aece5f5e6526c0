#pragma once
// The rule table: one row per rule the validator knows, listed by the area
// that checks it (each area's rules.cpp). Rule ids are stored in their
// PDF/A-1 or PDF/UA-1 form; the report rewrites PDF/A-1 ids for the PDF/A-2
// and PDF/A-3 profiles.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/report.hpp"

namespace vaskel {

// A set of profiles, one bit per `ValidationProfile` value.
struct ProfileSet {
    std::uint16_t bits = 0;

    static constexpr ProfileSet of(ValidationProfile profile) {
        return ProfileSet{static_cast<std::uint16_t>(1u << static_cast<unsigned>(profile))};
    }
    constexpr bool contains(ValidationProfile profile) const { return (bits & of(profile).bits) != 0; }
    friend constexpr ProfileSet operator|(ProfileSet a, ProfileSet b) {
        return ProfileSet{static_cast<std::uint16_t>(a.bits | b.bits)};
    }
    friend constexpr bool operator==(ProfileSet, ProfileSet) = default;
};

namespace profiles {
using P = ValidationProfile;
inline constexpr ProfileSet pdfa1 = ProfileSet::of(P::PdfA1b) | ProfileSet::of(P::PdfA1a);
inline constexpr ProfileSet pdfa2 = ProfileSet::of(P::PdfA2b) | ProfileSet::of(P::PdfA2a) | ProfileSet::of(P::PdfA2u);
inline constexpr ProfileSet pdfa3 = ProfileSet::of(P::PdfA3b) | ProfileSet::of(P::PdfA3a) | ProfileSet::of(P::PdfA3u);
inline constexpr ProfileSet pdfa2_and_3 = pdfa2 | pdfa3;
inline constexpr ProfileSet pdfa = pdfa1 | pdfa2_and_3;
inline constexpr ProfileSet a_levels = ProfileSet::of(P::PdfA1a) | ProfileSet::of(P::PdfA2a) | ProfileSet::of(P::PdfA3a);
inline constexpr ProfileSet u_levels = ProfileSet::of(P::PdfA2u) | ProfileSet::of(P::PdfA3u);
inline constexpr ProfileSet b_levels = ProfileSet::of(P::PdfA1b) | ProfileSet::of(P::PdfA2b) | ProfileSet::of(P::PdfA3b);
inline constexpr ProfileSet pdfua1 = ProfileSet::of(P::PdfUa1);
}  // namespace profiles

// Whether the validator evaluates the rule yet. A rule that is not checked
// never fails, so it cannot count as passed either: reports show how many
// rules of the profile were not checked, and no document is called compliant
// while any rule of its profile is not checked.
enum class RuleStatus : std::uint8_t { Checked, NotChecked };

struct RuleSpec {
    std::string_view id;  // as stored: "PDFA1B-...", "PDFA1A-..." or "PDFUA1-..."
    ProfileSet profiles;
    FailureCategory category = FailureCategory::Conformance;
    RuleStatus status = RuleStatus::Checked;
};

// A rule reported with one fixed message.
struct FixedRule {
    std::string_view id;
    std::string_view message;
};

// A rule reported for a numbered test of an inspector.
struct NumberedRule {
    std::uint8_t test;
    std::string_view id;
    std::string_view message;
};

// Every area's rows, in the areas' order.
std::span<const std::span<const RuleSpec>> rule_table();

// The rows of one area, defined in that area's rules.cpp.
namespace rules {
std::span<const RuleSpec> engine();
std::span<const RuleSpec> syntax();
std::span<const RuleSpec> metadata();
std::span<const RuleSpec> colour();
std::span<const RuleSpec> content();
std::span<const RuleSpec> graphics();
std::span<const RuleSpec> fonts();
std::span<const RuleSpec> interactive();
std::span<const RuleSpec> structure();
std::span<const RuleSpec> document();
}  // namespace rules

// The rules of a profile counted as the report counts them: ids after the
// profile's rewrite, each once. A rewritten id is checked only when every
// row behind it is.
struct RuleTally {
    std::size_t rules = 0;
    std::size_t not_checked = 0;
};
RuleTally tally_rules(ValidationProfile profile);

// The row of a stored id, or nullptr.
const RuleSpec* find_rule(std::string_view id);

}  // namespace vaskel
